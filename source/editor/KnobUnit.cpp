/*
 * Wraps one parameter in a captioned rotary knob. A popup-menu click on the slider skips the
 * slider's own mouse handling for the whole press and opens the MIDI-learn menu. The menu reads
 * midiLearn only when a click comes in, so setMidiLearn can be called after construction.
 */
#include "KnobUnit.h"

#include "MidiLearnMenu.h"

#include <utility>

namespace
{
constexpr juce::uint32 kCaptionColour = 0xffcfc8b8;
} // namespace

SnappableSlider::~SnappableSlider() = default;

void SnappableSlider::mouseDown (const juce::MouseEvent& e)
{
    // Cleared on every press so that a flag left from an earlier press cannot swallow this one;
    // only a popup click with a handler sets it again.
    pressWentToMenu = false;
    if (midimenu::isPopupClick (e.mods) && onRightClick)
    {
        pressWentToMenu = true;
        onRightClick();
        return;
    }
    juce::Slider::mouseDown (e);
}

void SnappableSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (pressWentToMenu)
        return;
    juce::Slider::mouseDrag (e);
}

void SnappableSlider::mouseUp (const juce::MouseEvent& e)
{
    // std::exchange returns the flag and clears it in one step, so the release that ends a menu
    // press is swallowed and the next press starts clear.
    if (std::exchange (pressWentToMenu, false))
        return;
    juce::Slider::mouseUp (e);
}

double SnappableSlider::snapValue (double attemptedValue, juce::Slider::DragMode dragMode)
{
    // Values that do not come from a drag pass through unchanged, as does every value while no
    // snap function is set.
    if (! snapFunction || dragMode == juce::Slider::notDragging)
        return attemptedValue;
    return snapFunction (attemptedValue);
}

KnobUnit::KnobUnit (juce::AudioProcessorValueTreeState& parameterStore, const juce::String& parameterId,
    const juce::String& caption, OndrixLookAndFeel& look)
    : lnf (look)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The knob shows no value of its own: the preset bar reads it out.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setLookAndFeel (&lnf);
    addAndMakeVisible (slider);

    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (lnf.getLabelFont (label));
    label.setColour (juce::Label::textColourId, juce::Colour (kCaptionColour));
    addAndMakeVisible (label);

    // The attachment keeps slider and parameter in step from here on, so it is created only after
    // the slider is fully set up.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameterStore, parameterId,
        slider);
    paramId = parameterId;
    // The editor's hover readout finds units by this property.
    getProperties().set ("paramId", paramId);

    // Captures this and reads midiLearn at click time; showMidiLearnMenu returns at once while
    // midiLearn is still null.
    slider.onRightClick = [this] { showMidiLearnMenu (midiLearn, paramId, this, lnf); };
}

KnobUnit::~KnobUnit()
{
    // lnf belongs to the caller, so the slider stops pointing at it before the unit goes.
    slider.setLookAndFeel (nullptr);
    // Detaches from the parameter while the slider still exists.
    attachment.reset();
}

void KnobUnit::mouseDown (const juce::MouseEvent& e)
{
    if (midimenu::isPopupClick (e.mods))
        showMidiLearnMenu (midiLearn, paramId, this, lnf);
}

void KnobUnit::resized()
{
    // The caption strip is capped at the unit's height. At 88 pixels the caption takes rows 73 to
    // 88 and the knob takes 0 to 73; a unit 10 pixels tall is all caption, and the knob gets no
    // height.
    const int labelH = juce::jmin (getHeight(), kLabelStrip);
    label.setBounds (0, getHeight() - labelH, getWidth(), labelH);
    slider.setBounds (0, 0, getWidth(), getHeight() - labelH);
}
