#pragma once

// Shared set-up of the editor tests: the GUI framework started once per suite,
// a processor whose parameter store the controls under test bind to, and the
// editor the processor creates.

#include "ControlTestSupport.h"
#include "OndrixLookAndFeel.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "PresetDisplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace etest
{
// A parameter of the processor's store; a missing one fails the test by name.
inline juce::RangedAudioParameter& parameterOf (OndrixAudioProcessor& processor, std::string_view id)
{
    auto* p = processor.apvts.getParameter (juce::String (std::string (id)));
    EXPECT_NE (p, nullptr) << id;
    return *p;
}

// A button of that text in c or below it, or null.
inline juce::TextButton* findButton (juce::Component& c, const juce::String& text)
{
    for (auto* child : c.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* inner = findButton (*child, text))
            return inner;
    }
    return nullptr;
}

// Types into the name field of the preset bar's open dialog.
inline void typeIntoDialog (PresetDisplay& bar, const juce::String& text)
{
    auto* dialog = bar.activeDialog.getComponent();
    ASSERT_NE (dialog, nullptr);
    auto* field = dialog->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    field->setText (text);
}

// Presses a button of the preset bar's open dialog and lets the modal callback run.
inline void pressInDialog (PresetDisplay& bar, const juce::String& buttonText)
{
    auto* dialog = bar.activeDialog.getComponent();
    ASSERT_NE (dialog, nullptr) << "no dialog open for " << buttonText;
    auto* button = findButton (*dialog, buttonText);
    ASSERT_NE (button, nullptr) << buttonText;
    button->triggerClick();
    for (int i = 0; i < 4; ++i)
        testing_support::runQueuedMessages();
}

// The GUI framework, started before a suite's first test and ended after its last.
class GuiSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sharedFramework = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { sharedFramework.reset(); }

private:
    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> sharedFramework;
};

// A fresh processor for each test, with a recorder of what its host hears, and
// the look the controls are drawn with.
class ControlFixture : public GuiSuite
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<OndrixAudioProcessor>();
        processor->addListener (&host);
    }

    void TearDown() override
    {
        testing_support::runQueuedMessages();
        processor->removeListener (&host);
        processor.reset();
    }

    juce::RangedAudioParameter& parameter (std::string_view id) { return parameterOf (*processor, id); }

    std::unique_ptr<OndrixAudioProcessor> processor;
    OndrixLookAndFeel lookAndFeel;
    testing_support::HostRecorder host;
};

// A fresh processor and the editor it creates, for each test.
class EditorFixture : public GuiSuite
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<OndrixAudioProcessor>();
        editor.reset (dynamic_cast<OndrixAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        testing_support::runQueuedMessages();
        closeEditor();
        processor.reset();
    }

    // Deletes the editor the way a host closing it does.
    void closeEditor()
    {
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    juce::RangedAudioParameter& parameter (std::string_view id) { return parameterOf (*processor, id); }

    std::unique_ptr<OndrixAudioProcessor> processor;
    std::unique_ptr<OndrixAudioProcessorEditor> editor;
};
} // namespace etest
