#pragma once

#include "EffectsChain.h"
#include "MidiLearn.h"
#include "OndrixSynth.h"
#include "ParameterRelay.h"
#include "PresetManager.h"
#include "VintageStage.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class PanelImages;

// The plug-in's processor: thin glue between the host-facing framework objects
// (parameters, MIDI, buses, state), the voice engine and the effects chain.
class OndrixAudioProcessor : public juce::AudioProcessor
{
public:
    OndrixAudioProcessor();
    ~OndrixAudioProcessor() override;

    const juce::String getName() const override { return "Tarnwell"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The restore behind setStateInformation, telling whether the block was taken.
    bool restoreState (const void* data, int sizeInBytes);

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Copies every synthesizer parameter's raw value into the voice's patch record.
    void updatePatchFromParameters() noexcept;
    // Hands the effect parameters to the effects and the vintage stage.
    void pushFxAndSiliconParams() noexcept;

    // The tolerance seed: ONDRIX_SEED when it converts to a non-zero number, else
    // a fresh random value; never 0.
    static std::uint32_t seedFromEnvironment();
    // ONDRIX_SEED's text as strtoul reads it, low 32 bits; 0 means "not usable".
    static std::uint32_t parseSeed (const char* text) noexcept;

    bool isPrepared() const noexcept { return preparedBlockSize > 0; }

    juce::AudioProcessorValueTreeState apvts;
    PresetManager presetManager;
    bk::ParameterRelay relay;
    juce::MidiKeyboardState keyboardState;
    OndrixSynth synth;
    EffectsChain effects;
    VintageStage vintage;
    MidiLearn midiLearn;
    juce::AudioBuffer<float> renderBuffer;
    // Raw value of every parameter, in host order, resolved once at construction.
    std::vector<std::atomic<float>*> rawValueCache;
    juce::LinearSmoothedValue<float> outputGain;
    // The editor's decoded images, shared by all instances: held here so that
    // an editor opened again after a pause does not decode them again.
    std::shared_ptr<PanelImages> panelImages;

private:
    // Start-up: the preset "11 BRASS", a loose one before any bank's; none: defaults.
    void loadStartingPreset();
    void processSection (juce::AudioBuffer<float>& buffer, int offset, int n,
        juce::MidiBufferIterator& nextEvent, juce::MidiBufferIterator endEvent,
        int eventOffsetLimit) noexcept;
    void dispatch (const juce::MidiMessage& message) noexcept;
    void takeHostTempo() noexcept;
    // The effects' on switches and the master switch: the first part of the hand-off.
    void pushFxSwitches() noexcept;
    void pushToRelay (int parameterIndex, float normalisedValue) noexcept { relay.push (parameterIndex, normalisedValue); }

    float raw (int index) const noexcept { return rawValueCache[static_cast<std::size_t> (index)]->load (std::memory_order_relaxed); }

    int preparedBlockSize = 0;
    std::vector<float> gainScratch; // per-sample gain of a ramping block

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OndrixAudioProcessor)
};
