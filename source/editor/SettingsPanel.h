#pragma once

#include "OndrixLookAndFeel.h"
#include "SwitchUnit.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The settings overlay: covers the whole canvas, dims it, and shows a box with
// the instance-wide switches (HQ, RQ, AGED, VX ENV, BPM SYNC) and the version.
// A click outside the box closes it. While eco is on the RQ switch is dimmed
// and takes no clicks; flipping VX ENV rescales the filter envelope amount so
// the sound stays close to what it was.
class SettingsPanel : public juce::Component
{
public:
    static constexpr int kBoxWidth = 434;
    static constexpr int kBoxHeight = 188;
    static constexpr int kInset = 22;
    static constexpr int kTitleHeight = 26;
    static constexpr int kSwitchRowY = 92;
    static constexpr int kVersionHeight = 36;
    static constexpr float kVersionFontHeight = 11.0f;
    static constexpr const char* kVersionText = "v1.00";

    SettingsPanel (juce::AudioProcessorValueTreeState& apvts, OndrixLookAndFeel& look);
    ~SettingsPanel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The filter envelope amount (normalised) after VX ENV is switched on or off.
    static float rescaledEnvelopeAmount (float amount, bool vxEnvOn) noexcept;

    juce::Rectangle<int> box;
    // Where the box's top-right corner goes; (0, 0) centres the box.
    juce::Point<int> anchor;
    OndrixLookAndFeel& lnf;
    juce::Label title;
    SwitchUnit ecoSwitch;
    SwitchUnit rqSwitch;
    SwitchUnit agedSwitch;
    SwitchUnit vxEnvSwitch;
    SwitchUnit bpmSyncSwitch;
    juce::Label versionLabel;
    // Declared last: it stops following "eco" before the switches go.
    std::unique_ptr<juce::ParameterAttachment> ecoAttachment;

private:
    void ecoChanged (float ecoValue);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
