#include "ParameterRelay.h"

namespace bk
{
ParameterRelay::ParameterRelay (const juce::Array<juce::AudioProcessorParameter*>& processorParameters)
    : parameters (processorParameters),
      numSlots (processorParameters.size()),
      slots (std::make_unique<Slot[]> (static_cast<std::size_t> (processorParameters.size())))
{
    startTimer (10);
}

ParameterRelay::~ParameterRelay()
{
    stopTimer();
}

void ParameterRelay::push (int parameterIndex, float normalisedValue) noexcept
{
    if (parameterIndex < 0 || parameterIndex >= numSlots)
        return;
    auto& slot = slots[static_cast<std::size_t> (parameterIndex)];
    slot.value.store (normalisedValue, std::memory_order_relaxed);
    slot.pending.store (true, std::memory_order_release);
    waiting.store (true);
}

bool ParameterRelay::claimDelivery() noexcept
{
    if (! waiting.load())
        return false;
    return ! deliveryAsked.exchange (true);
}

void ParameterRelay::applyPending()
{
    // Cleared before the slots are read: a push that comes after the read of
    // its slot raises `waiting` again and is claimed anew (all sequentially
    // consistent, so a claim after these stores sees both cleared).
    deliveryAsked.store (false);
    waiting.exchange (false);
    const int count = juce::jmin (numSlots, parameters.size());
    for (int i = 0; i < count; ++i)
    {
        auto& slot = slots[static_cast<std::size_t> (i)];
        if (! slot.pending.exchange (false, std::memory_order_acquire))
            continue;
        const float value = slot.value.load (std::memory_order_relaxed);
        // Set and notify without a gesture: the host sees a plain value change.
        auto* parameter = parameters.getUnchecked (i);
        parameter->setValue (value);
        parameter->sendValueChangedMessageToListeners (value);
    }
}
} // namespace bk
