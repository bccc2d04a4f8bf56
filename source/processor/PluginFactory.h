#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace bk
{
class ParameterRelay;
}

// What a plug-in format layer needs from the processor side, so that it can
// create and drive the processor through juce::AudioProcessor alone.

// A new processor, owned by the caller. Call on the message thread.
juce::AudioProcessor* createPluginFilter();

// Restores a state block the way setStateInformation does, telling whether the
// block was taken; a refused block changes nothing. Message thread.
bool restorePluginState (juce::AudioProcessor& processor, const void* data, int sizeInBytes);

// The relay that carries the processor's MIDI-driven parameter values to the
// message thread, for a format layer whose host runs no timers there; null for
// a processor that has none. Lives as long as the processor.
bk::ParameterRelay* parameterRelayOf (juce::AudioProcessor& processor);
