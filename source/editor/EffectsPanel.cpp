/*
 * Builds the effects overlay's eight section boxes. Each box is one row: an on switch, then its
 * knobs, all bound to parameters by ID. The EQ box also gets bracket labels over its knob pairs,
 * and every box is added as a child. The panel sets no bounds of its own; the boxes are public so
 * that the code laying them out can reach them.
 */
#include "EffectsPanel.h"

#include "KnobUnit.h"
#include "SwitchUnit.h"

#include <initializer_list>

namespace
{
// A knob's parameter ID and its caption, in the form fillBox takes them.
struct KnobCell
{
    const char* paramId;
    const char* caption;
};

// Fills a box in one row: the effect's on switch, then its knobs.
void fillBox (SectionBox& box, juce::AudioProcessorValueTreeState& apvts, const char* switchId,
    std::initializer_list<KnobCell> knobs)
{
    // On is drawn lever up and lit, off down and plain.
    auto* onSwitch = new SwitchUnit (apvts, switchId, "ON", box.lnf, 2, true, {}, {}, 0, OndrixSwitch::kNoExtraValue);
    // The switch supplies its own cell size and top inset, while every knob uses the fixed
    // KnobUnit size with no inset.
    box.addCell (onSwitch, onSwitch->cellWidth(), onSwitch->cellHeight(), onSwitch->cellTopInset());
    for (const auto& knob : knobs)
        box.addCell (new KnobUnit (apvts, knob.paramId, knob.caption, box.lnf), KnobUnit::kCellWidth,
            KnobUnit::kCellHeight, 0);
}
} // namespace

EffectsPanel::EffectsPanel (juce::AudioProcessorValueTreeState& apvts, OndrixLookAndFeel& look)
    : fxBox ("EFFECTS", look),
      distBox ("DISTORTION", look),
      eqBox ("EQ", look),
      analogBox ("ANALOG", look),
      processBox ("PROCESS", look),
      ensembleBox ("ENSEMBLE", look),
      delayBox ("DELAY", look),
      reverbBox ("REVERB", look)
{
    fillBox (fxBox, apvts, "fxOn", {});
    // This is set after filling because naturalHeight counts it. When this single-row box is
    // stretched, stretchRowsToHeight replaces it with half the spare height.
    fxBox.topPad = kMasterTopPad;
    fillBox (distBox, apvts, "distOn", { { "distType", "TYPE" }, { "distAmt", "AMOUNT" }, { "distTone", "TONE" } });
    // The six knobs become cells 1 to 6, frequency then gain for each band, so each bracket below
    // spans an adjacent pair.
    fillBox (eqBox, apvts, "resqOn",
        { { "resqBassF", "FREQ" }, { "resqBassA", "GAIN" }, { "resqMidF", "FREQ" }, { "resqMidA", "GAIN" },
            { "resqHighF", "FREQ" }, { "resqHighA", "GAIN" } });
    // Each band's bracket joins its two knobs, never the switch (cell 0).
    eqBox.addBandBracket (1, 2, "BASS");
    eqBox.addBandBracket (3, 4, "MID");
    eqBox.addBandBracket (5, 6, "HIGH");
    fillBox (analogBox, apvts, "analogOn", { { "analogMode", "MODE" }, { "analogDrive", "DRIVE" } });
    fillBox (processBox, apvts, "procOn", { { "procTrans", "TRANSIENTS" }, { "procWidth", "WIDTH" } });
    fillBox (ensembleBox, apvts, "ensemble", { { "ensRate", "RATE" }, { "ensDepth", "DEPTH" } });
    fillBox (delayBox, apvts, "dlyOn",
        { { "dlyTime", "TIME" }, { "dlyRegen", "REGEN" }, { "dlyMod", "MOD" }, { "dlySpread", "SPREAD" },
            { "dlyMix", "LEVEL" } });
    fillBox (reverbBox, apvts, "revOn",
        { { "revPre", "PRE" }, { "revDecay", "DECAY" }, { "revFocus", "FOCUS" }, { "revMix", "MIX" } });

    // Boxes are added in this order, so a later box is drawn above an earlier one wherever they
    // overlap.
    for (auto* box : { &fxBox, &distBox, &eqBox, &analogBox, &processBox, &ensembleBox, &delayBox, &reverbBox })
        addAndMakeVisible (box);

    setOpaque (false);
    // Gaps between the boxes belong to whatever lies beneath.
    setInterceptsMouseClicks (false, true);
}

EffectsPanel::~EffectsPanel() = default;
