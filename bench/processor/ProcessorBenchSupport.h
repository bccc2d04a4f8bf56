#pragma once

// What the processor benchmarks share: a processor on the parameter defaults
// with a fixed tolerance seed, and settings by their plain values.

#include "PluginProcessor.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace perf
{
// Points HOME at a folder of this bench's own under the temporary folder, so
// that the processors it makes seed and read a preset folder nobody else uses.
inline bool usePrivateHome (const char* name)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile (juce::String (name) + "-" + juce::String (::getpid()));
    home.createDirectory();
    return ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1) == 0;
}

inline void setRaw (OndrixAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline std::unique_ptr<OndrixAudioProcessor> processorOnDefaults()
{
    auto processor = std::make_unique<OndrixAudioProcessor>();
    processor->synth.toleranceSeed = 12345;
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    return processor;
}
} // namespace perf
