#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Value-to-text and text-to-value pairs of the float parameters that do not use
// the framework's standard text. Value-to-text takes the raw value (in the
// parameter's own units) and ignores the maximum length; text-to-value reads
// the leading number of the text (0 when there is none) and returns a raw
// value, which the framework then clamps to the range and snaps to the step.
// The editor's readouts use the same functions, so host and editor agree.
namespace params
{
// The value-from-text function of float parameters shown in the framework's
// standard text: the leading number, read at any length.
float plainValue (const juce::String& text);

// A switch's text: "on", "yes", "true" / "off", "no", "false" in any case, else
// on when the text starts with a whole number that is not zero.
bool switchValue (const juce::String& text);

// Semitones: "+12.00", "+0.00", "-0.25". A leading "+" is accepted when reading.
juce::String semisText (float value, int maximumLength);
float semisValue (const juce::String& text);

// Unit-range knobs shown as 0.00 .. 100.00, without a percent sign.
juce::String pctText (float value, int maximumLength);
float pctValue (const juce::String& text);

// LFO rate knob 0 .. 1 shown as its free-running rate 0.04783 x 588.28^v Hz.
juce::String lfoHzText (float value, int maximumLength);
float lfoHzValue (const juce::String& text);

// Ensemble rate, raw 10 .. 120 shown as 0.10 Hz .. 1.20 Hz.
juce::String ensRateText (float value, int maximumLength);
float ensRateValue (const juce::String& text);

// Ensemble depth, raw 0 .. 2400 shown as 0.00 ms .. 2.40 ms.
juce::String ensDepthText (float value, int maximumLength);
float ensDepthValue (const juce::String& text);

// What text typed for a parameter sets it to, normalised 0..1, or nothing when
// the text names no value of it: a choice takes only one of its entries' exact
// texts; a number that is not finite ("nan", "inf") is refused. Otherwise the
// parameter's own text-to-value function decides (text without a number reads
// as 0, a number outside the range is clamped to it).
std::optional<float> normalisedValueForText (const juce::AudioProcessorParameter& parameter, const juce::String& text);

// Typed text longer than this is no parameter value.
inline constexpr std::size_t kMaxTypedTextBytes = 1024;

// Well-formed UTF-8 only: no stray continuation bytes, no sequence cut short,
// no overlong forms, no surrogates, nothing above U+10FFFF.
bool isWellFormedUtf8 (const char* bytes, std::size_t length) noexcept;

// Text typed in a host as bytes: refused when longer than kMaxTypedTextBytes or
// not well-formed UTF-8 (the framework's text readers assume well-formed text),
// otherwise read as normalisedValueForText reads it.
std::optional<float> normalisedValueForTypedText (const juce::AudioProcessorParameter& parameter, const char* bytes,
    std::size_t length);
} // namespace params
