/*
 * Builds the processor's parameter objects from the parameter table. createLayout walks
 * kParameters in order and turns each entry into one object through makeParameter. makeParameter
 * picks a bool, choice or float by the entry's kind. Floats get the table's range, and
 * textFunctionsFor supplies their text pair when the entry's text kind is not standard.
 */
#include "ParameterLayout.h"

#include "ParameterText.h"

#include <memory>
#include <vector>

namespace params
{
namespace
{
struct TextFunctions
{
    juce::String (*toText) (float, int);
    float (*fromText) (const juce::String&);
};

// Text::standard gives null functions, which makeParameter takes as keeping the framework's
// value-to-text.
TextFunctions textFunctionsFor (Text text)
{
    switch (text)
    {
        case Text::semis: return { semisText, semisValue };
        case Text::pct: return { pctText, pctValue };
        case Text::lfoHz: return { lfoHzText, lfoHzValue };
        case Text::ensRate: return { ensRateText, ensRateValue };
        case Text::ensDepth: return { ensDepthText, ensDepthValue };
        case Text::standard: break;
    }
    return { nullptr, nullptr };
}

// A string_view need not end in a null, so its length is passed explicitly.
juce::String toString (std::string_view text)
{
    return juce::String (text.data(), text.size());
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterInfo& p)
{
    // No version number: the identity the host sees is the hash of the ID alone.
    const juce::ParameterID id { toString (p.id) };
    const auto name = toString (p.name);

    switch (p.kind)
    {
        case Kind::switchParam:
            // Any default of 0.5 or more makes the switch start on.
            return std::make_unique<juce::AudioParameterBool> (
                id, name, p.defaultValue >= 0.5f, juce::AudioParameterBoolAttributes().withValueFromStringFunction (switchValue));

        case Kind::choiceParam:
            // The cast truncates the default: 1.9 selects entry 1.
            return std::make_unique<juce::AudioParameterChoice> (id, name,
                juce::StringArray (p.choices.texts, p.choices.size),
                static_cast<int> (p.defaultValue));

        case Kind::floatParam:
            break;
    }

    // Every float reads typed text with our own number reader; the standard
    // ones keep the framework's value-to-text.
    auto attributes = juce::AudioParameterFloatAttributes().withValueFromStringFunction (plainValue);
    // When the kind has its own pair, the value-from-text set here replaces plainValue.
    if (const auto functions = textFunctionsFor (p.text); functions.toText != nullptr)
        attributes = attributes.withStringFromValueFunction (functions.toText)
                         .withValueFromStringFunction (functions.fromText);

    return std::make_unique<juce::AudioParameterFloat> (id, name,
        juce::NormalisableRange<float> (p.start, p.end, p.step, p.skew),
        p.defaultValue, attributes);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;
    list.reserve (kParameters.size());
    for (const auto& p : kParameters)
        list.push_back (makeParameter (p));
    return juce::AudioProcessorValueTreeState::ParameterLayout (list.begin(), list.end());
}
} // namespace params
