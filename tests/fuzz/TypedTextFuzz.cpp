// Fuzz target for text typed into a host's parameter field: the first byte
// picks the parameter, the rest is the text. Whatever the bytes, the reader
// either refuses them or gives a finite value within 0..1, and it refuses text
// that is not well-formed UTF-8 or longer than the bound.

#include "FuzzSupport.h"
#include "MinimalProcessor.h"
#include "ParameterLayout.h"
#include "ParameterText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    fuzzsupport::initialise();
    // The parameter objects as the store holds them, made once from the table
    // and never torn down (see FuzzSupport.h).
    static auto& processor = *new testing_support::MinimalProcessor();
    static auto& apvts = *new juce::AudioProcessorValueTreeState (processor, nullptr, "PARAMETERS", params::createLayout());
    (void)apvts;
    const auto& list = processor.getParameters();
    const std::size_t index = data[0] % static_cast<std::size_t> (list.size());
    const auto* text = reinterpret_cast<const char*> (data + 1);
    const std::size_t length = size - 1;

    const auto value = params::normalisedValueForTypedText (*list[static_cast<int> (index)], text, length);
    if (! value.has_value())
        return 0;
    if (! std::isfinite (*value) || *value < 0.0f || *value > 1.0f)
        fuzzsupport::fail ("TypedTextFuzz", "a value outside 0..1", "(parameter " + juce::String (index) + ")");
    if (length > params::kMaxTypedTextBytes || ! params::isWellFormedUtf8 (text, length))
        fuzzsupport::fail ("TypedTextFuzz", "accepted text that is malformed or too long",
            "(parameter " + juce::String (index) + ")");
    return 0;
}
