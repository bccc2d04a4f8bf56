/*
 * Implements the lever switch and the cell that holds it. The switch turns the parameter's
 * normalised value into a value index (value times steps, rounded), draws that index as a lever
 * position with a plain or lit image, and writes clicks and drags back as single host gestures;
 * parameter changes only schedule a repaint. The unit owns one switch with its caption, an
 * optional sub-label and three optional position labels, lays them out in its cell, tags itself
 * with the parameter ID, and sends popup clicks on itself or on the lever to the MIDI learn menu.
 */
#include "SwitchUnit.h"

#include "MidiLearnMenu.h"

#include <BinaryData.h>

#include <cmath>
#include <limits>

namespace
{
constexpr juce::uint32 kCaptionColour = 0xffcfc8b8;

// ImageCache keeps decoded images, so many switches share one decoding of each picture.
juce::Image loadImage (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); }
} // namespace

//==============================================================================
OndrixSwitch::OndrixSwitch (juce::AudioProcessorValueTreeState& parameterStore, const juce::String& parameterId,
    int numPositions, bool inverted, int offValueIndex, int extraValueIndex)
    : apvts (parameterStore),
      paramId (parameterId),
      positions (numPositions),
      invert (inverted),
      offIndex (offValueIndex),
      extraValue (extraValueIndex),
      upImage (loadImage (BinaryData::vsw_up_png, BinaryData::vsw_up_pngSize)),
      midImage (loadImage (BinaryData::vsw_mid_png, BinaryData::vsw_mid_pngSize)),
      downImage (loadImage (BinaryData::vsw_down_png, BinaryData::vsw_down_pngSize)),
      upOnImage (loadImage (BinaryData::vsw_up_on_png, BinaryData::vsw_up_on_pngSize)),
      midOnImage (loadImage (BinaryData::vsw_mid_on_png, BinaryData::vsw_mid_on_pngSize)),
      downOnImage (loadImage (BinaryData::vsw_down_on_png, BinaryData::vsw_down_on_pngSize))
{
    apvts.addParameterListener (paramId, this);
}

OndrixSwitch::~OndrixSwitch()
{
    // After this no thread calls parameterChanged; the AsyncUpdater's own
    // destructor drops a repaint still pending.
    apvts.removeParameterListener (paramId, this);
    cancelPendingUpdate();
}

// An extra value adds one index past the last position; three positions with an extra value give 3
// steps, value indices 0 to 3.
int OndrixSwitch::steps() const noexcept { return positions - 1 + (extraValue != kNoExtraValue ? 1 : 0); }

int OndrixSwitch::valueIndex() const
{
    const auto* p = parameter();
    const double v = p != nullptr ? static_cast<double> (p->getValue()) : 0.0;
    // With 3 steps, a value of 0.6667 gives lround (2.0) = 2.
    return static_cast<int> (std::lround (steps() * v));
}

int OndrixSwitch::displayedPosition() const
{
    const int p = valueIndex();
    // The extra value is drawn at the middle position, which is 1 for three positions.
    if (p == extraValue)
        return positions / 2;
    return juce::jlimit (0, positions - 1, p);
}

int OndrixSwitch::positionAt (int y) const
{
    // The segment height is at least 1, so a switch shorter than its position count does not
    // divide by zero; with a height of 52 and three positions, segments are 17 high, so y 40 gives
    // 2 and y 51 gives 3, clamped to 2.
    const int segment = juce::jmax (1, getHeight() / positions);
    const int q = y / segment;
    return q < 0 ? 0 : juce::jmin (q, positions - 1);
}

void OndrixSwitch::mouseDown (const juce::MouseEvent& e)
{
    if (midimenu::isPopupClick (e.mods))
    {
        if (onRightClick)
            onRightClick();
        return;
    }
    // A two-position switch toggles, so the press position does not matter.
    if (positions == 2)
        setPosition (1 - displayedPosition(), true); // toggles wherever the press lands
    else
        setPosition (positionAt (e.getPosition().y), true);
}

void OndrixSwitch::mouseDrag (const juce::MouseEvent& e)
{
    // A drag never selects the extra value.
    if (midimenu::isPopupClick (e.mods) || positions == 2)
        return;
    setPosition (positionAt (e.getPosition().y), false);
}

void OndrixSwitch::setPosition (int k, bool fromClick)
{
    const int old = valueIndex();
    // A click on the middle position while the value already sits there selects the extra value; a
    // click on the middle while at the extra value finds old different from k and goes back to the
    // middle.
    if (fromClick && extraValue != kNoExtraValue && k == positions / 2 && old == k)
        k = extraValue;

    auto* p = parameter();
    if (p == nullptr)
        return;

    // A position maps to its index over steps; position 2 of a three-position switch without an
    // extra value writes 1.0.
    const float newValue = static_cast<float> (k) / static_cast<float> (steps());
    const float cur = p->getValue();
    const float diff = std::abs (cur - newValue);
    // An unchanged value writes nothing, so neither an empty gesture nor onPositionChanged
    // follows.
    if (diff < std::numeric_limits<float>::min()
        || diff <= std::numeric_limits<float>::epsilon() * juce::jmax (cur, newValue))
        return;

    p->beginChangeGesture();
    p->setValueNotifyingHost (newValue);
    p->endChangeGesture();

    if (onPositionChanged)
        onPositionChanged (old, k);
}

const juce::Image& OndrixSwitch::currentImage() const
{
    const int d = displayedPosition();
    // The value is normalised, so the index is never negative and an offIndex of kAlwaysLit (-1)
    // never matches: such a switch always shows the lit images.
    const bool plain = valueIndex() == offIndex;
    if (positions == 2)
    {
        // Position 0 shows the lever up unless invert swaps it.
        const bool leverUp = (d == 0) != invert;
        if (leverUp)
            return plain ? upImage : upOnImage;
        return plain ? downImage : downOnImage;
    }
    if (d == 0)
        return plain ? upImage : upOnImage;
    if (d == 1)
        return plain ? midImage : midOnImage;
    return plain ? downImage : downOnImage;
}

void OndrixSwitch::paint (juce::Graphics& g)
{
    const auto& image = currentImage();
    if (! image.isValid())
        return;
    if (image.getWidth() == 0 || image.getHeight() == 0)
    {
        g.drawImageAt (image, 0, 0);
        return;
    }
    // The image is scaled to fit the component, centred, with its proportions kept.
    const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                         .getTransformToFit (image.getBounds().toFloat(), getLocalBounds().toFloat());
    g.drawImageTransformed (image, fit, false);
}

void OndrixSwitch::parameterChanged (const juce::String&, float) { triggerAsyncUpdate(); }

//==============================================================================
SwitchUnit::SwitchUnit (juce::AudioProcessorValueTreeState& parameterStore, const juce::String& parameterId,
    const juce::String& caption, OndrixLookAndFeel& look, int numPositions, bool inverted,
    const juce::String& subLabelText, const juce::StringArray& positionTexts, int offValueIndex,
    int extraValueIndex)
    : paramId (parameterId),
      switchControl (parameterStore, parameterId, numPositions, inverted, offValueIndex, extraValueIndex),
      lnf (look),
      hasSubLabel (subLabelText.isNotEmpty()),
      hasPositionLabels (! positionTexts.isEmpty())
{
    addAndMakeVisible (switchControl);
    // A height of 0 keeps the look-and-feel label font's own height.
    setUpLabel (label, caption, 0.0f);
    if (hasSubLabel)
        setUpLabel (subLabel, subLabelText, 0.0f);
    if (hasPositionLabels)
        for (int i = 0; i < 3; ++i)
            setUpLabel (positionLabels[i], positionTexts[i], kPositionLabelHeight); // a missing entry is empty
    // The editor's hover readout finds units by this property.
    getProperties().set ("paramId", paramId);
}

SwitchUnit::~SwitchUnit() = default;

void SwitchUnit::setUpLabel (juce::Label& l, const juce::String& text, float height)
{
    l.setText (text, juce::dontSendNotification);
    l.setJustificationType (juce::Justification::centred);
    auto font = lnf.getLabelFont (l);
    if (height > 0.0f)
        font.setHeight (height);
    l.setFont (font);
    l.setColour (juce::Label::textColourId, juce::Colour (kCaptionColour));
    addAndMakeVisible (l);
}

void SwitchUnit::setMidiLearn (MidiLearn* learn)
{
    midiLearn = learn;
    // The lever takes its own mouse presses, so without this popup clicks on it would not reach
    // the MIDI learn menu.
    switchControl.onRightClick = [this] { showMidiLearnMenu (midiLearn, paramId, this, lnf); };
}

void SwitchUnit::mouseDown (const juce::MouseEvent& e)
{
    // This covers popup clicks on the labels and on any free space of the cell.
    if (midimenu::isPopupClick (e.mods))
        showMidiLearnMenu (midiLearn, paramId, this, lnf);
}

void SwitchUnit::resized()
{
    // The caption takes the bottom strip, clamped to the unit's height.
    const int labelH = juce::jmin (getHeight(), kLabelStrip);
    label.setBounds (0, getHeight() - labelH, getWidth(), labelH);
    auto area = juce::Rectangle<int> (0, 0, getWidth(), getHeight() - labelH);

    if (hasSubLabel)
        subLabel.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), kLabelStrip)));

    int column = 0;
    if (hasPositionLabels)
    {
        // The column is clamped to the unit's width and taken from the left of the lever's area.
        column = juce::jmin (getWidth(), kPositionColumn);
        area.removeFromLeft (column);
    }
    switchControl.setBounds (area);

    if (hasPositionLabels)
    {
        // Three equal bands beside the lever; with an area height of 37, t is 12, which matches
        // the 12-pixel segments positionAt uses for a three-position lever of that height.
        const int t = area.getHeight() / 3;
        for (int k = 0; k < 3; ++k)
        {
            // Set on every layout, this replaces the centred justification that setUpLabel gave
            // these labels.
            positionLabels[k].setJustificationType (juce::Justification::centredRight);
            positionLabels[k].setBounds (0, area.getY() + k * t, column, t);
        }
    }
}
