#include "ProcessorRig.h"
#include "SignalMeasure.h"

#include "OutputLowpass.h"
#include "ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
using prig::allRaw;
using prig::noteOff;
using prig::noteOn;
using prig::save;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// The tests of the voice's timing and the output gain hear the voice without
// the effects chain, whose master switch alone delays the sound by 31 frames.
const std::pair<const char*, float> kWithoutEffects { "fxOn", 0.0f };

//==============================================================================
// Sample-accurate events

struct OffsetCase
{
    int offset;
    bool eco;
    float vintage;
};

void PrintTo (const OffsetCase& c, std::ostream* os)
{
    *os << "note at " << c.offset << (c.eco ? ", eco" : ", oversampled") << ", vintage " << c.vintage;
}

class NoteOffset : public ::testing::TestWithParam<OffsetCase>
{
};

// A note starts on its own sample: everything before it is exact silence (the
// resting voice renders zeros and the output low-pass and vintage stage keep
// them), and the first sample that is not zero is the note's own (the filter's
// faint dither), or at the latest the first of the tone, which every revision's
// path delivers with the same latency. (With the vintage stage at full amount,
// inputs below about 4e-9 come out as exactly 0 in single precision, which hides
// the dither.)
TEST_P (NoteOffset, FirstSoundOnTheEventSample)
{
    const auto [k, eco, vintage] = GetParam();
    auto p = prig::makeActiveProcessor ({ { "eco", eco ? 1.0f : 0.0f }, { "vintageAmount", vintage }, kWithoutEffects });
    ASSERT_FALSE (p->synth.voice.crossfading);
    ASSERT_EQ (p->synth.voice.activeFilter.factor, eco ? 1 : 2);

    // Every revision's path reaches the filter with the same latency, so that a
    // change of revision mixes the tone in phase with itself.
    const int latency = static_cast<int> (p->synth.voice.align1x.length);
    ASSERT_GT (latency, 0);
    const auto r = prig::render (*p, 2 * kBlock, kBlock, { noteOn (k, 60) });
    for (const auto& channel : r.channels)
    {
        const int first = prig::firstNonZero (channel);
        EXPECT_GE (first, k);
        EXPECT_LE (first, k + latency + 1);
    }
}

INSTANTIATE_TEST_SUITE_P (Processor, NoteOffset,
    ::testing::Values (OffsetCase { 0, true, 1.0f }, OffsetCase { 1, true, 1.0f },
        OffsetCase { 137, true, 1.0f }, OffsetCase { 511, true, 1.0f },
        OffsetCase { 137, true, 0.0f }, OffsetCase { 0, false, 0.0f },
        OffsetCase { 137, false, 0.0f }, OffsetCase { 511, false, 0.0f }),
    [] (const auto& paramInfo) {
        return "at" + std::to_string (paramInfo.param.offset) + (paramInfo.param.eco ? "_eco" : "_oversampled")
               + (paramInfo.param.vintage > 0.0f ? "_vintage" : "");
    });

// An event at the block's last position acts from exactly that sample on: the
// renders with and without it agree up to it and part there, after the latency
// of the filter path (the amplifier waits for the sound on its way to the
// filter, so a release reaches the output as late as a note's sound does). The
// vintage amount is 0 because the warm-up clock advances once per rendered
// segment, so with vintage on, splitting a segment nudges the thermal gain of
// the samples before the split by an ulp or so.
TEST (ProcessorEvents, ReleaseAtLastPositionActsFromItsOwnSample)
{
    std::vector<std::vector<float>> outs;
    int latency = -1;
    for (const bool release : { false, true })
    {
        auto p = prig::makeActiveProcessor ({ { "vintageAmount", 0.0f }, kWithoutEffects });
        const auto& voice = p->synth.voice;
        latency = static_cast<int> (voice.amplifierDelay (voice.activeFilter.factor));
        std::vector<prig::Event> events { noteOn (0, 60) };
        if (release)
            events.push_back (noteOff (kBlock - 1, 60));
        outs.push_back (prig::render (*p, 2 * kBlock, kBlock, events).channels[0]);
    }
    ASSERT_GE (latency, 0);
    const int acts = kBlock - 1 + latency;
    for (int i = 0; i < acts; ++i)
        ASSERT_EQ (outs[0][static_cast<std::size_t> (i)], outs[1][static_cast<std::size_t> (i)]) << "sample " << i;
    EXPECT_NE (outs[0][static_cast<std::size_t> (acts)], outs[1][static_cast<std::size_t> (acts)]);
}

struct SamePositionCase
{
    const char* name;
    std::vector<bool> onOff; // in buffer order at one position: true note-on, false note-off
    bool gate;
    std::size_t held;
};

// Events sharing a position are applied in buffer order before that sample.
TEST (ProcessorEvents, EventsAtOnePositionApplyInBufferOrder)
{
    const SamePositionCase cases[] {
        { "on then off", { true, false }, false, 0 },
        { "off then on", { false, true }, true, 1 },
        { "on, off, on", { true, false, true }, true, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = prig::makeActiveProcessor ({ kWithoutEffects });
        std::vector<prig::Event> events;
        for (const bool on : c.onOff)
            events.push_back (on ? noteOn (100, 60) : noteOff (100, 60));
        const auto r = prig::render (*p, kBlock, kBlock, events);

        EXPECT_EQ (p->synth.voice.gate, c.gate);
        EXPECT_EQ (p->synth.heldNotes.size(), c.held);
        const int first = prig::firstNonZero (r.channels[0]);
        if (c.gate)
        {
            // The same sound as the note-on alone at that position.
            auto plain = prig::makeActiveProcessor ({ kWithoutEffects });
            EXPECT_EQ (r.channels[0], prig::render (*plain, kBlock, kBlock, { noteOn (100, 60) }).channels[0]);
            EXPECT_GE (first, 100);
        }
        else
        {
            EXPECT_TRUE (first == -1 || first >= 100) << first;
        }
    }
}

// An event positioned at or beyond the block length is never dispatched.
TEST (ProcessorEvents, EventAtBlockLengthIsDropped)
{
    auto p = prig::makeActiveProcessor();
    juce::AudioBuffer<float> buffer (2, kBlock);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), kBlock);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)), kBlock + 40);
    p->processBlock (buffer, midi);

    EXPECT_TRUE (p->synth.heldNotes.empty());
    EXPECT_FALSE (p->synth.voice.gate);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (buffer.getMagnitude (ch, 0, kBlock), 0.0f);
}

//==============================================================================
// Output gain

struct GainCase
{
    double rate;
    float from, to;
    int rampSamples; // floor(0.02 x rate)
};

void PrintTo (const GainCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, " << c.from << " to " << c.to << " over " << c.rampSamples << " samples";
}

class OutputGain : public ::testing::TestWithParam<GainCase>
{
};

// With the vintage stage off each channel is the render buffer times the gain
// times 1.4028; a volume change ramps linearly, reaching the target exactly on
// the ramp's last sample, across block boundaries, the same on both channels.
TEST_P (OutputGain, LinearRampOverTwentyMilliseconds)
{
    const auto c = GetParam();
    auto p = prig::makeActiveProcessor ({ { "vintageAmount", 0.0f }, { "volume", c.from }, kWithoutEffects }, c.rate, kBlock);

    const auto settled = prig::render (*p, 2 * kBlock, kBlock, { noteOn (0, 57) });
    for (int i = 0; i < 2 * kBlock; ++i)
        ASSERT_EQ (settled.channels[0][static_cast<std::size_t> (i)], settled.voice[static_cast<std::size_t> (i)] * (c.from * 1.4028f)) << i;

    prig::setRaw (*p, "volume", c.to);
    const int n = 3 * kBlock;
    const auto r = prig::render (*p, n, kBlock);
    ASSERT_EQ (r.channels[0], r.channels[1]);

    int checked = 0;
    for (int i = 0; i < n; ++i)
    {
        const float v = r.voice[static_cast<std::size_t> (i)];
        const float out = r.channels[0][static_cast<std::size_t> (i)];
        if (i >= c.rampSamples - 1)
        {
            ASSERT_EQ (out, v * (c.to * 1.4028f)) << "sample " << i;
            continue;
        }
        if (std::abs (v) < 1e-3f)
            continue;
        const double expected = c.from + (c.to - c.from) * (i + 1) / c.rampSamples;
        ASSERT_NEAR (out / (v * 1.4028), expected, 1e-4) << "sample " << i;
        ++checked;
    }
    EXPECT_GT (checked, c.rampSamples / 2);
    // One sample before the end the ramp is still short of the target by one step.
    const std::size_t last = static_cast<std::size_t> (c.rampSamples - 2);
    EXPECT_NEAR (r.channels[0][last] / (r.voice[last] * 1.4028), c.to - (c.to - c.from) / c.rampSamples, 1e-4);
}

INSTANTIATE_TEST_SUITE_P (Processor, OutputGain,
    ::testing::Values (GainCase { 48000.0, 0.5f, 1.0f, 960 }, GainCase { 44100.0, 1.0f, 0.25f, 882 },
        GainCase { 32000.0, 0.0f, 0.7f, 640 }),
    [] (const auto& paramInfo) { return std::to_string (static_cast<int> (paramInfo.param.rate)) + "Hz"; });

// Mono output is the average of the two channels the stereo path would carry,
// which for identical inputs is the stereo channel itself, bit for bit.
TEST (OutputGain, MonoEqualsStereo)
{
    for (const float vintage : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (vintage);
        std::vector<std::vector<float>> outs;
        for (const bool mono : { false, true })
        {
            auto p = prig::makeProcessor();
            if (mono)
                prig::setMono (*p);
            prig::setRaw (*p, "vintageAmount", vintage);
            prig::activate (*p);
            ASSERT_EQ (p->getTotalNumOutputChannels(), mono ? 1 : 2);
            outs.push_back (prig::render (*p, 4096, kBlock, { noteOn (10, 48), noteOff (3000, 48) },
                [&] (int start) { if (start == 2048) prig::setRaw (*p, "volume", 0.3f); })
                                .channels[0]);
        }
        EXPECT_GT (measure::peak (outs[0]), 0.05);
        EXPECT_EQ (outs[0], outs[1]);
    }
}

//==============================================================================
// Host tempo

// Only a finite tempo above 1 BPM is taken; anything else keeps the last one.
TEST (HostTempo, OnlyFiniteTemposAboveOneAreTaken)
{
    struct Report
    {
        const char* name;
        bool playHead, hasPosition;
        std::optional<double> bpm;
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Report reports[] {
        { "no play head", false, true, 140.0, 0.0 },
        { "90", true, true, 90.0, 90.0 },
        { "1", true, true, 1.0, 90.0 },
        { "0.5", true, true, 0.5, 90.0 },
        { "0", true, true, 0.0, 90.0 },
        { "-120", true, true, -120.0, 90.0 },
        { "NaN", true, true, std::numeric_limits<double>::quiet_NaN(), 90.0 },
        { "+inf", true, true, inf, 90.0 },
        { "-inf", true, true, -inf, 90.0 },
        { "position without tempo", true, true, std::nullopt, 90.0 },
        { "no position", true, false, 150.0, 90.0 },
        { "1.5", true, true, 1.5, 1.5 },
        { "play head removed", false, true, 200.0, 1.5 },
    };

    auto p = prig::makeActiveProcessor();
    prig::TestPlayHead head;
    for (const auto& r : reports)
    {
        SCOPED_TRACE (r.name);
        head.hasPosition = r.hasPosition;
        head.bpm = r.bpm;
        p->setPlayHead (r.playHead ? &head : nullptr);
        prig::render (*p, 64, 64);
        EXPECT_EQ (p->synth.patch.hostBpm, r.expected);
    }
    p->setPlayHead (nullptr);
}

struct StepCase
{
    const char* name;
    std::vector<std::optional<double>> reports; // play head tempo per render stage; empty: no play head
    int samplesPerStep;
};

// The arpeggiator's "1/16" steps at 48 kHz: 6000 samples without a host tempo
// (2 beats per second), 8000 at 90 BPM, and a later unusable report keeps 90.
TEST (HostTempo, ArpeggiatorStepSpacing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const StepCase cases[] {
        { "no play head", {}, 6000 },
        { "play head without tempo", { std::nullopt }, 6000 },
        { "90 BPM", { 90.0 }, 8000 },
        { "90 BPM, then NaN", { 90.0, nan }, 8000 },
        { "90 BPM, then 1 BPM", { 90.0, 1.0 }, 8000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = prig::makeProcessor();
        prig::setRaw (*p, "arpOn", 1.0f);
        prig::setRaw (*p, "arpClockDiv", 11.0f);
        ASSERT_EQ (params::kArpClockChoices[11], std::string ("1/16"));
        prig::activate (*p);

        prig::TestPlayHead head;
        if (! c.reports.empty())
        {
            head.bpm = c.reports.front();
            p->setPlayHead (&head);
            prig::render (*p, kBlock, kBlock);
            head.bpm = c.reports.back();
        }

        // One-sample blocks: the arpeggio position after each sample shows where
        // each step's first sample is.
        std::vector<int> stepStarts;
        int lastIndex = -1;
        const int total = 3 * c.samplesPerStep + 100;
        prig::render (*p, total, 1, { noteOn (0, 60), noteOn (0, 67) }, [&] (int start) {
            if (start > 0 && p->synth.arpIndex != lastIndex)
                stepStarts.push_back (start);
            lastIndex = p->synth.arpIndex;
        });
        p->setPlayHead (nullptr);

        ASSERT_EQ (stepStarts.size(), 4u); // the first step at the key's sample, then three more
        EXPECT_EQ (stepStarts[0], 1);      // the index reads 0 after the key's own sample
        for (std::size_t s = 1; s < stepStarts.size(); ++s)
            EXPECT_NEAR (stepStarts[s] - stepStarts[s - 1], c.samplesPerStep, 1);
        EXPECT_NEAR (stepStarts[3] - stepStarts[0], 3 * c.samplesPerStep, 1);
    }
}

//==============================================================================
// Plug-in state

std::vector<std::uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

// A block in the saved layout around any text, with a chosen magic and length.
std::vector<std::uint8_t> stateBlock (const std::string& text, std::uint32_t magic = 0x21324356u,
    std::optional<std::int32_t> length = std::nullopt)
{
    const auto len = static_cast<std::uint32_t> (length.value_or (static_cast<std::int32_t> (text.size() + 1)));
    std::vector<std::uint8_t> b;
    b.reserve (text.size() + 9);
    for (const std::uint32_t word : { magic, len })
        for (int i = 0; i < 4; ++i)
            b.push_back (static_cast<std::uint8_t> (word >> (8 * i)));
    for (const char c : text)
        b.push_back (static_cast<std::uint8_t> (c));
    b.push_back (0);
    return b;
}

struct ChangeCounter : juce::AudioProcessorListener
{
    int programChanges = 0;
    int parameterChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++programChanges;
    }
};

// Moves every parameter away from its default, differently per seed.
void scramble (OndrixAudioProcessor& p, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (unit (random));
}

class PluginState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scramble (*p, 7);
        p->addListener (&counter);
    }
    void TearDown() override { p->removeListener (&counter); }

    bool restore (const std::vector<std::uint8_t>& b)
    {
        return p->restoreState (b.data(), static_cast<int> (b.size()));
    }

    std::unique_ptr<OndrixAudioProcessor> p = prig::makeProcessor();
    ChangeCounter counter;
};

TEST_F (PluginState, SaveRestoreSaveIsIdentical)
{
    const auto first = save (*p);
    auto other = prig::makeProcessor();
    scramble (*other, 99);
    ASSERT_TRUE (other->restoreState (first.data(), static_cast<int> (first.size())));
    EXPECT_EQ (allRaw (*other), allRaw (*p));
    EXPECT_EQ (save (*other), first);
}

// "VC2!", the text length (block size - 9), the XML on one line ending with the
// root's closing tag, a zero byte; one PARAM per parameter with its raw value.
TEST_F (PluginState, BlockLayout)
{
    const auto b = save (*p);
    ASSERT_GT (b.size(), 9u);
    EXPECT_EQ (std::vector<std::uint8_t> (b.begin(), b.begin() + 4), (std::vector<std::uint8_t> { 0x56, 0x43, 0x32, 0x21 }));
    const std::uint32_t length = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<std::uint32_t> (b[7]) << 24);
    EXPECT_EQ (length, b.size() - 9);
    EXPECT_EQ (b.back(), 0);

    const std::string text (b.begin() + 8, b.end() - 1);
    EXPECT_EQ (text.find_first_of ("\r\n"), std::string::npos);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS", 0), 0u);
    EXPECT_EQ (text.substr (text.size() - 13), "</PARAMETERS>");

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    ASSERT_NE (xml, nullptr);
    std::map<std::string, double> values;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        values[child->getStringAttribute ("id").toStdString()] = child->getDoubleAttribute ("value");
    }
    ASSERT_EQ (values.size(), params::kParameters.size());
    for (const auto& info : params::kParameters)
    {
        const std::string id (info.id);
        ASSERT_EQ (values.count (id), 1u) << id;
        EXPECT_FLOAT_EQ (static_cast<float> (values[id]), prig::raw (*p, id.c_str())) << id;
    }
}

// Blocks the restore must refuse: nothing changes, no program-change notice.
TEST_F (PluginState, RefusedBlocksChangeNothing)
{
    const std::string good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS><PARAM id=\"cutoff\" value=\"0.123\"/></PARAMETERS>";
    auto truncatedHeader = stateBlock (good);
    truncatedHeader.resize (8);
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> block;
    } cases[] {
        { "empty", {} },
        { "header only", truncatedHeader },
        { "wrong magic", stateBlock (good, 0x21324357u) },
        { "another plug-in's bytes", { 'F', 'x', 'C', 'k', 0, 0, 0, 1, 'x', 0 } },
        { "zero length", stateBlock (good, 0x21324356u, 0) },
        { "negative length", stateBlock (good, 0x21324356u, -5) },
        { "malformed XML", stateBlock ("<PARAMETERS><PARAM id=\"cutoff\" value=\"0.123\"></PARAMETERS>") },
        { "not XML", stateBlock ("hello") },
        { "empty text", stateBlock ("") },
        { "wrong root", stateBlock ("<OTHER><PARAM id=\"cutoff\" value=\"0.123\"/></OTHER>") },
        { "root with a prefix", stateBlock ("<XPARAMETERS><PARAM id=\"cutoff\" value=\"0.123\"/></XPARAMETERS>") },
        { "length cuts the root", stateBlock (good, 0x21324356u, 60) },
    };
    const auto before = allRaw (*p);
    const auto savedBefore = save (*p);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (restore (c.block));
        p->setStateInformation (c.block.data(), static_cast<int> (c.block.size()));
        EXPECT_EQ (allRaw (*p), before);
        EXPECT_EQ (counter.programChanges, 0);
        EXPECT_EQ (counter.parameterChanges, 0);
    }
    EXPECT_EQ (save (*p), savedBefore);
}

// The root tag is compared ignoring case; a length field beyond the block just
// reads to its end. Each accepted restore notifies the host once.
TEST_F (PluginState, AcceptedRootsNotifyOnce)
{
    const struct
    {
        const char* root;
        std::optional<std::int32_t> length;
    } cases[] { { "PARAMETERS", std::nullopt }, { "parameters", std::nullopt }, { "Parameters", std::nullopt },
        { "PARAMETERS", 100000 } };
    int expectedNotices = 0;
    float cutoff = 0.1f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.root);
        cutoff += 0.2f;
        const auto text = "<" + std::string (c.root) + "><PARAM id=\"cutoff\" value=\"" + std::to_string (cutoff) + "\"/></" + c.root + ">";
        EXPECT_TRUE (restore (stateBlock (text, 0x21324356u, c.length)));
        EXPECT_FLOAT_EQ (prig::raw (*p, "cutoff"), cutoff);
        EXPECT_EQ (counter.programChanges, ++expectedNotices);
    }
}

// A state saved before a parameter existed leaves that parameter as it is and
// restores all the others; the next save carries every parameter's value again.
// "resonance" sits at its default when the block arrives, "cutoff" does not.
TEST_F (PluginState, MissingParametersKeepTheirValues)
{
    auto source = prig::makeProcessor();
    scramble (*source, 1234);
    const auto saved = save (*source);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.data(), static_cast<int> (saved.size()));
    ASSERT_NE (xml, nullptr);
    const std::set<std::string> missing { "cutoff", "resonance" };
    for (const auto& id : missing)
    {
        auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr);
        xml->removeChildElement (child, true);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    prig::setRaw (*p, "cutoff", 0.123f);
    prig::setRaw (*p, "resonance", params::find ("resonance")->defaultValue);
    const auto before = allRaw (*p);
    save (*p); // as the store's own timer would, writes the values into the tree
    ASSERT_TRUE (restore (bytesOf (block)));
    EXPECT_EQ (counter.programChanges, 1);
    for (const auto& info : params::kParameters)
    {
        const auto index = static_cast<std::size_t> (params::indexOf (info.id));
        const float expected = missing.count (std::string (info.id)) > 0 ? before[index] : prig::raw (*source, info.id.data());
        EXPECT_EQ (prig::raw (*p, info.id.data()), expected) << info.id;
    }

    const auto resaved = save (*p);
    const auto again = juce::AudioProcessor::getXmlFromBinary (resaved.data(), static_cast<int> (resaved.size()));
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getNumChildElements(), params::kNumParameters);
    for (auto* child : again->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        EXPECT_TRUE (child->hasAttribute ("value")) << id;
        EXPECT_FLOAT_EQ (static_cast<float> (child->getDoubleAttribute ("value")), prig::raw (*p, id.toRawUTF8())) << id;
    }
}

//==============================================================================
// Tolerance seed

class ScopedSeedEnvironment
{
public:
    explicit ScopedSeedEnvironment (const char* value)
    {
        if (const char* old = std::getenv ("ONDRIX_SEED"))
            previous = old;
        if (value != nullptr)
            ::setenv ("ONDRIX_SEED", value, 1);
        else
            ::unsetenv ("ONDRIX_SEED");
    }
    ~ScopedSeedEnvironment()
    {
        if (previous.has_value())
            ::setenv ("ONDRIX_SEED", previous->c_str(), 1);
        else
            ::unsetenv ("ONDRIX_SEED");
    }

private:
    std::optional<std::string> previous;
};

TEST (ToleranceSeed, ParsedAsStrtoulLowThirtyTwoBits)
{
    const struct
    {
        const char* text;
        std::uint32_t seed;
    } cases[] {
        { "42", 42u },
        { "0", 0u },
        { "abc", 0u },
        { "4294967296", 0u },
        { "4294967297", 1u },
        { "12abc", 12u },
        { " 7", 7u },
        { "+9", 9u },
        { "-1", 4294967295u },
        { "", 0u },
        { "007", 7u },
        { "99999999999999999999999", 4294967295u },
    };
    for (const auto& c : cases)
        EXPECT_EQ (OndrixAudioProcessor::parseSeed (c.text), c.seed) << '"' << c.text << '"';
    EXPECT_EQ (OndrixAudioProcessor::parseSeed (nullptr), 0u);
}

TEST (ToleranceSeed, EnvironmentSeedOrFreshNonZeroDraws)
{
    {
        ScopedSeedEnvironment env ("42");
        EXPECT_EQ (OndrixAudioProcessor().synth.toleranceSeed, 42u);
        EXPECT_EQ (OndrixAudioProcessor().synth.toleranceSeed, 42u);
    }
    for (const char* unusable : { static_cast<const char*> (nullptr), "0", "abc", "4294967296" })
    {
        SCOPED_TRACE (unusable == nullptr ? "unset" : unusable);
        ScopedSeedEnvironment env (unusable);
        const auto a = OndrixAudioProcessor().synth.toleranceSeed;
        const auto b = OndrixAudioProcessor().synth.toleranceSeed;
        EXPECT_NE (a, 0u);
        EXPECT_NE (b, 0u);
        EXPECT_NE (a, b);
    }
}

//==============================================================================
// Buses

TEST (Buses, MonoOrStereoMainOutputOnly)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        const char* name;
        juce::Array<Set> inputs, outputs;
        bool supported;
    } cases[] {
        { "stereo", {}, { Set::stereo() }, true },
        { "mono", {}, { Set::mono() }, true },
        { "stereo with a 5.1 input", { Set::create5point1() }, { Set::stereo() }, true },
        { "mono main and a 5.1 second output", {}, { Set::mono(), Set::create5point1() }, true },
        { "5.1", {}, { Set::create5point1() }, false },
        { "quadraphonic", {}, { Set::quadraphonic() }, false },
        { "disabled main output", {}, { Set::disabled() }, false },
        { "no output", { Set::stereo() }, {}, false },
    };
    auto p = prig::makeProcessor();
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        EXPECT_EQ (p->isBusesLayoutSupported (layout), c.supported) << c.name;
    }
}

//==============================================================================
// Activation

// A rate that is not finite and positive, or a block of no samples, is refused:
// the processor clears whatever it is given until a valid activation.
TEST (Activation, InvalidPrepareStaysSilentUntilAValidOne)
{
    const struct
    {
        double rate;
        int block;
    } cases[] { { 0.0, kBlock }, { -48000.0, kBlock }, { std::numeric_limits<double>::quiet_NaN(), kBlock },
        { std::numeric_limits<double>::infinity(), kBlock }, { kRate, 0 }, { kRate, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block);
        for (const bool preparedBefore : { false, true })
        {
            auto p = prig::makeProcessor();
            if (preparedBefore)
                prig::activate (*p);
            p->prepareToPlay (c.rate, c.block);
            EXPECT_FALSE (p->isPrepared());

            juce::AudioBuffer<float> buffer (2, kBlock);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, kBlock);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 0);
            p->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (buffer.getMagnitude (ch, 0, kBlock), 0.0f);

            p->prepareToPlay (kRate, kBlock);
            EXPECT_TRUE (p->isPrepared());
            const auto r = prig::render (*p, kBlock, kBlock, { noteOn (0, 60) });
            EXPECT_GT (measure::peak (r.channels[0]), 0.01);
        }
    }
}

// A host block longer than announced renders in prepared-size pieces, exactly
// as if the host had passed those pieces, events and gain ramp included.
TEST (Activation, OversizedBlockEqualsPreparedSizeBlocks)
{
    for (const bool arp : { false, true })
    {
        SCOPED_TRACE (arp ? "arpeggiator" : "keys");
        const std::vector<prig::Event> events { noteOn (100, 48), noteOn (700, 55), noteOff (1300, 48),
            noteOn (1535, 60), noteOff (1900, 55), noteOff (2600, 60),
            noteOn (3071, 62), noteOff (4000, 62) };
        std::vector<std::vector<float>> outs;
        for (const int hostBlock : { kBlock, 3 * kBlock })
        {
            // "1/64": steps every 1500 samples.
            auto p = prig::makeActiveProcessor ({ { "arpOn", arp ? 1.0f : 0.0f }, { "arpClockDiv", 17.0f } });
            const auto r = prig::render (*p, 6 * 3 * kBlock, hostBlock, events, [&] (int start) {
                if (start == 3 * kBlock)
                    prig::setRaw (*p, "volume", 0.2f);
            });
            outs.push_back (r.channels[0]);
            outs.push_back (r.channels[1]);
        }
        EXPECT_GT (measure::peak (outs[0]), 0.05);
        EXPECT_EQ (outs[0], outs[2]);
        EXPECT_EQ (outs[1], outs[3]);
    }
}

//==============================================================================
// Parameter relay

// MIDI that drives a parameter only reaches the relay on the audio thread; the
// parameter changes when the relay applies it (the timer's work, called here).
TEST (Relay, MidiDrivenParameters)
{
    const struct
    {
        const char* name;
        juce::MidiMessage message;
        const char* id;
        float value;
    } cases[] {
        { "CC 1 value 64", juce::MidiMessage::controllerEvent (1, 1, 64), "modWheel", 64.0f / 127.0f },
        { "CC 1 on channel 16 value 127", juce::MidiMessage::controllerEvent (16, 1, 127), "modWheel", 1.0f },
        { "channel pressure 127", juce::MidiMessage::channelPressureChange (1, 127), "aftertouch", 1.0f },
        { "poly pressure 127", juce::MidiMessage::aftertouchChange (3, 61, 127), "aftertouch", 1.0f },
        { "channel pressure 32", juce::MidiMessage::channelPressureChange (1, 32), "aftertouch", 32.0f / 127.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = prig::makeActiveProcessor();
        const auto before = allRaw (*p);
        prig::render (*p, kBlock, kBlock, { { 10, c.message } });
        EXPECT_EQ (allRaw (*p), before);

        p->relay.applyPending();
        EXPECT_FLOAT_EQ (prig::raw (*p, c.id), c.value);
        auto after = allRaw (*p);
        after[static_cast<std::size_t> (params::indexOf (c.id))] = before[static_cast<std::size_t> (params::indexOf (c.id))];
        EXPECT_EQ (after, before);

        // The next block hands the raw value to the engine.
        prig::render (*p, kBlock, kBlock);
        EXPECT_EQ (std::string (c.id) == "modWheel" ? p->synth.modWheel : p->synth.aftertouch, static_cast<double> (prig::raw (*p, c.id)));
    }
}

// Other controllers change no parameter.
TEST (Relay, OtherControllersChangeNothing)
{
    auto p = prig::makeActiveProcessor();
    ChangeCounter counter;
    p->addListener (&counter);
    prig::render (*p, kBlock, kBlock,
        { { 0, juce::MidiMessage::controllerEvent (1, 2, 90) },
            { 1, juce::MidiMessage::controllerEvent (1, 7, 90) },
            { 2, juce::MidiMessage::controllerEvent (1, 74, 90) },
            { 3, juce::MidiMessage::programChange (1, 5) } });
    p->relay.applyPending();
    EXPECT_EQ (counter.parameterChanges, 0);
    p->removeListener (&counter);
}

struct ValueLog : juce::AudioProcessorParameter::Listener
{
    std::vector<std::pair<int, float>> changes;
    int gestures = 0;
    void parameterValueChanged (int index, float value) override { changes.emplace_back (index, value); }
    void parameterGestureChanged (int, bool) override { ++gestures; }
};

TEST (Relay, LastPushWinsInParameterOrderWithoutGestures)
{
    auto p = prig::makeProcessor();
    EXPECT_EQ (p->relay.size(), params::kNumParameters);
    const int cutoff = params::indexOf ("cutoff");
    const int wheel = params::indexOf ("modWheel");
    ValueLog log;
    for (const int index : { cutoff, wheel })
        p->getParameters()[index]->addListener (&log);

    for (int i = 0; i < 50; ++i)
        p->relay.push (cutoff, static_cast<float> (i) / 127.0f);
    p->relay.push (wheel, 0.25f);
    p->relay.push (-1, 0.5f);
    p->relay.push (params::kNumParameters, 0.5f);
    p->relay.push (1000, 0.5f);
    EXPECT_TRUE (log.changes.empty());

    p->relay.applyPending();
    ASSERT_EQ (log.changes.size(), 2u);
    EXPECT_EQ (log.changes[0], std::make_pair (cutoff, 49.0f / 127.0f));
    EXPECT_EQ (log.changes[1], std::make_pair (wheel, 0.25f));
    EXPECT_EQ (log.gestures, 0);
    EXPECT_FLOAT_EQ (prig::raw (*p, "cutoff"), 49.0f / 127.0f);

    p->relay.applyPending();
    EXPECT_EQ (log.changes.size(), 2u);
    for (const int index : { cutoff, wheel })
        p->getParameters()[index]->removeListener (&log);
}

TEST (Relay, OutOfRangePushesChangeNothing)
{
    auto p = prig::makeProcessor();
    ChangeCounter counter;
    p->addListener (&counter);
    const auto before = allRaw (*p);
    for (const int index : { -1, std::numeric_limits<int>::min(), params::kNumParameters, std::numeric_limits<int>::max() })
        p->relay.push (index, 0.9f);
    p->relay.applyPending();
    EXPECT_EQ (counter.parameterChanges, 0);
    EXPECT_EQ (allRaw (*p), before);
    p->removeListener (&counter);
}

//==============================================================================
// Output low-pass

TEST (OutputLowpass, CutoffByRate)
{
    const struct
    {
        double rate, cutoff;
    } cases[] { { 22050.0, 9922.5 }, { 32000.0, 14400.0 }, { 44100.0, 19000.0 }, { 48000.0, 19000.0 }, { 96000.0, 19000.0 } };
    for (const auto& c : cases)
        EXPECT_EQ (ond::OutputLowpass::cutoffFor (c.rate), c.cutoff) << c.rate;

    // The processor designs it for the activation rate.
    auto p = prig::makeProcessor();
    p->prepareToPlay (32000.0, kBlock);
    ond::OutputLowpass reference;
    reference.design (32000.0);
    for (std::size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ (p->synth.outputLowpass.sections[k].b0, reference.sections[k].b0);
        EXPECT_EQ (p->synth.outputLowpass.sections[k].a1, reference.sections[k].a1);
        EXPECT_EQ (p->synth.outputLowpass.sections[k].a2, reference.sections[k].a2);
    }
}

std::vector<float> sine (double freq, double rate, int n, double amplitude = 0.5)
{
    std::vector<float> x (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t> (i)] = static_cast<float> (amplitude * std::sin (2.0 * M_PI * freq * i / rate));
    return x;
}

// Unity at DC, -3.01 dB at the cutoff (the four Q values multiply to 1/sqrt 2),
// and the eighth-order slope above it.
TEST (OutputLowpass, ResponseAtDcAndCutoff)
{
    for (const double rate : { 32000.0, 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        ond::OutputLowpass lp;
        lp.design (rate);

        std::vector<float> dc (static_cast<std::size_t> (rate / 10), 0.25f);
        lp.process (dc.data(), static_cast<int> (dc.size()));
        EXPECT_NEAR (dc.back(), 0.25f, 1e-6f);

        const double fc = ond::OutputLowpass::cutoffFor (rate);
        const int n = static_cast<int> (rate);
        for (const auto& [freq, db, tolerance] : { std::tuple { fc, -3.0103, 0.005 }, std::tuple { fc * 0.25, 0.0, 0.005 } })
        {
            lp.clear();
            auto x = sine (freq, rate, n);
            lp.process (x.data(), n);
            const std::vector<float> tail (x.begin() + n / 4, x.end());
            EXPECT_NEAR (measure::toDb (measure::toneAmplitude (tail, freq, rate) / 0.5), db, tolerance) << freq;
        }
    }
}

TEST (OutputLowpass, SegmentsFilterLikeOnePassAndClearGivesSilence)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::vector<float> input (4000);
    for (auto& s : input)
        s = unit (random);

    ond::OutputLowpass whole, pieces;
    whole.design (kRate);
    pieces.design (kRate);
    auto a = input;
    whole.process (a.data(), static_cast<int> (a.size()));
    auto b = input;
    int pos = 0;
    for (const int len : { 1, 2, 7, 64, 500, 1, 1000, 13 })
    {
        pieces.process (b.data() + pos, len);
        pos += len;
    }
    pieces.process (b.data() + pos, static_cast<int> (b.size()) - pos);
    EXPECT_EQ (a, b);

    whole.clear();
    std::vector<float> silence (256, 0.0f);
    whole.process (silence.data(), 256);
    EXPECT_EQ (prig::firstNonZero (silence), -1);
}
} // namespace

// Whatever the case of the stored root, the state keeps the store's own type, so
// the next save writes "PARAMETERS" again.
TEST_F (PluginState, RestoredRootTakesTheStoreType)
{
    EXPECT_TRUE (restore (stateBlock ("<parameters><PARAM id=\"cutoff\" value=\"0.25\"/></parameters>", 0x21324356u, std::nullopt)));
    EXPECT_EQ (p->apvts.state.getType().toString(), "PARAMETERS");
    const auto saved = save (*p);
    const std::string text (saved.begin() + 8, saved.end() - 1);
    EXPECT_NE (text.find ("<PARAMETERS"), std::string::npos);
    EXPECT_NE (text.find ("</PARAMETERS>"), std::string::npos);
}

// A reset cuts a running filter cross-fade short: the old filter keeps sounding
// until the next note, which starts in the revision the switches ask for, at
// once (nothing of the old filter is heard any more, so there is nothing to fade).
TEST (Activation, ResetDuringFilterFadeStartsTheNextNoteInTheSwitchesRevision)
{
    auto p = prig::makeProcessor();
    prig::setRaw (*p, "eco", 0.0f);
    p->prepareToPlay (48000.0, 512);
    // The note sounds on the standard path (factor 2 at 48 kHz); eco switched on
    // in its second block starts the fade, and the reset lands in the middle of it.
    prig::render (*p, 1024, 512, { prig::noteOn (0, 60) }, [&] (int start) {
        if (start == 512)
            prig::setRaw (*p, "eco", 1.0f);
    });
    ASSERT_TRUE (p->synth.voice.crossfading);
    p->reset();
    EXPECT_FALSE (p->synth.voice.crossfading);
    EXPECT_EQ (p->synth.voice.activeFilter.factor, 2);

    prig::render (*p, 512, 512, { prig::noteOn (0, 60) });
    EXPECT_FALSE (p->synth.voice.crossfading);
    EXPECT_EQ (p->synth.voice.activeFilter.factor, 1);
    EXPECT_EQ (p->synth.voice.activeFilter.eco, 1);
    EXPECT_EQ (p->synth.voice.oscA.mode, 1);
}

// A stored value that is not a number leaves the parameter as it is: NaN must
// never reach the sound (the synced LFO would index its table with it).
TEST_F (PluginState, ValuesThatAreNotNumbersKeepTheCurrentValue)
{
    prig::setRaw (*p, "lfoBpmSync", 1.0f);
    prig::setRaw (*p, "lfoFreq", 0.4f);
    prig::setRaw (*p, "cutoff", 0.3f);
    EXPECT_TRUE (restore (stateBlock ("<PARAMETERS><PARAM id=\"lfoFreq\" value=\"nan\"/><PARAM id=\"cutoff\" value=\"-nan\"/>"
                                      "<PARAM id=\"resonance\" value=\"0.5\"/></PARAMETERS>",
        0x21324356u, std::nullopt)));
    EXPECT_FLOAT_EQ (prig::raw (*p, "lfoFreq"), 0.4f);
    EXPECT_FLOAT_EQ (prig::raw (*p, "cutoff"), 0.3f);
    EXPECT_FLOAT_EQ (prig::raw (*p, "resonance"), 0.5f);

    prig::activate (*p);
    const auto out = prig::render (*p, 4096, 512, { prig::noteOn (0, 60) });
    for (const float x : out.channels[0])
        ASSERT_TRUE (std::isfinite (x));
}
