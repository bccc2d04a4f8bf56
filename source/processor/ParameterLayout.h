#pragma once

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace params
{
// The parameter objects for the processor's parameter store: one per table
// entry, flat, in table order, with the table's texts.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
} // namespace params
