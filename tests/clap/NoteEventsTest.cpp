// Notes through the ABI in every form a host sends them: MIDI note-offs on
// every channel and note-ons of velocity 0, note events on the last channel,
// of velocity 0.0 and with a wildcard key, events stamped past the block's end;
// and the level right after activation.

#include "ClapTestHost.h"

#include <functional>
#include <ostream>
#include <string>

namespace
{
using namespace ctest;

constexpr int kKey = 57;
constexpr int kBlocks = 40;
// The note starts in block 0 and ends in this block, at this frame.
constexpr int kEndBlock = 4;
constexpr uint32_t kEndFrame = 300;

using Events = std::function<void (chost::InputEvents&)>;

void noteEvent (chost::InputEvents& in, uint16_t type, uint32_t time, int key, int channel, double velocity = 0.0)
{
    clap_event_note_t e {};
    e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
    e.note_id = -1;
    e.port_index = 0;
    e.channel = static_cast<int16_t> (channel);
    e.key = static_cast<int16_t> (key);
    e.velocity = velocity;
    in.add (e.header);
}

// A settled instance plays `start` in block 0 and `end` in block kEndBlock;
// the left channel.
std::vector<float> play (const chost::Module& module, const Events& start, const Events& end)
{
    auto plugin = createPlugin (module);
    if (plugin == nullptr)
        return {};
    settle (*plugin);
    chost::RenderOptions options;
    options.beforeBlock = [&] (int64_t blockStart, chost::InputEvents& in) {
        if (blockStart == 0)
            start (in);
        if (blockStart == kEndBlock * kBlock)
            end (in);
    };
    return chost::render (*plugin, kBlocks * kBlock, {}, options)[0];
}

const Events kMidiOn = [] (chost::InputEvents& in) { in.midi (40, 0x90, kKey, 100); };
const Events kNothing = [] (chost::InputEvents&) {};

struct EndCase
{
    const char* name;
    Events start;
    Events end;
};

void PrintTo (const EndCase& c, std::ostream* os) { *os << c.name; }

class NoteEnd : public ModuleTest, public ::testing::WithParamInterface<EndCase>
{
};

// Each way of ending a note releases it exactly as a MIDI note-off on the
// first channel does at the same frame: the renders agree sample for sample,
// and the tail falls to silence while a held note still sounds.
TEST_P (NoteEnd, ReleasesLikeANoteOffOnTheFirstChannel)
{
    const auto reference = play (*module, kMidiOn, [] (chost::InputEvents& in) { in.midi (kEndFrame, 0x80, kKey, 0); });
    const auto held = play (*module, kMidiOn, kNothing);
    const auto played = play (*module, GetParam().start, GetParam().end);
    ASSERT_EQ (played.size(), reference.size());

    const auto heldLevel = rms (held, 2 * kBlock, kEndBlock * kBlock);
    EXPECT_GT (heldLevel, 0.01);
    EXPECT_NEAR (rms (played, 2 * kBlock, kEndBlock * kBlock), heldLevel, 1e-6 * heldLevel) << "not the same note";
    EXPECT_GT (rms (held, (kBlocks - 4) * kBlock), 0.01);
    EXPECT_LT (rms (played, (kBlocks - 4) * kBlock), 1e-4);
    EXPECT_EQ (firstDifference (played, reference), -1);
}

std::vector<EndCase> endCases()
{
    std::vector<EndCase> cases;
    // MIDI note-off on channels 2 to 16, after a note-on on the same channel.
    for (uint8_t channel = 1; channel < 16; ++channel)
        cases.push_back ({ nullptr, [channel] (chost::InputEvents& in) { in.midi (40, static_cast<uint8_t> (0x90 | channel), kKey, 100); },
            [channel] (chost::InputEvents& in) { in.midi (kEndFrame, static_cast<uint8_t> (0x80 | channel), kKey, 64); } });
    // A note-on of velocity 0 is a note-off.
    for (uint8_t channel : { 0, 9, 15 })
        cases.push_back ({ nullptr, [channel] (chost::InputEvents& in) { in.midi (40, static_cast<uint8_t> (0x90 | channel), kKey, 100); },
            [channel] (chost::InputEvents& in) { in.midi (kEndFrame, static_cast<uint8_t> (0x90 | channel), kKey, 0); } });
    // Note events on the last channel, and ends with a wildcard key.
    const Events clapOn = [] (chost::InputEvents& in) { noteEvent (in, CLAP_EVENT_NOTE_ON, 40, kKey, 0, 100.0 / 127.0); };
    cases.push_back ({ nullptr, [] (chost::InputEvents& in) { noteEvent (in, CLAP_EVENT_NOTE_ON, 40, kKey, 15, 100.0 / 127.0); },
        [] (chost::InputEvents& in) { noteEvent (in, CLAP_EVENT_NOTE_OFF, kEndFrame, kKey, 15); } });
    cases.push_back ({ nullptr, clapOn, [] (chost::InputEvents& in) { noteEvent (in, CLAP_EVENT_NOTE_OFF, kEndFrame, -1, 0); } });
    cases.push_back ({ nullptr, clapOn, [] (chost::InputEvents& in) { noteEvent (in, CLAP_EVENT_NOTE_OFF, kEndFrame, -1, -1); } });
    cases.push_back ({ nullptr, clapOn, [] (chost::InputEvents& in) { noteEvent (in, CLAP_EVENT_NOTE_CHOKE, kEndFrame, -1, 0); } });
    cases.push_back ({ nullptr, clapOn, [] (chost::InputEvents& in) { noteEvent (in, CLAP_EVENT_NOTE_CHOKE, kEndFrame, kKey, 0); } });

    static const char* const kNames[] { "MidiOffChannel2", "MidiOffChannel3", "MidiOffChannel4", "MidiOffChannel5",
        "MidiOffChannel6", "MidiOffChannel7", "MidiOffChannel8", "MidiOffChannel9", "MidiOffChannel10",
        "MidiOffChannel11", "MidiOffChannel12", "MidiOffChannel13", "MidiOffChannel14", "MidiOffChannel15",
        "MidiOffChannel16", "VelocityZeroChannel1", "VelocityZeroChannel10", "VelocityZeroChannel16",
        "NoteEventsChannel16", "NoteOffAnyKey", "NoteOffAnyKeyAnyChannel", "ChokeAnyKey", "ChokeItsKey" };
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i].name = kNames[i];
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Clap, NoteEnd, ::testing::ValuesIn (endCases()),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
struct StartCase
{
    const char* name;
    Events start;       // what the host sends in block 0
    Events sameAsStart; // the MIDI it must sound like
};

void PrintTo (const StartCase& c, std::ostream* os) { *os << c.name; }

class NoteStart : public ModuleTest, public ::testing::WithParamInterface<StartCase>
{
};

// A note event sounds as the MIDI note-on it stands for: a velocity of 0.0 is
// the softest note (never a note-off), the last channel is a channel like any
// other, and an event stamped at or after the block's end applies at its last
// frame.
TEST_P (NoteStart, SoundsLikeItsMidiNote)
{
    const auto expected = play (*module, GetParam().sameAsStart, kNothing);
    const auto played = play (*module, GetParam().start, kNothing);
    ASSERT_EQ (played.size(), expected.size());
    EXPECT_GT (rms (played, 2 * kBlock, 6 * kBlock), 0.001);
    EXPECT_EQ (firstDifference (played, expected), -1);
}

INSTANTIATE_TEST_SUITE_P (Clap, NoteStart,
    ::testing::Values (
        StartCase { "VelocityZero", [] (chost::InputEvents& in) { noteEvent (in, CLAP_EVENT_NOTE_ON, 40, kKey, 0, 0.0); },
            [] (chost::InputEvents& in) { in.midi (40, 0x90, kKey, 1); } },
        StartCase { "Channel16", [] (chost::InputEvents& in) { noteEvent (in, CLAP_EVENT_NOTE_ON, 40, kKey, 15, 100.0 / 127.0); },
            [] (chost::InputEvents& in) { in.midi (40, 0x90, kKey, 100); } },
        StartCase { "MidiAtTheBlocksLength", [] (chost::InputEvents& in) { in.midi (kBlock, 0x90, kKey, 100); },
            [] (chost::InputEvents& in) { in.midi (kBlock - 1, 0x90, kKey, 100); } },
        StartCase { "MidiFarPastTheEnd", [] (chost::InputEvents& in) { in.midi (0xfffffff0u, 0x90, kKey, 100); },
            [] (chost::InputEvents& in) { in.midi (kBlock - 1, 0x90, kKey, 100); } },
        StartCase { "NoteEventAtTheBlocksLength",
            [] (chost::InputEvents& in) { noteEvent (in, CLAP_EVENT_NOTE_ON, kBlock, kKey, 0, 100.0 / 127.0); },
            [] (chost::InputEvents& in) { in.midi (kBlock - 1, 0x90, kKey, 100); } },
        StartCase { "NoteEventPastTheEnd",
            [] (chost::InputEvents& in) { noteEvent (in, CLAP_EVENT_NOTE_ON, 3 * kBlock, kKey, 0, 100.0 / 127.0); },
            [] (chost::InputEvents& in) { in.midi (kBlock - 1, 0x90, kKey, 100); } }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

// A note-off stamped past the block's end still ends the note, at the block's
// last frame.
TEST_F (NoteStart, NoteOffPastTheEndEndsAtTheLastFrame)
{
    const auto expected = play (*module, kMidiOn, [] (chost::InputEvents& in) { in.midi (kBlock - 1, 0x80, kKey, 0); });
    const auto played = play (*module, kMidiOn, [] (chost::InputEvents& in) { in.midi (kBlock + 7, 0x80, kKey, 0); });
    EXPECT_LT (rms (played, (kBlocks - 4) * kBlock), 1e-4);
    EXPECT_EQ (firstDifference (played, expected), -1);
}

//==============================================================================
class ActivationLevel : public ModuleTest
{
};

// After activation the output is at the set volume from its first sample: a
// note played at once sounds exactly as loud as the same note played after the
// instance has run for longer than any gain ramp and been reset.
TEST_F (ActivationLevel, TheFirstSamplesAreAtTheSetVolume)
{
    std::vector<float> renders[2];
    for (const bool ranBefore : { false, true })
    {
        const auto plugin = createPlugin (*module);
        ASSERT_NE (plugin, nullptr);
        settle (*plugin);
        plugin->stopProcessing();
        plugin->deactivate();
        setParam (*plugin, "volume", 0.35);
        ASSERT_TRUE (plugin->activate (kRate, 1, kBlock));
        ASSERT_TRUE (plugin->startProcessing());
        if (ranBefore)
        {
            // 100 ms, five times a 20 ms ramp.
            chost::render (*plugin, 10 * kBlock, {});
            plugin->raw()->reset (plugin->raw());
        }
        renders[ranBefore ? 1 : 0] = chost::render (*plugin, 4 * kBlock, noteAt (0, 45))[0];
    }
    const auto& atOnce = renders[0];
    const auto& later = renders[1];
    // The first 20 ms, where a ramp from silence would be.
    const auto rampFrames = static_cast<std::size_t> (0.02 * kRate);
    const double level = rms (later, 0, rampFrames);
    EXPECT_GT (level, 0.001);
    EXPECT_NEAR (rms (atOnce, 0, rampFrames / 4), rms (later, 0, rampFrames / 4), 0.01 * rms (later, 0, rampFrames / 4));
    EXPECT_NEAR (rms (atOnce, 0, rampFrames), level, 0.01 * level);
    EXPECT_NEAR (rms (atOnce, rampFrames, 4 * kBlock), rms (later, rampFrames, 4 * kBlock), 0.01 * level);
}
} // namespace
