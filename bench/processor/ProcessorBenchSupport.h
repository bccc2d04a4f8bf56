#pragma once

// What the processor benchmarks share: a processor on the parameter defaults
// with a fixed tolerance seed, and settings by their plain values.

#include "PluginProcessor.h"

#include <memory>

namespace perf
{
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
