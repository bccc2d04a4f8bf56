#pragma once

#include "OndrixLookAndFeel.h"
#include "SectionBox.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The effects overlay: the chain's master switch and one box per effect, each
// control bound to its parameter. The panel itself draws nothing and passes
// clicks between its boxes to whatever lies beneath.
class EffectsPanel : public juce::Component
{
public:
    // Extra space under the "EFFECTS" title above its single switch.
    static constexpr int kMasterTopPad = 18;

    EffectsPanel (juce::AudioProcessorValueTreeState& apvts, OndrixLookAndFeel& look);
    ~EffectsPanel() override;

    SectionBox fxBox;
    SectionBox distBox;
    SectionBox eqBox;
    SectionBox analogBox;
    SectionBox processBox;
    SectionBox ensembleBox;
    SectionBox delayBox;
    SectionBox reverbBox;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsPanel)
};
