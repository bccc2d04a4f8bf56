#pragma once

#include "abi/clap.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace clp
{
// The host's transport for the current block, as the processor's play head.
// Each field is reported only when the host's flags say it is valid; a block
// without a transport has no position at all. Updated and read on the audio
// thread, inside the processing call.
class HostPlayHead final : public juce::AudioPlayHead
{
public:
    void update (const clap_event_transport_t* transport) noexcept
    {
        hasTransport = transport != nullptr;
        if (hasTransport)
            current = *transport;
    }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    clap_event_transport_t current {};
    bool hasTransport = false;
};
} // namespace clp
