/*
 * Builds the settings overlay and keeps its switches tied to their parameters. The constructor
 * creates the switch units, hooks the VX ENV lever so a flip rescales the filter envelope amount,
 * and attaches a listener to "eco" that dims and disables RQ. resized puts the fixed-size box
 * either in the middle or with its top-right corner at anchor, then places the title, the switch
 * row and the version label inside it. paint dims the whole component and draws the background
 * only inside box, and mouseDown hides the panel on a click outside box.
 */
#include "SettingsPanel.h"

#include <cmath>
#include <limits>

namespace
{
constexpr juce::uint32 kTextColour = 0xffcfc8b8;
constexpr juce::uint32 kVersionColour = 0x8ccfc8b8;
constexpr juce::uint32 kDimmedCaptionColour = 0x59cfc8b8;
constexpr juce::uint32 kDimLayerColour = 0x8c000000;
constexpr juce::uint32 kFlatBoxColour = 0xff2a2a2a;
constexpr juce::uint32 kOutlineColour = 0xb2d8ecc8;
constexpr float kOutlineCorner = 6.0f;
constexpr float kOutlineThickness = 1.2f;
constexpr float kDimmedAlpha = 0.4f;
constexpr float kOnThreshold = 0.5f;

// A relative comparison: differences below the smallest normal float count as equal, and otherwise
// the difference must be within one epsilon of the larger value.
bool approximatelyEqual (float a, float b) noexcept
{
    const float diff = std::abs (a - b);
    return diff < std::numeric_limits<float>::min()
           || diff <= std::numeric_limits<float>::epsilon() * juce::jmax (a, b);
}

} // namespace

// All five switches have two positions, no sub-label, no position texts and no extra value.
SettingsPanel::SettingsPanel (juce::AudioProcessorValueTreeState& apvts, OndrixLookAndFeel& look)
    : lnf (look),
      // HQ is lit while eco is off; the others are lit while on.
      ecoSwitch (apvts, "eco", "HQ", lnf, 2, false, {}, {}, 1, OndrixSwitch::kNoExtraValue),
      rqSwitch (apvts, "rq", "RQ", lnf, 2, true, {}, {}, 0, OndrixSwitch::kNoExtraValue),
      agedSwitch (apvts, "aged", "AGED", lnf, 2, true, {}, {}, 0, OndrixSwitch::kNoExtraValue),
      vxEnvSwitch (apvts, "vxEnv", "VX ENV", lnf, 2, true, {}, {}, 0, OndrixSwitch::kNoExtraValue),
      bpmSyncSwitch (apvts, "lfoBpmSync", "BPM SYNC", lnf, 2, true, {}, {}, 0, OndrixSwitch::kNoExtraValue)
{
    title.setText ("SETTINGS", juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centred);
    title.setFont (lnf.sectionHeaderFont());
    title.setColour (juce::Label::textColourId, juce::Colour (kTextColour));

    versionLabel.setText (kVersionText, juce::dontSendNotification);
    versionLabel.setJustificationType (juce::Justification::centredRight);
    auto versionFont = lnf.getLabelFont (versionLabel);
    versionFont.setHeight (kVersionFontHeight);
    versionLabel.setFont (versionFont);
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (kVersionColour));
    addAndMakeVisible (versionLabel);

    for (auto* unit : { &ecoSwitch, &rqSwitch, &agedSwitch, &vxEnvSwitch, &bpmSyncSwitch })
    {
        unit->label.setColour (juce::Label::textColourId, juce::Colour (kTextColour));
        addAndMakeVisible (unit);
    }
    addAndMakeVisible (title);

    // Only a flip of this lever rescales the amount, as a gesture of its own
    // after the lever's; automation or a state restore of "vxEnv" does not.
    vxEnvSwitch.switchControl.onPositionChanged = [&apvts] (int, int newIndex) {
        auto* amount = apvts.getParameter ("filtEnvAmt");
        if (amount == nullptr)
            return;
        const float n = amount->getValue();
        const float t = rescaledEnvelopeAmount (n, newIndex != 0);
        // When the rescaled value equals the current one, for example 1.0 with VX ENV switched on,
        // no gesture is sent to the host.
        if (approximatelyEqual (n, t))
            return;
        amount->beginChangeGesture();
        amount->setValueNotifyingHost (t);
        amount->endChangeGesture();
    };

    // The initial update runs ecoChanged once straight away, so RQ already matches the current eco
    // value before eco first changes.
    ecoAttachment = std::make_unique<juce::ParameterAttachment> (*apvts.getParameter ("eco"),
        [this] (float value) { ecoChanged (value); });
    ecoAttachment->sendInitialUpdate();
}

// Resetting in the body stops the eco callback before any member is destroyed.
SettingsPanel::~SettingsPanel() { ecoAttachment.reset(); }

// Switching on maps 0.6 to 0.8 and 0 to 0.5; switching off maps 0.8 back to 0.6, and any amount
// below 0.5 clamps to 0.
float SettingsPanel::rescaledEnvelopeAmount (float amount, bool vxEnvOn) noexcept
{
    if (vxEnvOn)
        return amount * 0.5f + 0.5f;
    return juce::jlimit (0.0f, 1.0f, 2.0f * amount - 1.0f);
}

void SettingsPanel::ecoChanged (float ecoValue)
{
    // The value is normalised, so eco counts as on from 0.5 upwards.
    const bool ecoOn = ecoValue >= kOnThreshold;
    rqSwitch.label.setColour (juce::Label::textColourId, juce::Colour (ecoOn ? kDimmedCaptionColour : kTextColour));
    rqSwitch.setAlpha (ecoOn ? kDimmedAlpha : 1.0f);
    // With both flags false, a click on the dimmed RQ falls through to the panel, which stays open
    // because the point is inside box.
    rqSwitch.setInterceptsMouseClicks (! ecoOn, ! ecoOn);
}

void SettingsPanel::mouseDown (const juce::MouseEvent& e)
{
    // The panel covers the whole canvas, so every click that no child takes arrives here.
    if (! box.contains (e.x, e.y))
        setVisible (false);
}

void SettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kDimLayerColour));

    {
        // The background image is stretched over the whole panel but clipped to box, and the saved
        // state restores the clip before the outline is drawn.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (box);
        if (lnf.backgroundBand.isValid())
        {
            g.drawImage (lnf.backgroundBand, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        }
        else
        {
            g.setColour (juce::Colour (kFlatBoxColour));
            g.fillRect (box);
        }
    }

    auto outline = box.toFloat();
    outline = { outline.getX() + 1.0f, outline.getY() + 1.0f, juce::jmax (0.0f, outline.getWidth() - 2.0f),
        juce::jmax (0.0f, outline.getHeight() - 2.0f) };
    g.setColour (juce::Colour (kOutlineColour));
    g.drawRoundedRectangle (outline, kOutlineCorner, kOutlineThickness);
}

void SettingsPanel::resized()
{
    int bx, by;
    // An anchor at the origin centres the box; otherwise its right edge goes at anchor.x, so
    // anchor (900, 40) gives a box at x 466, y 40.
    if (anchor.isOrigin())
    {
        bx = getWidth() / 2 - kBoxWidth / 2;
        by = getHeight() / 2 - kBoxHeight / 2;
    }
    else
    {
        bx = anchor.x - kBoxWidth;
        by = anchor.y;
    }
    box = { bx, by, kBoxWidth, kBoxHeight };

    title.setBounds (bx + kInset, by + kInset, kBoxWidth - 2 * kInset, kTitleHeight);
    int x = bx + kInset;
    for (auto* unit : { &ecoSwitch, &rqSwitch, &agedSwitch, &vxEnvSwitch, &bpmSyncSwitch })
    {
        // Five units 78 wide take 390 pixels, which is the box width of 434 less two insets of 22.
        unit->setBounds (x, by + kSwitchRowY, SwitchUnit::kCellWidth, SwitchUnit::kCellHeight);
        x += SwitchUnit::kCellWidth;
    }
    // The label starts 44 pixels above the box's bottom and is 36 high, so it ends 8 pixels above
    // the bottom.
    versionLabel.setBounds (box.getX() + kInset, box.getY() + box.getHeight() - 2 * kInset,
        box.getWidth() - 2 * kInset, kVersionHeight);
}
