/*
 * Lets a format layer create the processor and reach two of its extras through
 * juce::AudioProcessor alone: the checked state restore and the parameter relay, both found by a
 * dynamic_cast to OndrixAudioProcessor, with fallbacks for any other processor.
 */
#include "PluginFactory.h"

#include "PluginProcessor.h"

juce::AudioProcessor* createPluginFilter()
{
    return new OndrixAudioProcessor();
}

bool restorePluginState (juce::AudioProcessor& processor, const void* data, int sizeInBytes)
{
    if (auto* ours = dynamic_cast<OndrixAudioProcessor*> (&processor))
        return ours->restoreState (data, sizeInBytes);

    // Not ours: the framework's restore has no verdict to give.
    processor.setStateInformation (data, sizeInBytes);
    return true;
}

bk::ParameterRelay* parameterRelayOf (juce::AudioProcessor& processor)
{
    if (auto* ours = dynamic_cast<OndrixAudioProcessor*> (&processor))
        return &ours->relay;
    return nullptr;
}
