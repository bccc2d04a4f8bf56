#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace bk
{
// Carries MIDI-driven parameter values from the audio thread to the message
// thread: the audio thread only stores a value and raises a flag; a 10 ms timer
// sets the parameter there, so host and editor see an ordinary value change.
//
// Where the message thread runs no timers (a plug-in host that offers none),
// the host's own main-thread callback applies the values instead: after a
// block, claimDelivery tells once per batch of pending values that someone
// has to be asked to call applyPending.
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

    // Audio thread, after the pushes of a block: true when values wait and no
    // delivery has been asked for since the last applyPending; the caller then
    // asks for one. No allocation, no lock.
    bool claimDelivery() noexcept;

    // Applies every pending value now (what the timer does every 10 ms).
    void applyPending();

    int size() const noexcept { return numSlots; }

private:
    void timerCallback() override { applyPending(); }

    const juce::Array<juce::AudioProcessorParameter*>& parameters;
    int numSlots;
    std::unique_ptr<Slot[]> slots;
    // Some slot was pushed since the last applyPending began.
    std::atomic<bool> waiting { false };
    // claimDelivery answered true and no applyPending has begun since.
    std::atomic<bool> deliveryAsked { false };
};
} // namespace bk
