// The editor in-process: its one panel at canvas size, the hover walk, and
// the stored scale on resizes.

#include "ControlTestSupport.h"
#include "KnobUnit.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
KnobUnit* findKnob (juce::Component& parent, const juce::String& paramId)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* knob = dynamic_cast<KnobUnit*> (child); knob != nullptr && knob->paramId == paramId)
            return knob;
        if (auto* inner = findKnob (*child, paramId))
            return inner;
    }
    return nullptr;
}

class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        processor = std::make_unique<OndrixAudioProcessor>();
        editor.reset (dynamic_cast<OndrixAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
        juceInit.reset();
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    std::unique_ptr<OndrixAudioProcessor> processor;
    std::unique_ptr<OndrixAudioProcessorEditor> editor;
};
} // namespace

TEST_F (EditorTest, OnePanelAtCanvasSizeScaledToTheWindow)
{
    EXPECT_EQ (editor->getWidth(), 1161);
    EXPECT_EQ (editor->getHeight(), 700);
    EXPECT_EQ (editor->content.getBounds(), juce::Rectangle<int> (0, 0, 1290, 778));
    EXPECT_EQ (editor->content.getParentComponent(), editor.get());
    EXPECT_FLOAT_EQ (editor->content.getTransform().mat00, 1161.0f / 1290.0f);
    EXPECT_FLOAT_EQ (editor->content.getTransform().mat11, 1161.0f / 1290.0f);
    EXPECT_TRUE (editor->isResizable());
    EXPECT_FALSE (processor->apvts.state.hasProperty ("uiScale"));

    // The window's colour shows only beside the panel.
    juce::Image image (juce::Image::RGB, 4, 4, true);
    juce::Graphics g (image);
    editor->paint (g);
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colour (0xff1a1712));
}

TEST_F (EditorTest, ResizingStoresTheScaleWithoutMarkingTheSoundModified)
{
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (editor->isShowing());
    processor->presetManager.isDirty = false;
    editor->setSize (editor->getWidth(), editor->getHeight() + 1); // same width, same scale, but first write
    editor->setSize (editor->getWidth(), editor->getHeight() - 1);
    EXPECT_FALSE (processor->presetManager.isDirty);
    editor->setSize (1000, 603);
    EXPECT_FALSE (processor->presetManager.isDirty);
    EXPECT_DOUBLE_EQ (static_cast<double> (processor->apvts.state.getProperty ("uiScale")), 0.7751938104629517);
    // Saved with the host state.
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const std::string text (static_cast<const char*> (state.getData()), state.getSize());
    EXPECT_NE (text.find ("uiScale=\"0.77519381046295"), std::string::npos) << text.substr (0, 200);
}

// A fresh instance on its starting preset, activated, its editor sized by the
// host before it shows (as a host restoring its window size does) and then
// shown: the user changed nothing, so the preset line carries no mark; nor
// does it once the user resizes the window, which changes no sound.
TEST_F (EditorTest, HostSizingBeforeShowingLeavesTheStartingPresetUnmodified)
{
    ASSERT_EQ (processor->presetManager.currentPresetName, "11 BRASS");
    processor->prepareToPlay (48000.0, 512);
    const auto line = [this] { return editor->content.presetDisplay.presetLabel.getText(); };

    editor->setSize (1290, 778); // scale 1, not the default
    EXPECT_DOUBLE_EQ (static_cast<double> (processor->apvts.state.getProperty ("uiScale")), 1.0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    processor->apvts.copyState(); // writes back any parameter the start moved
    EXPECT_FALSE (processor->presetManager.isDirty);
    EXPECT_EQ (line(), "11 BRASS");

    editor->setSize (1000, 603);
    EXPECT_DOUBLE_EQ (static_cast<double> (processor->apvts.state.getProperty ("uiScale")), 0.7751938104629517);
    EXPECT_FALSE (processor->presetManager.isDirty);
    EXPECT_EQ (line(), "11 BRASS");
    processor->releaseResources();
}

TEST_F (EditorTest, HoverReportsTheNearestUnitsParameter)
{
    // A unit with a control and a caption inside a section box.
    juce::Component section, unit, control, caption, loose;
    unit.getProperties().set ("paramId", "oscAFreq");
    unit.addAndMakeVisible (control);
    unit.addAndMakeVisible (caption);
    section.addAndMakeVisible (unit);
    editor->content.addAndMakeVisible (section);
    editor->content.addAndMakeVisible (loose);

    editor->updateHover (&control);
    EXPECT_EQ (editor->content.getHoveredParameter(), "oscAFreq");
    editor->updateHover (&caption); // the unit's own caption keeps it
    EXPECT_EQ (editor->content.getHoveredParameter(), "oscAFreq");
    editor->updateHover (&section);
    EXPECT_EQ (editor->content.getHoveredParameter(), "");
    editor->updateHover (&unit);
    editor->updateHover (&loose);
    EXPECT_EQ (editor->content.getHoveredParameter(), "");
    editor->updateHover (&unit);
    editor->updateHover (nullptr);
    EXPECT_EQ (editor->content.getHoveredParameter(), "");

    editor->content.removeChildComponent (&section);
    editor->content.removeChildComponent (&loose);
}

// The mouse leaving a knob's control: onto the unit's caption (inside the
// window) the knob stays reported; out of the window nothing is.
TEST_F (EditorTest, LeavingTheWindowFromAKnobEndsItsReadout)
{
    auto* knob = findKnob (editor->content, "cutoff");
    ASSERT_NE (knob, nullptr);
    const auto exitAt = [&] (juce::Point<float> inEditor) {
        const auto pos = knob->slider.getLocalPoint (editor.get(), inEditor);
        editor->mouseExit (testing_support::mouseEvent (knob->slider, pos, {}, pos));
    };
    const auto overCaption = editor->getLocalPoint (&knob->label, knob->label.getLocalBounds().getCentre().toFloat());

    editor->updateHover (&knob->slider);
    ASSERT_EQ (editor->content.getHoveredParameter(), "cutoff");
    exitAt (overCaption);
    EXPECT_EQ (editor->content.getHoveredParameter(), "cutoff");

    for (const auto outside : { juce::Point<float> (-1.0f, 300.0f), juce::Point<float> (500.0f, -1.0f),
             juce::Point<float> (static_cast<float> (editor->getWidth()), 300.0f),
             juce::Point<float> (500.0f, static_cast<float> (editor->getHeight()) + 40.0f) })
    {
        editor->updateHover (&knob->slider);
        exitAt (outside);
        EXPECT_EQ (editor->content.getHoveredParameter(), "") << outside.toString();
    }
}

// Menus open when the host closes the editor close with it, choosing nothing;
// keys meant for them afterwards reach nothing.
TEST_F (EditorTest, ClosingTheEditorClosesItsMenusWithoutChoosing)
{
    struct Case
    {
        const char* what;
        std::function<void (OndrixAudioProcessorEditor&)> open;
    };
    const Case cases[] {
        { "learn menu", [] (OndrixAudioProcessorEditor& e) {
             auto* knob = findKnob (e.content, "cutoff");
             ASSERT_NE (knob, nullptr);
             knob->slider.onRightClick();
         } },
        { "preset menu", [] (OndrixAudioProcessorEditor& e) { e.content.presetDisplay.showPresetMenu(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (editor == nullptr)
            editor.reset (dynamic_cast<OndrixAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        processor->midiLearn.armedParam = -1;
        c.open (*editor);
        const juce::Component::SafePointer<juce::Component> menu (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (menu, nullptr);
        ASSERT_TRUE (menu->isVisible());

        processor->editorBeingDeleted (editor.get());
        editor.reset();
        EXPECT_TRUE (menu == nullptr || ! menu->isVisible()) << "still shown";
        // "MIDI Learn..." in the learn menu.
        for (const int key : { juce::KeyPress::downKey, juce::KeyPress::returnKey })
            if (menu != nullptr)
                menu->keyPressed (juce::KeyPress (key));
        testing_support::runQueuedMessages();
        testing_support::runQueuedMessages();
        EXPECT_EQ (menu, nullptr) << "the menu's window was not deleted";
        EXPECT_EQ (processor->midiLearn.armedParam.load(), -1);
    }
}

// The stored scale comes back from a state block as text: read at its true
// size, so a long exponent neither wraps round nor counts as an ordinary scale.
TEST (EditorScale, StoredScaleAsTextAtAnySize)
{
    using Editor = OndrixAudioProcessorEditor;
    const std::pair<juce::var, double> cases[] {
        { juce::var ("1.5"), 1.5 },
        { juce::var (" 1.25 "), 1.25 },
        { juce::var ("1e4294967297"), Editor::kMaxScale },
        { juce::var ("5e-4294967296"), Editor::kMinScale },
        { juce::var ("15" + juce::String::repeatedString ("0", 1100) + "e-1101"), 1.5 },
        { juce::var ("nan"), static_cast<double> (Editor::kDefaultScale) },
        { juce::var (0.75), 0.75 },
    };
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ (Editor::startScale (stored, {}), expected) << stored.toString().substring (0, 24);
}
