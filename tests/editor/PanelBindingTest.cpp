// The whole editor as the host opens it: every parameter of the table reaches
// its one control and back, except the four that have none; every knob and
// switch, the overlays' and the loose ones included, opens the MIDI-learn menu
// as soon as the editor exists; the learn banner reaches the preset line.

#include "EditorFixtures.h"
#include "KnobUnit.h"
#include "ParameterTable.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "SwitchUnit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace testing_support;

namespace
{
// The parameters the editor shows no control for.
const std::set<std::string> kUnbound { "masterTune", "aftertouch", "distRate", "distCrush" };

// Everything below a component that shows a parameter, by ID.
struct Controls
{
    std::multimap<std::string, KnobUnit*> knobs;
    std::multimap<std::string, SwitchUnit*> switches;
    std::vector<juce::Slider*> wheels;

    void collect (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* knob = dynamic_cast<KnobUnit*> (child))
                knobs.emplace (knob->paramId.toStdString(), knob);
            else if (auto* unit = dynamic_cast<SwitchUnit*> (child))
                switches.emplace (unit->paramId.toStdString(), unit);
            else if (auto* slider = dynamic_cast<juce::Slider*> (child); slider != nullptr && slider->getProperties()["wheel"])
                wheels.push_back (slider);
            collect (*child);
        }
    }

    std::size_t count (const std::string& id) const { return knobs.count (id) + switches.count (id); }
};

class PanelBindingTest : public etest::EditorFixture
{
protected:
    void SetUp() override
    {
        etest::EditorFixture::SetUp();
        if (HasFatalFailure())
            return;
        controls.collect (*editor);
        processor->addListener (&host);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        runQueuedMessages();
        processor->removeListener (&host);
        closeEditor();
        runQueuedMessages();
        processor.reset();
    }

    // The host saw a gesture on this parameter and a change of it.
    ::testing::AssertionResult hostSawGesture (int index)
    {
        const auto seen = [index] (const std::vector<int>& v) { return std::find (v.begin(), v.end(), index) != v.end(); };
        bool changed = false;
        for (const auto& c : host.changes)
            changed = changed || c.first == index;
        if (seen (host.begins) && seen (host.ends) && changed)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "begin " << seen (host.begins) << ", end " << seen (host.ends)
                                             << ", change " << changed;
    }

    Controls controls;
    HostRecorder host;
};
} // namespace

TEST_F (PanelBindingTest, EveryParameterHasOneControlExceptTheUnboundFour)
{
    int bound = 0;
    for (const auto& info : params::kParameters)
    {
        const std::string id (info.id);
        const std::size_t expected = kUnbound.count (id) != 0 ? 0 : 1;
        const std::size_t wheels = id == "modWheel" ? controls.wheels.size() : 0;
        EXPECT_EQ (controls.count (id) + wheels, expected) << id;
        bound += expected == 1 ? 1 : 0;
    }
    EXPECT_EQ (bound, 90);
    for (const auto& [id, unit] : controls.knobs)
        EXPECT_NE (params::find (id), nullptr) << id;
    for (const auto& [id, unit] : controls.switches)
        EXPECT_NE (params::find (id), nullptr) << id;
}

// Parameter to control: a new value from the host shows on the control.
// Control to parameter: a drag on a knob or a click on a lever changes its
// own parameter inside a gesture the host sees.
TEST_F (PanelBindingTest, EveryBoundParameterReachesItsControlAndBack)
{
    for (const auto& [id, knob] : controls.knobs)
    {
        SCOPED_TRACE (id);
        auto& p = parameter (id);
        const float target = p.getValue() < 0.5f ? 0.8f : 0.2f;
        p.setValueNotifyingHost (target);
        runQueuedMessages();
        EXPECT_NEAR (knob->slider.getValue(), p.convertFrom0to1 (p.getValue()), 1.0e-3 * std::abs (p.convertFrom0to1 (1.0f) - p.convertFrom0to1 (0.0f)));

        host.clear();
        const float before = p.getValue();
        // 60 pixels of the framework's 250-pixel drag, towards the middle.
        const float dy = before < 0.5f ? -60.0f : 60.0f;
        dragComponent (knob->slider, { 30.0f, 30.0f }, { 30.0f, 30.0f + dy });
        EXPECT_NE (p.getValue(), before);
        EXPECT_TRUE (hostSawGesture (p.getParameterIndex()));
    }

    for (const auto& [id, unit] : controls.switches)
    {
        SCOPED_TRACE (id);
        auto& p = parameter (id);
        auto& lever = unit->switchControl;
        const int steps = lever.steps();
        ASSERT_GT (steps, 0);
        const int shown = lever.displayedPosition();
        const int index = lever.valueIndex();
        const int other = index == 0 ? steps : 0;
        p.setValueNotifyingHost (static_cast<float> (other) / static_cast<float> (steps));
        runQueuedMessages();
        EXPECT_EQ (lever.valueIndex(), other);
        EXPECT_NE (lever.displayedPosition(), shown);

        host.clear();
        const float before = p.getValue();
        // The lever's top and then its bottom: one of them is another position.
        for (const float y : { 2.0f, static_cast<float> (lever.getHeight()) - 2.0f })
        {
            if (p.getValue() != before)
                break;
            lever.mouseDown (mouseEvent (lever, { 10.0f, y }, kLeftButton, { 10.0f, y }));
            lever.mouseUp (mouseEvent (lever, { 10.0f, y }, juce::ModifierKeys(), { 10.0f, y }));
        }
        EXPECT_NE (p.getValue(), before);
        EXPECT_TRUE (hostSawGesture (p.getParameterIndex()));
    }

    ASSERT_EQ (controls.wheels.size(), 1u);
    auto& wheel = *controls.wheels.front();
    auto& p = parameter ("modWheel");
    p.setValueNotifyingHost (0.75f);
    runQueuedMessages();
    EXPECT_NEAR (wheel.getValue(), 0.75, 1.0e-4);
    host.clear();
    // A press takes the wheel to the pointer: into its lower half.
    const float h = static_cast<float> (wheel.getHeight());
    ASSERT_GT (h, 0.0f);
    dragComponent (wheel, { 5.0f, 0.75f * h }, { 5.0f, 0.85f * h });
    EXPECT_LT (p.getValue(), 0.5f);
    EXPECT_TRUE (hostSawGesture (p.getParameterIndex()));
}

TEST_F (PanelBindingTest, EveryUnitOpensTheLearnMenuOnceTheEditorExists)
{
    ASSERT_FALSE (controls.knobs.empty());
    for (const auto& [id, knob] : controls.knobs)
    {
        EXPECT_EQ (knob->midiLearn, &processor->midiLearn) << id;
        knob->slider.mouseDown (mouseEvent (knob->slider, { 5.0f, 5.0f }, kRightButton, { 5.0f, 5.0f }));
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << id;
        runQueuedMessages();
    }
    for (const auto& [id, unit] : controls.switches)
    {
        EXPECT_EQ (unit->midiLearn, &processor->midiLearn) << id;
        auto& lever = unit->switchControl;
        lever.mouseDown (mouseEvent (lever, { 5.0f, 5.0f }, kRightButton, { 5.0f, 5.0f }));
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << id;
        runQueuedMessages();
    }
    EXPECT_EQ (processor->midiLearn.armedParam.load(), -1);
}

// The panel's learn callback lives exactly as long as the panel: the banner
// follows the learn state while the editor is open, and a notification posted
// before it closed finds nothing afterwards.
TEST_F (PanelBindingTest, BannerCallbackBelongsToTheOpenEditor)
{
    auto& learn = processor->midiLearn;
    ASSERT_TRUE (static_cast<bool> (learn.onChange));
    std::vector<juce::String> banners;
    editor->content.showMidiLearnBanner = [&banners] (const juce::String& text) { banners.push_back (text); };

    learn.arm ("filtEnvAmt");
    runQueuedMessages();
    ASSERT_EQ (banners.size(), 1u);
    EXPECT_EQ (banners.back(), "MIDI Learn: " + processor->apvts.getParameter ("filtEnvAmt")->getName (32) + " - move a control");

    learn.arm ({});
    processor->editorBeingDeleted (editor.get());
    editor.reset();
    EXPECT_FALSE (static_cast<bool> (learn.onChange));
    runQueuedMessages();
    EXPECT_EQ (banners.size(), 1u);
}
