#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace bk
{
// Carries MIDI-driven parameter values from the audio thread to the message
// thread: the audio thread only stores a value and raises a flag; a 10 ms timer
// sets the parameter there, so host and editor see an ordinary value change.
class ParameterRelay : private juce::Timer
{
public:
    struct Slot
    {
        std::atomic<float> value { 0.0f };
        std::atomic<bool> pending { false };
    };

    explicit ParameterRelay (const juce::Array<juce::AudioProcessorParameter*>& processorParameters);
    ~ParameterRelay() override;

    // Audio thread: no allocation, no lock. Indices outside the list are ignored.
    void push (int parameterIndex, float normalisedValue) noexcept;

    // Applies every pending value now (what the timer does every 10 ms).
    void applyPending();

    int size() const noexcept { return numSlots; }

private:
    void timerCallback() override { applyPending(); }

    const juce::Array<juce::AudioProcessorParameter*>& parameters;
    int numSlots;
    std::unique_ptr<Slot[]> slots;
};
} // namespace bk
