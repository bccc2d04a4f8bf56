#include "MidiLearnMenu.h"

#include "EditorMenus.h"

namespace midimenu
{
Contents build (const MidiLearn& midiLearn, const juce::String& paramId)
{
    const int index = midiLearn.parameterIndex (paramId);

    int lowestController = -1;
    if (index != -1)
        for (int cc = 0; cc < MidiLearn::kNumControllers; ++cc)
            if (midiLearn.ccMap[static_cast<size_t> (cc)].load() == index)
            {
                lowestController = cc;
                break;
            }

    // A learn armed for this very parameter is what the menu can cancel.
    const int armed = midiLearn.armedParam.load();
    const bool wasArmed = armed >= 0 && armed == index;

    int bound = 0;
    for (const auto& entry : midiLearn.ccMap)
        if (entry.load() >= 0)
            ++bound;

    Contents contents;
    contents.wasArmed = wasArmed;
    auto& menu = contents.menu;
    if (wasArmed)
        menu.addItem (learnItem, "Cancel MIDI Learn");
    else
        menu.addItem (learnItem, lowestController == -1 ? "MIDI Learn..." : "Re-learn MIDI CC...");

    if (lowestController == -1)
        menu.addItem (forgetItem, "Not assigned", false);
    else
        menu.addItem (forgetItem, "Forget CC " + juce::String (lowestController));

    menu.addSeparator();
    menu.addItem (clearAllItem, "Clear All Mappings (" + juce::String (bound) + ")", bound != 0);
    return contents;
}

void handleResult (MidiLearn& midiLearn, const juce::String& paramId, bool wasArmed, int result)
{
    switch (result)
    {
        case learnItem:
            midiLearn.arm (wasArmed ? juce::String() : paramId);
            break;
        case forgetItem:
            midiLearn.forgetParameter (paramId);
            break;
        case clearAllItem:
            midiLearn.clearAll();
            break;
        default:
            break;
    }
}
} // namespace midimenu

void showMidiLearnMenu (MidiLearn* midiLearn, const juce::String& paramId, juce::Component* target,
    juce::LookAndFeel& lnf)
{
    if (midiLearn == nullptr || paramId.isEmpty() || target == nullptr)
        return;

    auto contents = midimenu::build (*midiLearn, paramId);
    contents.menu.setLookAndFeel (&lnf);
    // The processor, and with it the MIDI-learn object, outlives the editor
    // and every unit in it: the result is handed over only while the unit
    // exists (a menu whose unit has gone chooses nothing).
    editormenus::show (contents.menu, *target,
        [midiLearn, id = paramId, wasArmed = contents.wasArmed] (int result) {
            midimenu::handleResult (*midiLearn, id, wasArmed, result);
        });
}
