// Fuzz target for text typed into a host's parameter field: the first byte
// picks the parameter, the rest is the text. Whatever the bytes, the reader
// either refuses them or gives a finite value within 0..1, and it refuses text
// that is not well-formed UTF-8 or longer than the bound.

#include "ParameterLayout.h"
#include "ParameterText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
// The parameter objects as the store holds them, made once from the table.
class Store : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "TypedTextFuzz"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::ScopedJuceInitialiser_GUI framework;
    juce::AudioProcessorValueTreeState apvts { *this, nullptr, "PARAMETERS", params::createLayout() };
};

[[noreturn]] void fail (const char* what, std::size_t index)
{
    std::fprintf (stderr, "[TypedTextFuzz] %s (parameter %zu)\n", what, index);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static Store store;
    const auto& list = store.getParameters();
    const std::size_t index = data[0] % static_cast<std::size_t> (list.size());
    const auto* text = reinterpret_cast<const char*> (data + 1);
    const std::size_t length = size - 1;

    const auto value = params::normalisedValueForTypedText (*list[static_cast<int> (index)], text, length);
    if (! value.has_value())
        return 0;
    if (! std::isfinite (*value) || *value < 0.0f || *value > 1.0f)
        fail ("a value outside 0..1", index);
    if (length > params::kMaxTypedTextBytes || ! params::isWellFormedUtf8 (text, length))
        fail ("accepted text that is malformed or too long", index);
    return 0;
}
