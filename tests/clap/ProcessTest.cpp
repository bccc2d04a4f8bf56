// Processing through the ABI: notes at their offsets in both dialects, host
// parameter values from the block they arrive in, the transport's tempo, and
// output buffers the processor does not match.

#include "ClapTestHost.h"

#include <ostream>
#include <string>

namespace
{
using namespace ctest;

class Process : public ModuleTest
{
};

struct OffsetCase
{
    uint32_t offset;
    bool clapDialect;
};

void PrintTo (const OffsetCase& c, std::ostream* os)
{
    *os << (c.clapDialect ? "note event" : "MIDI note") << " at frame " << c.offset;
}

class NoteOffset : public Process, public ::testing::WithParamInterface<OffsetCase>
{
};

// Everything before the note is exact silence, and the note sounds from its own
// sample on, after the effects chain's and the voice's latencies.
TEST_P (NoteOffset, SoundsFromItsOwnSample)
{
    const auto [offset, clapDialect] = GetParam();
    const auto plugin = settledPlugin();
    ASSERT_NE (plugin, nullptr);

    chost::RenderOptions options;
    options.beforeBlock = [&, offset = offset, clapDialect = clapDialect] (int64_t start, chost::InputEvents& in) {
        if (start != kBlock)
            return;
        if (clapDialect)
            in.noteOn (offset, 60, 0.8);
        else
            in.midi (offset, 0x90, 60, 100);
    };
    const auto out = chost::render (*plugin, 3 * kBlock, {}, options);
    for (const auto& channel : out)
    {
        EXPECT_GE (firstNonZero (channel), static_cast<int> (kBlock + offset) + kFxLatency);
        EXPECT_LE (firstNonZero (channel), static_cast<int> (kBlock + offset) + kFxLatency + kVoiceLatency + 1);
    }
}

INSTANTIATE_TEST_SUITE_P (Process, NoteOffset,
    ::testing::Values (OffsetCase { 0, false }, OffsetCase { 1, false }, OffsetCase { 137, false },
        OffsetCase { 511, false }, OffsetCase { 0, true }, OffsetCase { 137, true },
        OffsetCase { 511, true }),
    [] (const auto& paramInfo) {
        return std::string (paramInfo.param.clapDialect ? "Clap" : "Midi") + std::to_string (paramInfo.param.offset);
    });

// A note event and the same note as MIDI render the same samples, and a note-off
// in either dialect ends the note at its offset the same way.
TEST_F (Process, ClapNotesRenderLikeMidiNotes)
{
    std::vector<std::vector<float>> renders[2];
    for (const bool clapDialect : { false, true })
    {
        const auto plugin = settledPlugin();
        ASSERT_NE (plugin, nullptr);
        chost::RenderOptions options;
        options.beforeBlock = [clapDialect] (int64_t start, chost::InputEvents& in) {
            if (start == 0)
                clapDialect ? in.noteOn (40, 57, 100.0 / 127.0, 0) : in.midi (40, 0x90, 57, 100);
            if (start == 4 * kBlock)
                clapDialect ? in.noteOff (300, 57) : in.midi (300, 0x80, 57, 0);
        };
        renders[clapDialect ? 1 : 0] = chost::render (*plugin, 20 * kBlock, {}, options);
    }
    EXPECT_EQ (firstDifference (renders[0][0], renders[1][0]), -1);
    EXPECT_GT (rms (renders[0][0], 2 * kBlock, 4 * kBlock), 0.01);
    // Released: the tail decays far below the held level.
    EXPECT_LT (rms (renders[0][0], 19 * kBlock), 0.05 * rms (renders[0][0], 2 * kBlock, 4 * kBlock));
}

// A host value event is applied at the start of the block it arrives in,
// whatever its offset: two instances render alike up to that block and part
// from its first sample on.
TEST_F (Process, ParameterValueChangesTheSoundFromItsBlock)
{
    constexpr int kChangeBlock = 4;
    std::vector<std::vector<float>> renders[2];
    for (const bool change : { false, true })
    {
        const auto plugin = settledPlugin();
        ASSERT_NE (plugin, nullptr);
        chost::RenderOptions options;
        options.beforeBlock = [change] (int64_t start, chost::InputEvents& in) {
            if (change && start == kChangeBlock * kBlock)
                in.paramValue (300, hashOf ("cutoff"), 0.15);
        };
        renders[change ? 1 : 0] = chost::render (*plugin, 8 * kBlock, noteAt (0, 48), options);
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        const int first = firstDifference (renders[0][ch], renders[1][ch]);
        EXPECT_GE (first, kChangeBlock * static_cast<int> (kBlock));
        EXPECT_LT (first, kChangeBlock * static_cast<int> (kBlock) + 300);
    }
    // A much lower cutoff dulls the sound within a few blocks.
    const double before = brightness (renders[0][0], 6 * kBlock, 8 * kBlock);
    const double after = brightness (renders[1][0], 6 * kBlock, 8 * kBlock);
    EXPECT_LT (after, 0.5 * before) << before << " " << after;
}

// The transport's tempo reaches the instrument only when the host marks it
// valid. With the arpeggiator running: no transport and an unflagged tempo
// render alike; a flagged 120 BPM matches the instrument's own default of two
// beats per second; a flagged 180 BPM does not.
TEST_F (Process, TempoIsTakenOnlyWhenTheHostMarksItValid)
{
    auto renderWith = [this] (const clap_event_transport_t* transport) {
        auto plugin = settledPlugin();
        plugin->stopProcessing();
        setParam (*plugin, "arpOn", 1.0);
        plugin->startProcessing();
        chost::RenderOptions options;
        options.transport = transport;
        const auto events = std::vector<chost::MidiEvent> { { 0, { 0x90, 48, 100 } }, { 0, { 0x90, 55, 100 } } };
        return chost::render (*plugin, static_cast<int64_t> (kRate), events, options)[0];
    };

    auto transport = [] (double tempo, uint32_t flags) {
        clap_event_transport_t t {};
        t.header = { sizeof (t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
        t.flags = flags | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
        t.tempo = tempo;
        t.tsig_num = 4;
        t.tsig_denom = 4;
        return t;
    };

    const auto none = renderWith (nullptr);
    const auto unflagged = transport (180.0, 0);
    const auto flagged120 = transport (120.0, CLAP_TRANSPORT_HAS_TEMPO);
    const auto flagged180 = transport (180.0, CLAP_TRANSPORT_HAS_TEMPO);

    EXPECT_GT (rms (none), 0.01);
    EXPECT_EQ (firstDifference (none, renderWith (&unflagged)), -1);
    EXPECT_EQ (firstDifference (none, renderWith (&flagged120)), -1);
    EXPECT_NE (firstDifference (none, renderWith (&flagged180)), -1);
}

// A host output with another channel count than the processor's is served
// through the plug-in's own buffer: a mono output gets the left channel, a
// third channel stays silent.
TEST_F (Process, OutputsWithOtherChannelCounts)
{
    std::vector<std::vector<float>> renders[3];
    for (const uint32_t channels : { 1u, 2u, 3u })
    {
        const auto plugin = settledPlugin();
        ASSERT_NE (plugin, nullptr);
        chost::RenderOptions options;
        options.channels = channels;
        renders[channels - 1] = chost::render (*plugin, 6 * kBlock, noteAt (100, 50, 3 * kBlock), options);
    }
    EXPECT_GT (rms (renders[1][0]), 0.01);
    EXPECT_EQ (firstDifference (renders[0][0], renders[1][0]), -1);
    EXPECT_EQ (firstDifference (renders[2][0], renders[1][0]), -1);
    EXPECT_EQ (firstDifference (renders[2][1], renders[1][1]), -1);
    EXPECT_EQ (firstNonZero (renders[2][2]), -1);
}

// Reset silences what sounds, on the audio thread, without a deactivation.
TEST_F (Process, ResetSilences)
{
    const auto plugin = settledPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto held = chost::render (*plugin, 4 * kBlock, noteAt (0, 45));
    ASSERT_GT (rms (held[0], 3 * kBlock), 0.01);
    plugin->raw()->reset (plugin->raw());
    const auto after = chost::render (*plugin, 2 * kBlock, {});
    EXPECT_EQ (firstNonZero (after[0]), -1);
    EXPECT_EQ (firstNonZero (after[1]), -1);
}

// A new activation prepares again at the new rate and block size, and
// processing resumes from rest with notes at their offsets.
TEST_F (Process, ReactivationAtAnotherRateKeepsWorking)
{
    const auto plugin = settledPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->stopProcessing();
    plugin->deactivate();
    ASSERT_TRUE (plugin->activate (96000.0, 16, 64));
    ASSERT_TRUE (plugin->startProcessing());
    chost::RenderOptions options;
    options.blockSize = 64;
    const auto out = chost::render (*plugin, 96000 / 10, noteAt (7), options);
    EXPECT_GE (firstNonZero (out[0]), 7 + kFxLatency);
    EXPECT_LE (firstNonZero (out[0]), 7 + kFxLatency + kVoiceLatency + 1);
    EXPECT_GT (rms (out[0]), 0.01);
}
} // namespace

namespace
{
// Renders blocks of kBlock frames through process directly, with an extra call
// of no frames carrying `between` just before block `atBlock`.
std::vector<float> renderWithEmptyCall (chost::Plugin& plugin, int blocks, int atBlock,
    const std::function<void (chost::InputEvents&)>& first,
    const std::function<void (chost::InputEvents&)>& between)
{
    std::vector<float> left (static_cast<std::size_t> (blocks) * kBlock), right (kBlock);
    for (int b = 0; b < blocks; ++b)
    {
        chost::OutputEvents out;
        if (b == atBlock)
        {
            chost::InputEvents in;
            between (in);
            float* none[] { left.data(), right.data() };
            plugin.process (0, in, out, none, 2);
        }
        chost::InputEvents in;
        if (b == 0)
            first (in);
        float* channels[] { left.data() + static_cast<std::size_t> (b) * kBlock, right.data() };
        plugin.process (kBlock, in, out, channels, 2);
    }
    return left;
}
} // namespace

// A host may send events in a call without frames; they take effect at the
// start of the next block instead of being lost (a lost note-off hangs a note).
TEST_F (Process, EventsOfACallWithoutFramesApplyAtTheNextBlock)
{
    const auto plugin = settledPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto played = renderWithEmptyCall (
        *plugin, 40, 4, [] (chost::InputEvents& in) { in.noteOn (0, 57); }, [] (chost::InputEvents& in) { in.noteOff (0, 57); });
    const auto reference = settledPlugin();
    ASSERT_NE (reference, nullptr);
    const auto released = renderWithEmptyCall (
        *reference, 40, 4, [] (chost::InputEvents& in) { in.noteOn (0, 57); },
        [] (chost::InputEvents&) {});
    // Released at block 4: decays to silence; held: still sounding at the end.
    EXPECT_LT (rms (played, 36 * kBlock), 1e-4);
    EXPECT_GT (rms (released, 36 * kBlock), 0.01);
}

// MIDI data bytes carry seven bits: a stray high bit does not stretch the pitch
// wheel beyond its two semitones.
TEST_F (Process, MidiDataBytesAreSevenBits)
{
    std::vector<std::vector<float>> renders[2];
    for (const bool stray : { false, true })
    {
        const auto plugin = settledPlugin();
        ASSERT_NE (plugin, nullptr);
        chost::RenderOptions options;
        options.beforeBlock = [stray] (int64_t start, chost::InputEvents& in) {
            if (start == 0)
                stray ? in.midi (0, 0xe0, 0xff, 0xff) : in.midi (0, 0xe0, 0x7f, 0x7f);
        };
        renders[stray ? 1 : 0] = chost::render (*plugin, 8 * kBlock, noteAt (0, 57), options);
    }
    EXPECT_EQ (firstDifference (renders[0][0], renders[1][0]), -1);
}
