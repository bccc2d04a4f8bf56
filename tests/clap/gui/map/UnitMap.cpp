// editor-unit-map: builds the editor at a given window width on the X display
// in DISPLAY and prints where each knob's and switch's control lies in the
// window, one line each: "<paramId> knob|switch <x> <y> <w> <h> shown|hidden",
// the on-screen keyboard as "keyboard keyboard <x> <y> <w> <h> shown|hidden" and
// the preset line as "presetLine label <x> <y> <w> <h> shown|hidden" and the
// preset bar's buttons as "<name> button <x> <y> <w> <h> shown|hidden"
// (presetPrevious, presetNext, presetFx, presetSettings).
// The window tests click and drag there through the X server.
//
//   editor-unit-map WINDOW_WIDTH

#include "KnobUnit.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "SwitchUnit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
// Visible itself and in every parent up to the window.
bool shownIn (const juce::Component& c, const juce::Component& window)
{
    for (auto* p = &c; p != nullptr && p != &window; p = p->getParentComponent())
        if (! p->isVisible())
            return false;
    return true;
}

void print (const juce::Component& window, const juce::String& id, const char* kind, juce::Component& control)
{
    const auto r = window.getLocalArea (&control, control.getLocalBounds());
    std::printf ("%s %s %d %d %d %d %s\n", id.toRawUTF8(), kind, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
        shownIn (control, window) ? "shown" : "hidden");
}

void walk (const juce::Component& window, juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* knob = dynamic_cast<KnobUnit*> (child))
            print (window, knob->paramId, "knob", knob->slider);
        else if (auto* unit = dynamic_cast<SwitchUnit*> (child))
            print (window, unit->paramId, "switch", unit->switchControl);
        walk (window, *child);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || std::atoi (argv[1]) <= 0)
    {
        std::fprintf (stderr, "usage: editor-unit-map WINDOW_WIDTH\n");
        return 2;
    }
    const int width = std::atoi (argv[1]);
    juce::ScopedJuceInitialiser_GUI framework;
    OndrixAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return 1;
    editor->setSize (width, static_cast<int> (std::lround (width / OndrixAudioProcessorEditor::kAspect)));
    walk (*editor, *editor);
    if (auto* ours = dynamic_cast<OndrixAudioProcessorEditor*> (editor.get()))
    {
        print (*editor, "keyboard", "keyboard", ours->content.keyboard);
        print (*editor, "modWheel", "wheel", ours->content.modWheel);
        auto& bar = ours->content.presetDisplay;
        print (*editor, "presetLine", "label", bar.presetLabel);
        print (*editor, "presetPrevious", "button", bar.prevButton);
        print (*editor, "presetNext", "button", bar.nextButton);
        print (*editor, "presetFx", "button", bar.fxButton);
        print (*editor, "presetSettings", "button", bar.gearButton);
    }
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    return 0;
}
