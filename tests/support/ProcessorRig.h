#pragma once

// Shared set-up for tests that drive the plug-in processor the way a host does:
// a JUCE message-manager environment, a play head with settable tempo, and a
// renderer that feeds processBlock in blocks with MIDI events at sample offsets.

#include "ParameterTable.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace prig
{
// The message manager for the whole test program. JUCE counts its initialisers,
// so suites that bring their own (scoped to a suite) still work beside this one.
// Torn down before static destruction, so the leak detector sees nothing alive.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { init.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};

// One registration per program, however many test files include this header.
inline ::testing::Environment* const kJuceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

// Points HOME at a fresh folder for the whole test program, so that no test
// touches a real user's presets and test processes running side by side never
// share a preset folder (every processor seeds and reads one). Removed at the end.
class TemporaryHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The process id keeps test processes started side by side apart.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("tarnwell-home-" + juce::String (::getpid()), "", false);
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { folder.deleteRecursively(); }

private:
    juce::File folder;
};

inline ::testing::Environment* const kTemporaryHome = ::testing::AddGlobalTestEnvironment (new TemporaryHome);

// A host transport: no position at all, or a position with or without a tempo.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    bool hasPosition = true;
    std::optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }
};

// Fixed so that renders compare across instances whatever ONDRIX_SEED says.
inline constexpr std::uint32_t kSeed = 12345;

// A processor as a host gets it (on its starting preset), with the fixed tolerance seed.
inline std::unique_ptr<OndrixAudioProcessor> makeStartingProcessor()
{
    auto processor = std::make_unique<OndrixAudioProcessor>();
    processor->synth.toleranceSeed = kSeed;
    return processor;
}

// A processor playing the parameter defaults rather than its starting preset.
inline std::unique_ptr<OndrixAudioProcessor> makeProcessor()
{
    auto processor = makeStartingProcessor();
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    return processor;
}

inline juce::RangedAudioParameter& param (OndrixAudioProcessor& p, const char* id)
{
    auto* parameter = p.apvts.getParameter (id);
    if (parameter == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *parameter;
}

// Sets a parameter by its raw value (units, 0/1, choice index), as a host would.
inline void setRaw (OndrixAudioProcessor& p, const char* id, float rawValue)
{
    auto& parameter = param (p, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (rawValue));
}

inline float raw (OndrixAudioProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

// Raw values by parameter ID, set in this order: a patch as a test writes it.
using Settings = std::vector<std::pair<const char*, float>>;

// A choice parameter set to the entry with this text, its index read from the
// parameter table: a settings entry such as choice ("distType", "LoFi").
inline std::pair<const char*, float> choice (const char* id, std::string_view text)
{
    const auto* info = params::find (id);
    if (info == nullptr || info->kind != params::Kind::choiceParam)
        throw std::runtime_error (std::string ("no choice parameter ") + id);
    for (int i = 0; i < info->choices.size; ++i)
        if (text == info->choices[i])
            return { id, static_cast<float> (i) };
    throw std::runtime_error (std::string (id) + " has no entry " + std::string (text));
}

inline void setRaw (OndrixAudioProcessor& p, const Settings& settings)
{
    for (const auto& [id, value] : settings)
        setRaw (p, id, value);
}

// Oscillator A alone through the filter: no oscillator B or noise, the
// amplifier open at once and held, neither filter envelope nor resonance, no
// vintage drift. The extra settings follow, so they may override any of these.
inline Settings plainTone (const Settings& extra = {})
{
    Settings settings { { "mixOscB", 0.0f }, { "mixNoise", 0.0f }, { "ampAttack", 0.0f }, { "ampSustain", 1.0f },
        { "filtEnvAmt", 0.0f }, { "vintageAmount", 0.0f }, { "resonance", 0.0f } };
    settings.insert (settings.end(), extra.begin(), extra.end());
    return settings;
}

// Every parameter's raw value, in the parameter table's order.
inline std::vector<float> allRaw (OndrixAudioProcessor& p)
{
    std::vector<float> values;
    for (const auto& info : params::kParameters)
        values.push_back (raw (p, info.id.data()));
    return values;
}

// The state block the processor hands a host.
inline std::vector<std::uint8_t> save (OndrixAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

inline void setMono (OndrixAudioProcessor& p)
{
    auto layout = p.getBusesLayout();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    if (! p.setBusesLayout (layout))
        throw std::runtime_error ("mono layout refused");
}

struct Event
{
    int sample; // absolute position from the start of the render
    juce::MidiMessage message;
};

inline Event noteOn (int sample, int note, int velocity = 127)
{
    return { sample, juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (velocity)) };
}

inline Event noteOff (int sample, int note) { return { sample, juce::MidiMessage::noteOff (1, note) }; }

struct Render
{
    std::vector<std::vector<float>> channels;
    // The render buffer after each block (the voice after the output low-pass,
    // before the vintage stage and gain); only meaningful in stereo with blocks
    // no longer than the prepared size.
    std::vector<float> voice;
};

// Renders numSamples through processBlock in blocks of blockSize, each event in
// the block that contains it. beforeBlock runs before each block with the
// block's first absolute sample (for parameter or transport changes).
inline Render render (OndrixAudioProcessor& p, int numSamples, int blockSize, const std::vector<Event>& events = {},
    const std::function<void (int)>& beforeBlock = {})
{
    const int numChannels = p.getTotalNumOutputChannels();
    Render out;
    out.channels.assign (static_cast<std::size_t> (numChannels), std::vector<float> (static_cast<std::size_t> (numSamples)));
    out.voice.resize (static_cast<std::size_t> (numSamples));

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        if (beforeBlock)
            beforeBlock (start);
        buffer.setSize (numChannels, n, false, false, true);
        buffer.clear();
        midi.clear();
        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + n)
                midi.addEvent (e.message, e.sample - start);

        p.processBlock (buffer, midi);

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n,
                out.channels[static_cast<std::size_t> (ch)].begin() + start);
        const int voiceCount = std::min (n, p.renderBuffer.getNumSamples());
        std::copy (p.renderBuffer.getReadPointer (0), p.renderBuffer.getReadPointer (0) + voiceCount, out.voice.begin() + start);
    }
    return out;
}

// Activation as a host session settles into it: prepare, sound one short note,
// then prepare again, so every test starts from rest in an instance that has
// played (its voice in the revision the "rq" and "eco" switches select).
inline void activate (OndrixAudioProcessor& p, double rate = 48000.0, int blockSize = 512)
{
    p.prepareToPlay (rate, blockSize);
    render (p, static_cast<int> (0.04 * rate) + blockSize, blockSize, { noteOn (0, 60), noteOff (static_cast<int> (0.04 * rate), 60) });
    p.prepareToPlay (rate, blockSize);
}

// A processor on the parameter defaults with these settings, activated.
inline std::unique_ptr<OndrixAudioProcessor> makeActiveProcessor (const Settings& settings = {}, double rate = 48000.0,
    int blockSize = 512)
{
    auto p = makeProcessor();
    setRaw (*p, settings);
    activate (*p, rate, blockSize);
    return p;
}

// Index of the first sample that is not exactly 0, or -1.
inline int firstNonZero (const std::vector<float>& x)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return static_cast<int> (i);
    return -1;
}
} // namespace prig
