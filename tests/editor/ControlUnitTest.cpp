// Knob and switch units on the processor's own parameter store: both
// directions of the binding, the gestures a host records, drags, snapping,
// the switch's positions and images, and popup clicks that never move a control.

#include "EditorFixtures.h"
#include "KnobUnit.h"
#include "PluginProcessor.h"
#include "SwitchUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

using namespace testing_support;

namespace
{
// Tests run against the base fixture's processor, look-and-feel and `host` recorder; `host` keeps
// the begin, end and change calls the processor reports, by parameter index.
class ControlUnitTest : public etest::ControlFixture
{
protected:
    void TearDown() override
    {
        // Closes any menu a test left open, for example after an expectation failed between
        // opening and dismissing it, so it cannot carry into the next test.
        juce::PopupMenu::dismissAllActiveMenus();
        etest::ControlFixture::TearDown();
    }

    // Sets a parameter as the host or the audio thread would: from another thread.
    void setFromOtherThread (const char* id, float normalised)
    {
        auto& p = parameter (id);
        // join() returns only after the write, so the parameter holds the new value as soon as
        // this returns, while anything the unit defers to the message thread waits for
        // runQueuedMessages().
        std::thread ([&p, normalised] { p.setValueNotifyingHost (normalised); }).join();
    }
};

// Passes -1 for `offIndex` or `extraValue` where a case has none, and sizes the unit to its own
// cell so the lever gets its laid-out 78 x 37 bounds.
std::unique_ptr<SwitchUnit> makeSwitch (OndrixAudioProcessor& processor, OndrixLookAndFeel& lnf, const char* id,
    int positions, bool invert, int offIndex, int extraValue,
    const juce::String& subLabel = {}, const juce::StringArray& positionLabels = {})
{
    auto unit = std::make_unique<SwitchUnit> (processor.apvts, id, "CAPTION", lnf, positions, invert, subLabel,
        positionLabels, offIndex, extraValue);
    // A component starts with empty bounds, so without this the lever would have no height, and
    // every y given to positionAt or to a mouse event would miss its segments.
    unit->setBounds (0, 0, unit->cellWidth(), unit->cellHeight());
    return unit;
}
} // namespace

//==============================================================================
TEST_F (ControlUnitTest, KnobDragSetsTheParameterInsideOneGesture)
{
    KnobUnit knob (processor->apvts, "oscAFreq", "FREQ", lookAndFeel);
    knob.setBounds (0, 0, KnobUnit::kCellWidth, KnobUnit::kCellHeight);
    // The cell is split vertically: the slider takes the top and the label the bottom 15-pixel
    // strip, both at full width.
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 0, 78, 73));
    EXPECT_EQ (knob.label.getBounds(), juce::Rectangle<int> (0, 73, 78, 15));
    EXPECT_EQ (knob.getProperties()["paramId"].toString(), "oscAFreq");

    auto& p = parameter ("oscAFreq");
    const int index = p.getParameterIndex();
    const float start = p.getValue();
    // Discards whatever building the knob reported, so only the drag's calls remain.
    host.clear();

    // Up by 50 pixels: a fifth of the framework's 250-pixel full drag.
    dragComponent (knob.slider, { 39.0f, 40.0f }, { 39.0f, -10.0f });
    // Holds only while `start` is at most 0.8, because the normalised value cannot rise above 1.
    EXPECT_NEAR (p.getValue(), start + 0.2f, 1.0e-4f);
    EXPECT_NEAR (knob.slider.getValue(), p.convertFrom0to1 (p.getValue()), 1.0e-4);
    // One begin and one end for the whole drag: the intermediate mouse moves do not each open a
    // gesture.
    EXPECT_EQ (host.begins, std::vector<int> { index });
    EXPECT_EQ (host.ends, std::vector<int> { index });
    ASSERT_FALSE (host.changes.empty());
    EXPECT_EQ (host.changes.back().first, index);
}

TEST_F (ControlUnitTest, KnobFollowsChangesFromOtherThreadsOnlyThroughTheMessageThread)
{
    KnobUnit knob (processor->apvts, "oscAFreq", "FREQ", lookAndFeel);
    auto& p = parameter ("oscAFreq");
    const double before = knob.slider.getValue();

    setFromOtherThread ("oscAFreq", 0.75f);
    EXPECT_EQ (knob.slider.getValue(), before); // nothing touched the slider off the message thread
    runQueuedMessages();
    // After the queue runs, the slider holds the value in the parameter's own units, not the
    // normalised 0.75.
    EXPECT_NEAR (knob.slider.getValue(), p.convertFrom0to1 (0.75f), 1.0e-4);
}

TEST_F (ControlUnitTest, SnapAppliesToDragsOnly)
{
    KnobUnit knob (processor->apvts, "oscAFreq", "FREQ", lookAndFeel);
    knob.setBounds (0, 0, KnobUnit::kCellWidth, KnobUnit::kCellHeight);
    int snapCalls = 0;
    // Rounds to the nearest multiple of 12: 5.76 / 12 = 0.48 rounds to 0 and 19.2 / 12 = 1.6
    // rounds to 2, giving 24. The counter lets the test show later that automation never calls it.
    knob.slider.snapFunction = [&snapCalls] (double semitones) {
        ++snapCalls;
        return 12.0 * std::round (semitones / 12.0);
    };
    auto& p = parameter ("oscAFreq");

    // 30 pixels up from 0 semitones is +5.76 semitones: snapped to 0; 100 up is +19.2: snapped to 24.
    dragComponent (knob.slider, { 39.0f, 40.0f }, { 39.0f, 10.0f });
    EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), 0.0f, 1.0e-4f);
    // This drag also starts from 0 semitones, because the first one snapped back there, so 100
    // pixels lands on +19.2 before snapping.
    dragComponent (knob.slider, { 39.0f, 40.0f }, { 39.0f, -60.0f });
    EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), 24.0f, 1.0e-4f);
    EXPECT_GT (snapCalls, 0);

    // Automation keeps its exact value.
    const int callsBefore = snapCalls;
    setFromOtherThread ("oscAFreq", p.convertTo0to1 (7.5f));
    runQueuedMessages();
    EXPECT_NEAR (knob.slider.getValue(), 7.5, 1.0e-4);
    EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), 7.5f, 1.0e-4f);
    // The unchanged count shows that the snap function is applied only to mouse drags, not to
    // values pushed from the parameter.
    EXPECT_EQ (snapCalls, callsBefore);
}

TEST_F (ControlUnitTest, KnobPopupClickOpensTheMenuAndNeverMovesTheKnob)
{
    KnobUnit knob (processor->apvts, "oscAFreq", "FREQ", lookAndFeel);
    knob.setBounds (0, 0, KnobUnit::kCellWidth, KnobUnit::kCellHeight);
    auto& p = parameter ("oscAFreq");
    const float start = p.getValue();

    // A plain drag first leaves the slider's own drag state behind.
    dragComponent (knob.slider, { 39.0f, 40.0f }, { 39.0f, 40.0f });
    const float afterClick = p.getValue();
    host.clear();

    // Both a right-button press and a control-click count as popup clicks; each pass repeats the
    // same checks with one of them.
    for (const auto& mods : { kRightButton, kCtrlClick })
    {
        // Before the MIDI-learn object is given: no menu, no movement.
        dragComponent (knob.slider, { 39.0f, 40.0f }, { 39.0f, -60.0f }, mods);
        // dismissAllActiveMenus() returns true only when it closed a menu, so false here means the
        // click opened none.
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

        knob.setMidiLearn (&processor->midiLearn);
        dragComponent (knob.slider, { 39.0f, 40.0f }, { 39.0f, -60.0f }, mods);
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        // Handles whatever the dismissal posted while the MIDI-learn object is still attached.
        runQueuedMessages();
        // Detached again so the next modifier starts from the no-menu case.
        knob.setMidiLearn (nullptr);

        EXPECT_EQ (p.getValue(), afterClick);
        EXPECT_TRUE (host.begins.empty());
        EXPECT_TRUE (host.changes.empty());
    }
    EXPECT_EQ (afterClick, start);
    EXPECT_EQ (processor->midiLearn.armedParam.load(), -1); // dismissed: nothing chosen
}

TEST_F (ControlUnitTest, UnitShorterThanTheLabelStripIsAllLabel)
{
    KnobUnit knob (processor->apvts, "oscAFreq", "FREQ", lookAndFeel);
    knob.setBounds (0, 0, 78, 10);
    EXPECT_EQ (knob.label.getBounds(), juce::Rectangle<int> (0, 0, 78, 10));
    // Ten pixels is less than the 15-pixel strip, so the label takes the whole unit and the slider
    // is left with zero height rather than a negative one.
    EXPECT_EQ (knob.slider.getHeight(), 0);
}

//==============================================================================
namespace
{
enum class Img
{
    up,
    mid,
    down,
    upOn,
    midOn,
    downOn
};

// juce::Image's == compares whether two images share the same pixel data, so the tests check that
// the lever shows exactly one of its own image members.
const juce::Image& imageOf (const OndrixSwitch& s, Img which)
{
    switch (which)
    {
        case Img::up: return s.upImage;
        case Img::mid: return s.midImage;
        case Img::down: return s.downImage;
        case Img::upOn: return s.upOnImage;
        case Img::midOn: return s.midOnImage;
        case Img::downOn: return s.downOnImage;
    }
    // Reached only for a value outside the enum; it gives the function a return on every path.
    return s.upImage;
}

struct SwitchAction
{
    bool drag; // false: a click
    int y;     // in the lever's coordinates
    float expectedValue;
    Img expectedImage;
    // With -1 the action must also leave the value unchanged and report no gesture; `expectedNew`
    // is then not checked.
    int expectedOld; // -1: onPositionChanged must not be called
    int expectedNew;
};

struct SwitchCase
{
    const char* name;
    const char* paramId;
    int positions;
    bool invert;
    int offIndex;
    int extraValue;
    float startValue;
    Img startImage;
    std::vector<SwitchAction> actions;
};
} // namespace

TEST_F (ControlUnitTest, SwitchExamples)
{
    // The lever of a plain unit is 78 x 37: three segments of 12 pixels.
    const std::vector<SwitchCase> cases {
        { "two positions, inverted, off at 0", "arpOn", 2, true, 0, -1, 0.0f, Img::down,
            { { false, 30, 1.0f, Img::upOn, 0, 1 },
                { false, 30, 0.0f, Img::down, 1, 0 },
                { false, 2, 1.0f, Img::upOn, 0, 1 },      // toggles wherever the press lands
                { true, 30, 1.0f, Img::upOn, -1, 0 } } }, // a drag does nothing on two positions
        { "two positions, off at 1", "arpOn", 2, false, 1, -1, 0.0f, Img::upOn,
            { { false, 2, 1.0f, Img::down, 0, 1 }, { false, 30, 0.0f, Img::upOn, 1, 0 } } },
        { "three positions with an extra value", "mmToOscAFreq", 3, false, 1, 3, 1.0f / 3.0f, Img::mid,
            { { false, 0, 0.0f, Img::upOn, 1, 0 },
                { false, 0, 0.0f, Img::upOn, -1, 0 }, // already there: nothing written
                { false, 36, 2.0f / 3.0f, Img::downOn, 0, 2 },
                { false, 12, 1.0f / 3.0f, Img::mid, 2, 1 },
                { false, 12, 1.0f, Img::midOn, 1, 3 }, // middle again: the extra value
                { false, 12, 1.0f / 3.0f, Img::mid, 3, 1 },
                { false, 12, 1.0f, Img::midOn, 1, 3 },
                { true, 20, 1.0f / 3.0f, Img::mid, 3, 1 }, // dragging onto the middle never picks the extra value
                { true, 20, 1.0f / 3.0f, Img::mid, -1, 0 },
                { true, -20, 0.0f, Img::upOn, 1, 0 } } }, // above the lever: position 0
        { "three positions, always lit", "syncMode", 3, false, -1, -1, 1.0f, Img::downOn,
            { { false, 12, 0.5f, Img::midOn, 2, 1 }, { true, 36, 1.0f, Img::downOn, 1, 2 }, { false, 0, 0.0f, Img::upOn, 2, 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& p = parameter (c.paramId);
        // Written before the unit is built, so the lever's starting image comes from this value;
        // the host calls it causes are cleared before each action.
        p.setValueNotifyingHost (c.startValue);
        auto unit = makeSwitch (*processor, lookAndFeel, c.paramId, c.positions, c.invert, c.offIndex, c.extraValue);
        auto& lever = unit->switchControl;
        ASSERT_EQ (lever.getBounds(), juce::Rectangle<int> (0, 0, 78, 37));
        EXPECT_TRUE (lever.currentImage() == imageOf (lever, c.startImage));

        std::vector<std::pair<int, int>> calls;
        // The callback receives choice indices, not lever positions, which is why the extra value
        // appears as 3.
        lever.onPositionChanged = [&calls] (int oldIndex, int newIndex) { calls.push_back ({ oldIndex, newIndex }); };

        for (size_t i = 0; i < c.actions.size(); ++i)
        {
            const auto& a = c.actions[i];
            SCOPED_TRACE ("action " + std::to_string (i));
            calls.clear();
            host.clear();
            // Only y decides the target position; x stays at the lever's horizontal centre.
            const juce::Point<float> at (39.0f, static_cast<float> (a.y));
            if (a.drag)
                lever.mouseDrag (mouseEvent (lever, at, kLeftButton, { 39.0f, 0.0f }, true));
            else
                lever.mouseDown (mouseEvent (lever, at, kLeftButton, at));

            EXPECT_NEAR (p.getValue(), a.expectedValue, 1.0e-6f);
            EXPECT_TRUE (lever.currentImage() == imageOf (lever, a.expectedImage));
            if (a.expectedOld < 0)
            {
                EXPECT_TRUE (calls.empty());
                EXPECT_TRUE (host.begins.empty());
                EXPECT_TRUE (host.changes.empty());
            }
            else
            {
                // Exactly one callback and one host gesture for each action that writes a value.
                EXPECT_EQ (calls, (std::vector<std::pair<int, int>> { { a.expectedOld, a.expectedNew } }));
                EXPECT_EQ (host.begins, std::vector<int> { p.getParameterIndex() });
                EXPECT_EQ (host.ends, std::vector<int> { p.getParameterIndex() });
            }
        }
    }
}

TEST_F (ControlUnitTest, SwitchPositionFromTheLeverHeight)
{
    auto unit = makeSwitch (*processor, lookAndFeel, "syncMode", 3, false, -1, -1);
    const auto& lever = unit->switchControl;
    ASSERT_EQ (lever.getHeight(), 37);
    // With 12-pixel segments, y 0 to 11 is position 0 and 12 is position 1. A y above the lever
    // gives 0 and one far below gives 2.
    EXPECT_EQ (lever.positionAt (36), 2);
    EXPECT_EQ (lever.positionAt (12), 1);
    EXPECT_EQ (lever.positionAt (11), 0);
    EXPECT_EQ (lever.positionAt (-20), 0);
    EXPECT_EQ (lever.positionAt (500), 2);
}

TEST_F (ControlUnitTest, SwitchFollowsItsParameterFromAnyThread)
{
    auto unit = makeSwitch (*processor, lookAndFeel, "syncMode", 3, false, -1, -1);
    setFromOtherThread ("syncMode", 0.0f);
    runQueuedMessages();
    EXPECT_TRUE (unit->switchControl.currentImage() == unit->switchControl.upOnImage);
    processor->apvts.getParameterAsValue ("syncMode") = 1; // as a preset writes it: raw choice index
    // Checked without running the queue: a write made on the message thread updates the image at
    // once.
    EXPECT_TRUE (unit->switchControl.currentImage() == unit->switchControl.midOnImage);

    // A change arriving just before the switch goes repaints nothing afterwards.
    setFromOtherThread ("syncMode", 1.0f);
    unit.reset();
    // The update queued just before reset() is delivered after the switch is gone. The test passes
    // if handling it does not touch the destroyed unit.
    runQueuedMessages();
}

TEST_F (ControlUnitTest, SwitchPopupClickOpensTheMenuOnlyOnceWiredAndNeverMoves)
{
    auto unit = makeSwitch (*processor, lookAndFeel, "arpOn", 2, true, 0, -1);
    auto& lever = unit->switchControl;
    auto& p = parameter ("arpOn");
    host.clear();

    for (const auto& mods : { kRightButton, kCtrlClick })
    {
        // The popup click is tried on the lever and on the unit around it, since a press may land
        // on either.
        for (auto* target : { static_cast<juce::Component*> (&lever), static_cast<juce::Component*> (unit.get()) })
        {
            unit->setMidiLearn (nullptr);
            target->mouseDown (mouseEvent (*target, { 10.0f, 10.0f }, mods, { 10.0f, 10.0f }));
            // A popup-button drag to the lower segment must not move the lever, even with no menu
            // attached.
            lever.mouseDrag (mouseEvent (lever, { 10.0f, 30.0f }, mods, { 10.0f, 10.0f }, true));
            EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

            unit->setMidiLearn (&processor->midiLearn);
            target->mouseDown (mouseEvent (*target, { 10.0f, 10.0f }, mods, { 10.0f, 10.0f }));
            EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
            runQueuedMessages();
        }
    }
    // The parameter starts at 0 and no popup click or drag changed it.
    EXPECT_EQ (p.getValue(), 0.0f);
    EXPECT_TRUE (host.begins.empty());
    EXPECT_TRUE (host.changes.empty());
}

TEST_F (ControlUnitTest, SwitchUnitLabelsAndCells)
{
    auto plain = makeSwitch (*processor, lookAndFeel, "arpOn", 2, false, 0, -1);
    EXPECT_EQ (plain->cellWidth(), 78);
    EXPECT_EQ (plain->cellHeight(), 52);
    // With no sub-label the lever starts at the top of the cell, and the sub-label is never added
    // as a child.
    EXPECT_EQ (plain->cellTopInset(), 0);
    EXPECT_EQ (plain->label.getBounds(), juce::Rectangle<int> (0, 37, 78, 15));
    EXPECT_FALSE (plain->subLabel.isVisible());
    EXPECT_EQ (plain->subLabel.getParentComponent(), nullptr);
    EXPECT_EQ (plain->getProperties()["paramId"].toString(), "arpOn");

    // Sub-label and only two of three position texts.
    auto full = makeSwitch (*processor, lookAndFeel, "syncMode", 3, false, -1, -1, "SUB", { "WIDE", "SYNC" });
    // The sub-label adds a 15-pixel row at the top, and the position texts add a 25-pixel column
    // at the left, so the lever moves to (25, 15).
    EXPECT_EQ (full->cellWidth(), 103);
    EXPECT_EQ (full->cellHeight(), 67);
    EXPECT_EQ (full->cellTopInset(), 15);
    EXPECT_EQ (full->label.getBounds(), juce::Rectangle<int> (0, 52, 103, 15));
    EXPECT_EQ (full->subLabel.getBounds(), juce::Rectangle<int> (0, 0, 103, 15));
    EXPECT_EQ (full->switchControl.getBounds(), juce::Rectangle<int> (25, 15, 78, 37));
    // Position labels are 12 pixels tall and step down by 12 from the lever's top at y = 15: 15,
    // 27, 39.
    EXPECT_EQ (full->positionLabels[0].getBounds(), juce::Rectangle<int> (0, 15, 25, 12));
    EXPECT_EQ (full->positionLabels[1].getBounds(), juce::Rectangle<int> (0, 27, 25, 12));
    EXPECT_EQ (full->positionLabels[2].getBounds(), juce::Rectangle<int> (0, 39, 25, 12));
    // Only two texts were given, so the third label is blank but still shown and laid out.
    EXPECT_EQ (full->positionLabels[2].getText(), "");
    EXPECT_TRUE (full->positionLabels[2].isVisible());
    EXPECT_FLOAT_EQ (full->positionLabels[0].getFont().getHeight(), 10.0f);
    EXPECT_EQ (full->positionLabels[0].getJustificationType(), juce::Justification (juce::Justification::centredRight));
    EXPECT_EQ (full->label.findColour (juce::Label::textColourId), juce::Colour (0xffcfc8b8));
}
