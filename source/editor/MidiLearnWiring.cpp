/*
 * Hands the MIDI-learn object to every knob and switch unit in a component tree, and builds the
 * status-line banner from the armed position.
 */
#include "MidiLearnWiring.h"

#include "KnobUnit.h"
#include "SwitchUnit.h"

namespace learnwiring
{
void connectUnits (juce::Component& root, MidiLearn* midiLearn)
{
    for (auto* child : root.getChildren())
    {
        if (auto* knob = dynamic_cast<KnobUnit*> (child))
            knob->setMidiLearn (midiLearn);
        else if (auto* unit = dynamic_cast<SwitchUnit*> (child))
            unit->setMidiLearn (midiLearn);
        // Recurses into every child, units included, so units nested inside other units are
        // reached too.
        connectUnits (*child, midiLearn);
    }
}

juce::String bannerText (const MidiLearn& midiLearn)
{
    // The audio thread may change the armed position at any time: one read.
    const int armed = midiLearn.armedParam.load();
    // A negative position means nothing is armed, and the banner is then empty.
    if (armed < 0)
        return {};

    constexpr int kMaxNameLength = 32;
    const auto id = midiLearn.parameterId (armed);
    juce::String name = id;
    // When no parameter has this ID, the banner falls back to the raw ID string.
    if (const auto* parameter = midiLearn.apvts.getParameter (id))
        name = parameter->getName (kMaxNameLength);
    return "MIDI Learn: " + name + " - move a control";
}

std::function<void()> makeBannerCallback (const MidiLearn& midiLearn, std::function<void (const juce::String&)> show)
{
    // Holds midiLearn by reference, so the object must outlive the callback; an empty show makes
    // the callback do nothing.
    return [&midiLearn, show = std::move (show)] {
        if (show)
            show (bannerText (midiLearn));
    };
}
} // namespace learnwiring
