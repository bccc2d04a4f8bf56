#include "ParameterText.h"

#include "NumberText.h"
#include "Utf8Text.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace params
{
namespace
{
constexpr double kLfoMinHz = 0.04783;             // rate at knob 0
constexpr double kLfoMaxHz = 28.1374324;          // 0.04783 x 588.28, rate at knob 1
constexpr double kLfoLogSpan = 6.377203025032113; // ln 588.28

// Fixed notation, two decimals. Adding +0 turns a negative zero into a
// positive one, so zero never shows as "-0.00" (or "+-0.00").
juce::String twoDecimals (double value)
{
    return juce::String (value + 0.0, 2, false);
}

// The text's leading decimal number (white space skipped, optional sign,
// stops at the first character that cannot continue the number), narrowed
// to float. "nan" is treated as no number at all: a NaN would pass every
// clamp below and end up as a parameter value.
float readNumber (const juce::String& text)
{
    const auto value = static_cast<float> (numtext::leadingNumber (text.toRawUTF8()));
    return std::isnan (value) ? 0.0f : value;
}
} // namespace

float plainValue (const juce::String& text)
{
    return readNumber (text);
}

bool switchValue (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    for (const char* word : { "on", "yes", "true" })
        if (lower == word)
            return true;
    for (const char* word : { "off", "no", "false" })
        if (lower == word)
            return false;

    // A leading whole number (blanks, an optional minus, digits) is on when it
    // is not zero, however many digits it has.
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '-')
        ++p;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (*p != '0')
            return true;
    return false;
}

juce::String semisText (float value, int /*maximumLength*/)
{
    return (value < 0.0f ? juce::String() : juce::String ("+")) + twoDecimals (value);
}

float semisValue (const juce::String& text)
{
    return readNumber (text);
}

juce::String pctText (float value, int /*maximumLength*/)
{
    float x = std::min (value, 1.0f) * 100.0f;
    if (value < 0.0f)
        x = 0.0f;
    return twoDecimals (x);
}

float pctValue (const juce::String& text)
{
    const float x = readNumber (text) / 100.0f;
    return x < 0.0f ? 0.0f : std::min (x, 1.0f);
}

juce::String lfoHzText (float value, int /*maximumLength*/)
{
    const double e = std::min (value, 1.0f);
    const double rate = value < 0.0f ? kLfoMinHz : kLfoMinHz * std::pow (588.28, e);
    return twoDecimals (rate) + " Hz";
}

float lfoHzValue (const juce::String& text)
{
    const double f = readNumber (text);
    if (f < kLfoMinHz)
        return 0.0f;
    const double n = std::log (std::min (f, kLfoMaxHz) / kLfoMinHz) / kLfoLogSpan;
    return static_cast<float> (std::clamp (n, 0.0, 1.0));
}

juce::String ensRateText (float value, int /*maximumLength*/)
{
    return twoDecimals (value / 100.0f) + " Hz";
}

float ensRateValue (const juce::String& text)
{
    return readNumber (text) * 100.0f;
}

juce::String ensDepthText (float value, int /*maximumLength*/)
{
    return twoDecimals (value / 1000.0f) + " ms";
}

float ensDepthValue (const juce::String& text)
{
    return readNumber (text) * 1000.0f;
}

std::optional<float> normalisedValueForText (const juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        // Exactly an entry's text: no case folding, no trimming, no leading number.
        const int index = choice->choices.indexOf (text);
        if (index < 0)
            return std::nullopt;
        return choice->convertTo0to1 (static_cast<float> (index));
    }

    if (dynamic_cast<const juce::AudioParameterFloat*> (&parameter) != nullptr)
        if (! std::isfinite (numtext::leadingNumber (text.toRawUTF8())))
            return std::nullopt;

    const float value = parameter.getValueForText (text);
    if (! std::isfinite (value))
        return std::nullopt;
    return std::clamp (value, 0.0f, 1.0f);
}

bool isWellFormedUtf8 (const char* bytes, std::size_t length) noexcept
{
    return utf8text::isWellFormed (std::string_view (bytes, length));
}

std::optional<float> normalisedValueForTypedText (const juce::AudioProcessorParameter& parameter, const char* bytes,
    std::size_t length)
{
    if (bytes == nullptr || length > kMaxTypedTextBytes || ! isWellFormedUtf8 (bytes, length))
        return std::nullopt;
    return normalisedValueForText (parameter, juce::String::fromUTF8 (bytes, static_cast<int> (length)));
}
} // namespace params
