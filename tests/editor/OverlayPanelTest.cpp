// The settings and effects overlays on the processor's own parameter store:
// geometry, the eco dimming of RQ, the VX ENV rescale, closing on a click
// outside; the effects boxes, their bindings and the clicks they pass on.

#include "EditorFixtures.h"
#include "EffectsPanel.h"
#include "KnobUnit.h"
#include "PluginProcessor.h"
#include "SettingsPanel.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace testing_support;

namespace
{
// Works on the processor and look-and-feel that ControlFixture provides; click sends a press and a
// release at one point.
class OverlayPanelTest : public etest::ControlFixture
{
protected:
    static void click (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = kLeftButton)
    {
        // The same point serves as position and press position, so the pair reads as a click with
        // no drag. The release drops the mouse buttons from the modifiers.
        c.mouseDown (mouseEvent (c, at, mods, at));
        c.mouseUp (mouseEvent (c, at, mods.withoutMouseButtons(), at));
    }
};
} // namespace

//==============================================================================
TEST_F (OverlayPanelTest, SettingsGeometryCentredAndAnchored)
{
    SettingsPanel panel (processor->apvts, lookAndFeel);
    // The panel exists hidden until something shows it.
    EXPECT_FALSE (panel.isVisible());
    panel.setBounds (0, 0, 1290, 778);
    // The 434 x 188 box is centred: (1290 - 434) / 2 = 428 and (778 - 188) / 2 = 295.
    EXPECT_EQ (panel.box, juce::Rectangle<int> (428, 295, 434, 188));
    // The title sits 22 px inside the box: 428 + 22 = 450, 295 + 22 = 317, and it is 434 - 2 x 22
    // = 390 wide.
    EXPECT_EQ (panel.title.getBounds(), juce::Rectangle<int> (450, 317, 390, 26));
    const std::vector<SwitchUnit*> units { &panel.ecoSwitch, &panel.rqSwitch, &panel.agedSwitch, &panel.vxEnvSwitch,
        &panel.bpmSyncSwitch };
    // Five 78 px cells sit side by side from 450. The last ends at 450 + 5 x 78 = 840, which is
    // the box's right edge of 862 less the same 22 px inset.
    const int xs[] { 450, 528, 606, 684, 762 };
    for (size_t i = 0; i < units.size(); ++i)
        EXPECT_EQ (units[i]->getBounds(), juce::Rectangle<int> (xs[i], 387, 78, 52)) << i;
    EXPECT_EQ (panel.versionLabel.getBounds(), juce::Rectangle<int> (450, 439, 390, 36));
    EXPECT_EQ (panel.versionLabel.getText(), "v1.00");
    EXPECT_EQ (panel.title.getText(), "SETTINGS");

    // With an anchor set, the box's top-right corner goes to it: x = 1200 - 434 = 766 and y = 60.
    panel.anchor = { 1200, 60 };
    panel.resized();
    EXPECT_EQ (panel.box, juce::Rectangle<int> (766, 60, 434, 188));
    // The fifth switch follows the box: x = 766 + 22 + 4 x 78 = 1100 and y = 60 + (387 - 295) =
    // 152.
    EXPECT_EQ (panel.bpmSyncSwitch.getBounds(), juce::Rectangle<int> (1100, 152, 78, 52));
}

TEST_F (OverlayPanelTest, SettingsSwitchesAndTheirParameters)
{
    SettingsPanel panel (processor->apvts, lookAndFeel);
    panel.setBounds (0, 0, 1290, 778);
    struct Case
    {
        SwitchUnit* unit;
        const char* paramId;
        const char* caption;
        float litValue; // the value drawn lever up and lit
    };
    // eco is the one inverted switch: its HQ caption is lit at value 0.
    const std::vector<Case> cases { { &panel.ecoSwitch, "eco", "HQ", 0.0f },
        { &panel.rqSwitch, "rq", "RQ", 1.0f },
        { &panel.agedSwitch, "aged", "AGED", 1.0f },
        { &panel.vxEnvSwitch, "vxEnv", "VX ENV", 1.0f },
        { &panel.bpmSyncSwitch, "lfoBpmSync", "BPM SYNC", 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.paramId);
        EXPECT_EQ (c.unit->paramId, c.paramId);
        EXPECT_EQ (c.unit->label.getText(), c.caption);
        auto& p = parameter (c.paramId);
        // The lit value must show the up-and-lit image and the other value the down image. A click
        // near the lever's top (y = 5) then sets the lit value.
        p.setValueNotifyingHost (c.litValue);
        EXPECT_TRUE (c.unit->switchControl.currentImage() == c.unit->switchControl.upOnImage);
        p.setValueNotifyingHost (1.0f - c.litValue);
        EXPECT_TRUE (c.unit->switchControl.currentImage() == c.unit->switchControl.downImage);
        click (c.unit->switchControl, { 39.0f, 5.0f });
        EXPECT_EQ (p.getValue(), c.litValue);
    }
}

TEST_F (OverlayPanelTest, VxEnvFlipRescalesTheEnvelopeAmountAsItsOwnGesture)
{
    SettingsPanel panel (processor->apvts, lookAndFeel);
    panel.setBounds (0, 0, 1290, 778);
    auto& vxEnv = parameter ("vxEnv");
    auto& amount = parameter ("filtEnvAmt");
    struct Case
    {
        bool switchOn;
        float before, after;
        bool gesture;
    };
    // Turning on maps x to (x + 1) / 2, so 0.3 gives 0.65. Turning off maps x to 2x - 1 floored at
    // 0, so 0.65 gives 0.3 while 0.2 and 0.5 give 0. At 1.0 the amount is unchanged either way and
    // no gesture of its own is reported.
    const Case cases[] { { true, 0.3f, 0.65f, true }, { false, 0.65f, 0.3f, true }, { false, 0.2f, 0.0f, true },
        { false, 0.5f, 0.0f, true }, { true, 1.0f, 1.0f, false }, { false, 1.0f, 1.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.switchOn ? "on at " : "off at ") << c.before);
        // The switch starts in the opposite state so the click below moves it to switchOn.
        vxEnv.setValueNotifyingHost (c.switchOn ? 0.0f : 1.0f);
        amount.setValueNotifyingHost (c.before);
        // From here only the click's gestures are recorded.
        host.clear();
        click (panel.vxEnvSwitch.switchControl, { 39.0f, 20.0f });
        EXPECT_EQ (vxEnv.getValue(), c.switchOn ? 1.0f : 0.0f);
        EXPECT_NEAR (amount.getValue(), c.after, 1.0e-6f);
        // The lever's gesture first, then the amount's own.
        std::vector<int> expected { vxEnv.getParameterIndex() };
        if (c.gesture)
            expected.push_back (amount.getParameterIndex());
        EXPECT_EQ (host.begins, expected);
        EXPECT_EQ (host.ends, expected);
    }

    // Automation of "vxEnv" leaves the amount alone.
    amount.setValueNotifyingHost (0.3f);
    // The value is set from a thread other than the message thread, as host automation arrives.
    // The queue run gives any listener that posts to the message thread its chance before the
    // check.
    std::thread ([&vxEnv] { vxEnv.setValueNotifyingHost (0.0f); }).join();
    runQueuedMessages();
    EXPECT_NEAR (amount.getValue(), 0.3f, 1.0e-6f);
}

TEST_F (OverlayPanelTest, EcoDimsRqAndTakesItsClicks)
{
    auto& eco = parameter ("eco");
    auto& rq = parameter ("rq");
    // eco is on before the panel exists, so the panel must take the dimmed state from the current
    // value at construction.
    eco.setValueNotifyingHost (1.0f);
    SettingsPanel panel (processor->apvts, lookAndFeel);
    panel.setBounds (0, 0, 1290, 778);
    panel.setVisible (true);

    const auto expectDimmed = [&panel] (bool dimmed) {
        // Dimmed means alpha 0.4 on the unit and the label colour with alpha 0x59 instead of 0xff.
        EXPECT_FLOAT_EQ (panel.rqSwitch.getAlpha(), dimmed ? 0.4f : 1.0f);
        EXPECT_EQ (panel.rqSwitch.label.findColour (juce::Label::textColourId),
            juce::Colour (dimmed ? 0x59cfc8b8 : 0xffcfc8b8));
        bool self = false, children = false;
        // Neither the unit nor its children take clicks while dimmed, which is what lets
        // getComponentAt pass over the lever.
        panel.rqSwitch.getInterceptsMouseClicks (self, children);
        EXPECT_EQ (self, ! dimmed);
        EXPECT_EQ (children, ! dimmed);
        // A click on the RQ lever reaches the lever only when it is live.
        const auto leverCentre = panel.rqSwitch.switchControl.getScreenBounds().getCentre()
                                 - panel.getScreenPosition();
        // The lever's centre is converted from screen to panel coordinates; a live lever is the
        // component found there.
        EXPECT_EQ (panel.getComponentAt (leverCentre) == &panel.rqSwitch.switchControl, ! dimmed);
    };
    expectDimmed (true); // eco on at construction

    // A click near the top of the eco lever lights HQ, which sets eco to 0 and undims RQ.
    click (panel.ecoSwitch.switchControl, { 39.0f, 5.0f }); // HQ on
    EXPECT_EQ (eco.getValue(), 0.0f);
    expectDimmed (false);

    // Eco changed by the host, with the panel hidden, reaches it on the message thread.
    std::thread ([&eco] { eco.setValueNotifyingHost (1.0f); }).join();
    runQueuedMessages();
    expectDimmed (true);
    EXPECT_EQ (rq.getValue(), 0.0f);
}

TEST_F (OverlayPanelTest, SettingsClosesOnClicksOutsideTheBoxOnly)
{
    SettingsPanel panel (processor->apvts, lookAndFeel);
    panel.setBounds (0, 0, 1290, 778);
    struct Case
    {
        juce::Point<float> at;
        juce::ModifierKeys mods;
        bool staysOpen;
    };
    // The box spans x 428 to 862 and y 295 to 483. Its top and left edges count as inside and its
    // right and bottom edges as outside, and either mouse button closes the panel.
    const Case cases[] { { { 440.0f, 370.0f }, kLeftButton, true }, // inside, between the controls
        { { 428.0f, 295.0f }, kLeftButton, true },                  // the top-left edge is inside
        { { 862.0f, 400.0f }, kLeftButton, false },                 // the right edge is outside
        { { 100.0f, 100.0f }, kLeftButton, false },
        { { 100.0f, 100.0f }, kRightButton, false },
        { { 600.0f, 483.0f }, kRightButton, false } }; // the bottom edge is outside
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        // The panel is shown again each time because a case that closes it would leave it hidden
        // for the next.
        panel.setVisible (true);
        click (panel, c.at, c.mods);
        EXPECT_EQ (panel.isVisible(), c.staysOpen);
    }
}

TEST_F (OverlayPanelTest, SettingsPaintsTheDimLayerAndTheBox)
{
    SettingsPanel panel (processor->apvts, lookAndFeel);
    panel.setBounds (0, 0, 1290, 778);
    // The image starts fully transparent, so the alpha read back is the panel's own.
    juce::Image image (juce::Image::ARGB, 1290, 778, true);
    {
        juce::Graphics g (image);
        panel.paint (g);
    }
    // (10, 10) lies outside the box, where the dim layer has alpha 0x8c.
    EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0x8c);
    EXPECT_EQ (image.getPixelAt (600, 300).getAlpha(), 0xff); // the box is opaque
}

//==============================================================================
TEST_F (OverlayPanelTest, EffectsBoxesHoldTheirControlsInOrder)
{
    // The table gives each section's box title, its cells' parameter IDs in order and their
    // captions.
    EffectsPanel panel (processor->apvts, lookAndFeel);
    struct Case
    {
        SectionBox* box;
        const char* title;
        std::vector<const char*> ids;
        std::vector<const char*> captions;
    };
    const std::vector<Case> cases {
        { &panel.fxBox, "EFFECTS", { "fxOn" }, { "ON" } },
        { &panel.distBox, "DISTORTION", { "distOn", "distType", "distAmt", "distTone" }, { "ON", "TYPE", "AMOUNT", "TONE" } },
        { &panel.eqBox, "EQ", { "resqOn", "resqBassF", "resqBassA", "resqMidF", "resqMidA", "resqHighF", "resqHighA" },
            { "ON", "FREQ", "GAIN", "FREQ", "GAIN", "FREQ", "GAIN" } },
        { &panel.analogBox, "ANALOG", { "analogOn", "analogMode", "analogDrive" }, { "ON", "MODE", "DRIVE" } },
        { &panel.processBox, "PROCESS", { "procOn", "procTrans", "procWidth" }, { "ON", "TRANSIENTS", "WIDTH" } },
        { &panel.ensembleBox, "ENSEMBLE", { "ensemble", "ensRate", "ensDepth" }, { "ON", "RATE", "DEPTH" } },
        { &panel.delayBox, "DELAY", { "dlyOn", "dlyTime", "dlyRegen", "dlyMod", "dlySpread", "dlyMix" },
            { "ON", "TIME", "REGEN", "MOD", "SPREAD", "LEVEL" } },
        { &panel.reverbBox, "REVERB", { "revOn", "revPre", "revDecay", "revFocus", "revMix" },
            { "ON", "PRE", "DECAY", "FOCUS", "MIX" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        EXPECT_EQ (c.box->title.getText(), c.title);
        EXPECT_EQ (c.box->getParentComponent(), &panel);
        EXPECT_TRUE (c.box->isVisible());
        // rowStarts holds one entry, 0, so each box here lays its cells out in one row.
        EXPECT_EQ (std::vector<int> (c.box->rowStarts.begin(), c.box->rowStarts.end()), std::vector<int> { 0 });
        ASSERT_EQ (c.box->cells.size(), static_cast<int> (c.ids.size()));
        for (int i = 0; i < c.box->cells.size(); ++i)
        {
            const auto idx = static_cast<size_t> (i);
            auto* cell = c.box->cells[i];
            // Each cell carries its parameter ID under the paramId key of its component
            // properties.
            EXPECT_EQ (cell->getProperties()["paramId"].toString(), c.ids[idx]);
            // The first cell of each box is its ON switch, 78 x 52; the rest are knobs, 78 x 88.
            if (i == 0)
            {
                auto* unit = dynamic_cast<SwitchUnit*> (cell);
                ASSERT_NE (unit, nullptr);
                EXPECT_EQ (unit->label.getText(), c.captions[idx]);
                EXPECT_EQ (c.box->cellWidths[i], 78);
                EXPECT_EQ (c.box->cellHeights[i], 52);
                // On: lever up and lit; off: down and plain.
                auto& p = parameter (c.ids[idx]);
                p.setValueNotifyingHost (1.0f);
                EXPECT_TRUE (unit->switchControl.currentImage() == unit->switchControl.upOnImage);
                p.setValueNotifyingHost (0.0f);
                EXPECT_TRUE (unit->switchControl.currentImage() == unit->switchControl.downImage);
            }
            else
            {
                auto* unit = dynamic_cast<KnobUnit*> (cell);
                ASSERT_NE (unit, nullptr);
                EXPECT_EQ (unit->label.getText(), c.captions[idx]);
                EXPECT_EQ (c.box->cellWidths[i], 78);
                EXPECT_EQ (c.box->cellHeights[i], 88);
            }
            EXPECT_EQ (c.box->cellTopInsets[i], 0);
        }
    }
    // Of the two boxes checked, only the EFFECTS box has an 18 px top pad.
    EXPECT_EQ (panel.fxBox.topPad, 18);
    EXPECT_EQ (panel.distBox.topPad, 0);
    // The EQ's three band captions each span a FREQ and GAIN pair: cells 1-2, 3-4 and 5-6.
    ASSERT_EQ (panel.eqBox.bandBrackets.size(), 3);
    const struct
    {
        int first, last;
        const char* caption;
    } brackets[] { { 1, 2, "BASS" }, { 3, 4, "MID" }, { 5, 6, "HIGH" } };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (panel.eqBox.bandBrackets[i].firstCell, brackets[i].first);
        EXPECT_EQ (panel.eqBox.bandBrackets[i].lastCell, brackets[i].last);
        EXPECT_EQ (panel.eqBox.bandBrackets[i].caption, brackets[i].caption);
    }
}

TEST_F (OverlayPanelTest, EffectsKnobsAreBoundBothWays)
{
    EffectsPanel panel (processor->apvts, lookAndFeel);
    panel.setBounds (0, 0, 1290, 300);
    // delayBox gets its minimum width so its cells have real bounds to drag in.
    panel.delayBox.setBounds (0, 0, panel.delayBox.minWidth(), 200);
    auto* time = dynamic_cast<KnobUnit*> (panel.delayBox.cells[1]);
    ASSERT_NE (time, nullptr);
    auto& p = parameter ("dlyTime");
    p.setValueNotifyingHost (0.5f);
    host.clear();

    // Dragging 25 px of the framework's 250 px range moves the normalised value by 0.1, so 0.5
    // becomes 0.6.
    dragComponent (time->slider, { 39.0f, 40.0f }, { 39.0f, 15.0f }); // up 25 pixels: a tenth
    EXPECT_NEAR (p.getValue(), 0.6f, 1.0e-4f);
    // The drag reaches the host as one gesture on this parameter.
    EXPECT_EQ (host.begins, std::vector<int> { p.getParameterIndex() });

    // A change from another thread reaches the slider once the queue runs.
    std::thread ([&p] { p.setValueNotifyingHost (0.25f); }).join();
    runQueuedMessages();
    // The value is compared as a proportion, so the check does not depend on the parameter's
    // range.
    EXPECT_NEAR (time->slider.valueToProportionOfLength (time->slider.getValue()), 0.25, 1.0e-4);
}

TEST_F (OverlayPanelTest, EffectsPanelPassesClicksInItsGaps)
{
    juce::Component beneath;
    // beneath plays the editor; the panel lies on top of it over the upper 400 px.
    beneath.setBounds (0, 0, 1290, 778);
    beneath.setVisible (true);
    EffectsPanel panel (processor->apvts, lookAndFeel);
    beneath.addAndMakeVisible (panel);
    panel.setBounds (0, 0, 1290, 400);
    // fxBox covers x 0 to 120 and distBox starts at 200, which leaves a gap from 120 to 200.
    panel.fxBox.setBounds (0, 0, 120, 150);
    panel.distBox.setBounds (200, 0, panel.distBox.minWidth(), 150);

    // A point in that gap reaches beneath, so the panel itself takes no click there.
    EXPECT_EQ (beneath.getComponentAt (160, 50), &beneath);    // the gap between two boxes
    EXPECT_EQ (beneath.getComponentAt (5, 140), &panel.fxBox); // inside a box, beside its cells
    // Aims at the middle of distBox's second cell: the box's left edge at 200, a 10 px inset, one
    // 78 px cell, then half a cell.
    auto* hit = beneath.getComponentAt (200 + 10 + 78 + 39, 40);
    ASSERT_NE (hit, nullptr);
    // The hit may be the cell itself or a component inside it, such as its slider.
    EXPECT_TRUE (panel.distBox.cells[1]->isParentOf (hit) || hit == panel.distBox.cells[1]);
    // The panel is not opaque, so the editor shows through the gaps.
    EXPECT_FALSE (panel.isOpaque());
}
