#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What a plug-in format layer needs from the processor side, so that it can
// create and drive the processor through juce::AudioProcessor alone.

// A new processor, owned by the caller. Call on the message thread.
juce::AudioProcessor* createPluginFilter();

// Restores a state block the way setStateInformation does, telling whether the
// block was taken; a refused block changes nothing. Message thread.
bool restorePluginState (juce::AudioProcessor& processor, const void* data, int sizeInBytes);
