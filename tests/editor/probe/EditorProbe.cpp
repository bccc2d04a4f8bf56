// editor-probe: opens the editor in a real window on its own virtual screen of
// a given size and reports what the window did, one "key value" line each.
// The window tests run it once per screen size (one X server per process).
//
//   editor-probe SCREEN_W SCREEN_H STORED_SCALE|none [RESIZE_WIDTH]

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "XvfbServer.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
// Counts property changes of the state tree's root.
struct RootListener : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
    {
        if (id.toString() == "uiScale")
            ++changes;
    }
    int changes = 0;
};

void printScale (const char* key, const juce::ValueTree& state)
{
    if (! state.hasProperty ("uiScale"))
        std::printf ("%s absent\n", key);
    else
        std::printf ("%s %.17g\n", key, static_cast<double> (state.getProperty ("uiScale")));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: editor-probe SCREEN_W SCREEN_H STORED_SCALE|none [RESIZE_WIDTH]\n");
        return 2;
    }
    const int screenW = std::atoi (argv[1]);
    const int screenH = std::atoi (argv[2]);
    const juce::String stored (argv[3]);
    const int resizeWidth = argc > 4 ? std::atoi (argv[4]) : 0;

    XvfbServer server (screenW, screenH);
    if (! server.running())
    {
        std::fprintf (stderr, "[EditorProbe] Xvfb could not be started\n");
        return 1;
    }

    int rc = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        OndrixAudioProcessor processor;
        if (stored != "none")
            processor.apvts.state.setProperty ("uiScale", stored.getDoubleValue(), nullptr);

        if (const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            std::printf ("userArea %d %d\n", main->userArea.getWidth(), main->userArea.getHeight());

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto* ours = dynamic_cast<OndrixAudioProcessorEditor*> (editor.get());
        if (ours == nullptr)
            return 1;
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
        editor->setVisible (true);
        std::printf ("size %d %d\n", editor->getWidth(), editor->getHeight());
        std::printf ("children %d\n", ours->getNumChildComponents());
        std::printf ("contentBounds %s\n", ours->content.getBounds().toString().toRawUTF8());
        printScale ("scaleAfterOpen", processor.apvts.state);

        // What the constrainer makes of a proposed 2000 x 1206 window.
        juce::Rectangle<int> proposed (editor->getX(), editor->getY(), 2000, 1206);
        editor->getConstrainer()->checkBounds (proposed, editor->getBounds(), {}, false, false, true, true);
        std::printf ("fit2000 %d %d\n", proposed.getWidth(), proposed.getHeight());

        RootListener listener;
        processor.apvts.state.addListener (&listener);
        if (resizeWidth > 0)
        {
            editor->setSize (resizeWidth, static_cast<int> (std::lround (resizeWidth / OndrixAudioProcessorEditor::kAspect)));
            printScale ("scaleAfterResize", processor.apvts.state);
            std::printf ("transformScale %.9g\n", static_cast<double> (ours->content.getTransform().mat00));
            // The same size again stores the same scale: nobody is told.
            editor->setSize (resizeWidth + 1, editor->getHeight());
            editor->setSize (resizeWidth, editor->getHeight());
            const int before = listener.changes;
            editor->setSize (resizeWidth, editor->getHeight() + 1);
            std::printf ("notifiedBySameScale %d\n", listener.changes - before);
        }
        processor.apvts.state.removeListener (&listener);

        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
    std::fflush (stdout);
    return rc;
}
