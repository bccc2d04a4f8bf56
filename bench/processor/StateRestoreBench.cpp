// Cost of a host state restore on the main thread: a real state, the largest
// block the reader accepts, and a hostile block it refuses (0.7 MB, 50,000
// attributes, which once took seconds).

#include "ParameterTable.h"
#include "PluginProcessor.h"
#include "XmlInput.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace
{
// The processor seeds and reads a preset folder under HOME: keep it private.
const bool kPrivateHome = [] {
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tarnwell-bench-home-" + juce::String (::getpid()));
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    return true;
}();

juce::MemoryBlock blockOf (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}

std::unique_ptr<OndrixAudioProcessor> makeProcessor()
{
    auto processor = std::make_unique<OndrixAudioProcessor>();
    std::mt19937 random (5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (unit (random));
    processor->apvts.state.setProperty ("uiScale", 1.25, nullptr);
    return processor;
}

// A state as the plug-in saves it: every parameter and the editor's scale (about 5 KB).
juce::MemoryBlock realState()
{
    auto processor = makeProcessor();
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return block;
}

// At every limit at once: 4096 elements, 16384 attributes, just under 1 MiB.
juce::MemoryBlock largestAccepted()
{
    std::string text = "<PARAMETERS>";
    for (const auto& info : params::kParameters)
        text += "<PARAM id=\"" + std::string (info.id) + "\" value=\"0.5\" a=\"1\" b=\"2\"/>";
    for (int i = params::kNumParameters; i < 4095; ++i)
        text += "<PARAM id=\"future" + std::to_string (i) + "\" value=\"0.5\" a=\"" + std::string (180, 'x') + "\" b=\"2\"/>";
    text += "</PARAMETERS>";
    return blockOf (text);
}

juce::MemoryBlock manyAttributes()
{
    std::string text = "<PARAMETERS";
    for (int i = 0; i < 50000; ++i)
        text += " a" + std::to_string (i) + "=\"1\"";
    return blockOf (text + "/>");
}

void restore (benchmark::State& bench, const juce::MemoryBlock& block, bool expectAccepted)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto processor = makeProcessor();
    for (auto _ : bench)
    {
        const bool accepted = processor->restoreState (block.getData(), static_cast<int> (block.getSize()));
        if (accepted != expectAccepted)
        {
            bench.SkipWithError ("unexpected restore result");
            break;
        }
    }
    bench.counters["bytes"] = static_cast<double> (block.getSize());
}

void RestoreRealState (benchmark::State& bench) { restore (bench, realState(), true); }
void RestoreLargestAccepted (benchmark::State& bench) { restore (bench, largestAccepted(), true); }
void RefuseManyAttributes (benchmark::State& bench) { restore (bench, manyAttributes(), false); }

// The reading step alone (check, parse, reduce) of a real state.
void ReadRealState (benchmark::State& bench)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto block = realState();
    for (auto _ : bench)
    {
        auto read = xmlin::readStateBlock (block.getData(), block.getSize());
        benchmark::DoNotOptimize (read.document.get());
    }
}

// Saving, which the host does as often as restoring.
void SaveRealState (benchmark::State& bench)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto processor = makeProcessor();
    juce::MemoryBlock block;
    for (auto _ : bench)
    {
        processor->getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
}
} // namespace

BENCHMARK (RestoreRealState)->Unit (benchmark::kMicrosecond);
BENCHMARK (RestoreLargestAccepted)->Unit (benchmark::kMillisecond);
BENCHMARK (RefuseManyAttributes)->Unit (benchmark::kMillisecond);
BENCHMARK (ReadRealState)->Unit (benchmark::kMicrosecond);
BENCHMARK (SaveRealState)->Unit (benchmark::kMicrosecond);
