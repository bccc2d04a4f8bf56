/*
 * Builds and lays out the synthesizer editor's main canvas: section boxes of knobs and switches
 * bound to the processor's parameter tree, a preset bar, a mod wheel, a keyboard, loose switches
 * and knobs, an effects overlay and a settings panel. The constructor creates every control and
 * wires the preset bar's FX and settings callbacks and MIDI learn. resized places everything once,
 * deriving five column positions from the boxes' minimum widths and one shared column height.
 * paint draws the picture, wood strips, shadows, a vignette and outlines. applyPanelVisibility
 * keeps the overlay, the FX button and the boxes under the overlay in step, using the fxArea that
 * resized sets.
 */
#include "ContentPanelLayout.h"
#include "EditorMenus.h"
#include "MidiLearnWiring.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace
{
using ContentPanel = OndrixAudioProcessorEditor::ContentPanel;

constexpr juce::uint32 kCaptionColour = 0xffcfc8b8;
constexpr juce::uint32 kNoBackgroundColour = 0xff2a2a2a;
// ARGB values: the shadows and the vignette rim are black at partial alpha, and the centre and
// outline are white at low alpha, so they only tint what lies underneath.
constexpr juce::uint32 kWoodShadowColour = 0x52000000;
constexpr juce::uint32 kKeyboardShadowColour = 0x6b000000;
constexpr juce::uint32 kKeyboardShadowAboveColour = 0x42000000;
constexpr juce::uint32 kVignetteCentreColour = 0x06ffffff;
constexpr juce::uint32 kVignetteRimColour = 0x0e000000;
constexpr juce::uint32 kOutlineColour = 0x20ffffff;
constexpr float kOutlineInset = 2.0f;
constexpr float kOutlineCorner = 8.0f;
constexpr float kOutlineThickness = 1.2f;
constexpr float kWoodShadowWidth = 9.0f;
constexpr float kKeyboardShadowWidth = 13.0f;
constexpr float kWoodBrightening = 1.08f;

// The canvas's strips and gaps.
constexpr int kTopMargin = 7;
// resized takes these from the top of the canvas in order: margin, preset bar, then gap.
constexpr int kPresetBarHeight = 56;
constexpr int kPresetBarGap = 6;
constexpr int kPresetBarX = 24;
constexpr int kPresetBarExtraWidth = 4;
constexpr int kSettingsBelowGear = 8;
constexpr int kColumnGap = 10;
constexpr int kStackGap = 14;
constexpr int kBandGap = 28;
constexpr int kWheelWidth = 70;
constexpr int kWheelHeight = 251;
constexpr int kBandHeight = 269;
constexpr int kKeyboardWidth = 729;
// Measured leftwards from the right edge of column 5.
constexpr int kLooseKnobColumn = 98;
// Single-precision 1 - 5/504 - 6/504: the columns' share of the total width,
// the rest going to the wheel's allowance and the right-hand margin.
constexpr float kColumnShare = 0.97817457f;
// What the total width adds to the five columns' minimum widths.
constexpr int kColumnAllowance = 36;

// "MOD TO" cells: the position column and the lever. A cell is never narrower
// than the other switches' cells, so the five columns, and the preset bar drawn
// across them, keep their full widths whatever the caption font measures; only
// a caption wider than that widens them.
constexpr int kModToPositionColumn = SwitchUnit::kPositionColumn;
// Chosen so that position column plus lever equals SwitchUnit::kCellWidth.
constexpr int kModToMinimumLever = SwitchUnit::kCellWidth - kModToPositionColumn;

// syncMode's index for "Off"; below it oscillator A is synced.
constexpr int kSyncOff = 2;

// Halves away from zero.
int roundAway (double v) { return static_cast<int> (std::lround (v)); }
// std::lround sends halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int roundAway (float v) { return static_cast<int> (std::lround (v)); }

// The wood of the side strips, lifted in brightness; hue, saturation and alpha kept.
juce::Image brightenedWood (const juce::Image& source, float factor)
{
    // A null source yields a null image, which paint skips through its isValid checks.
    if (source.isNull())
        return {};
    // Works on a copy, so the source's pixels stay as they were.
    auto copy = source.createCopy();
    juce::Image::BitmapData data (copy, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < copy.getHeight(); ++y)
        for (int x = 0; x < copy.getWidth(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            // Brightness is scaled, then clamped at 1: 0.5 becomes 0.54, while 0.95 would give
            // 1.026 and is held at 1.0.
            data.setPixelColour (x, y, juce::Colour (c.getHue(), c.getSaturation(), juce::jmin (1.0f, c.getBrightness() * factor), c.getAlpha()));
        }
    return copy;
}

// Switch arguments after the caption.
struct SwitchKind
{
    // Passed to SwitchUnit in this order, right after the look-and-feel.
    int positions;
    bool inverted;
    const char* subLabel;
    int offIndex;
    int extraValue;
};

// The waveform switches and the other plain two-position levers: up and lit is on.
constexpr SwitchKind kOnOff { 2, true, "", 0, OndrixSwitch::kNoExtraValue };

void addKnob (SectionBox& box, juce::AudioProcessorValueTreeState& apvts, const char* paramId, const char* caption)
{
    // Knobs get the fixed knob cell and no top inset.
    box.addCell (new KnobUnit (apvts, paramId, caption, box.lnf), KnobUnit::kCellWidth, KnobUnit::kCellHeight, 0);
}

SwitchUnit* addSwitch (SectionBox& box, juce::AudioProcessorValueTreeState& apvts, const char* paramId,
    const char* caption, const SwitchKind& kind)
{
    auto* unit = new SwitchUnit (apvts, paramId, caption, box.lnf, kind.positions, kind.inverted, kind.subLabel, {},
        kind.offIndex, kind.extraValue);
    // The switch reports its own cell size and top inset, so those may vary with its arguments.
    box.addCell (unit, unit->cellWidth(), unit->cellHeight(), unit->cellTopInset());
    return unit;
}

void paintOutline (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto r = area.toFloat();
    g.setColour (juce::Colour (kOutlineColour));
    // The outline is inset on every side; widths clamped at zero keep an area narrower than twice
    // the inset from giving a negative size.
    g.drawRoundedRectangle ({ r.getX() + kOutlineInset, r.getY() + kOutlineInset,
                                juce::jmax (0.0f, r.getWidth() - 2.0f * kOutlineInset),
                                juce::jmax (0.0f, r.getHeight() - 2.0f * kOutlineInset) },
        kOutlineCorner, kOutlineThickness);
}

// A shadow fading from `start` at (x1, y1) to nothing at (x2, y2), over `area`.
void paintShadow (juce::Graphics& g, juce::Colour start, float x1, float y1, float x2, float y2,
    juce::Rectangle<float> area)
{
    // A linear gradient (the false flag), fading to fully transparent black.
    g.setGradientFill ({ start, x1, y1, juce::Colour (0x00000000), x2, y2, false });
    g.fillRect (area);
}
} // namespace

//==============================================================================
ContentPanel::ContentPanel (OndrixAudioProcessor& p)
    : processor (p), presetDisplay (p, lnf), settingsPanel (p.apvts, lnf), keyboard (p.keyboardState)
{
    // Every paint covers the whole area with the picture or a flat colour, so nothing behind needs
    // drawing.
    setOpaque (true);
    auto& apvts = processor.apvts;

    const auto picture = juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);
    if (picture.isValid())
    {
        const int w = picture.getWidth();
        const int h = picture.getHeight();
        // The background is a middle band of the picture: for h = 1400 it starts at y 300 and is
        // 700 tall.
        background = picture.getClippedImage ({ 0, 300 * h / 1400, w, h / 2 });
        // For w = 2000 and h = 1400 the strips are 23 wide and start 120 down.
        const int sw = 23 * w / 2000;
        const int sy = 120 * h / 1400;
        // 11/14 of the picture's height, stretched by 778/757.
        const int sh = roundAway (static_cast<double> (h) * 0.7857142857142857 * 1.0277410832232496);
        woodLeft = brightenedWood (picture.getClippedImage ({ 0, sy, sw, sh }), kWoodBrightening);
        // The right strip comes from the same height, taken flush with the picture's right edge.
        woodRight = brightenedWood (picture.getClippedImage ({ w - sw, sy, sw, sh }), kWoodBrightening);
    }

    addAndMakeVisible (presetDisplay);
    effectsPanel = std::make_unique<EffectsPanel> (apvts, lnf);
    addChildComponent (*effectsPanel);
    // The FX button calls back here; applyPanelVisibility, reached through showEffects, also sets
    // the button from fxShown.
    presetDisplay.onFx = [this] (bool on) {
        showEffects (on);
        presetDisplay.fxButton.setToggleState (on, juce::dontSendNotification);
    };
    addChildComponent (settingsPanel);
    presetDisplay.onSettings = [this] { toggleSettings(); };

    // Sections, in the order their boxes lie on the canvas's layers.
    modulationBox = addSection ("MODULATION");
    {
        // Shared by the three routing levers: two positions, not inverted, with WHEEL as the
        // sub-label.
        const SwitchKind route { 2, false, "WHEEL", OndrixSwitch::kAlwaysLit, OndrixSwitch::kNoExtraValue };
        addKnob (*modulationBox, apvts, "mmFilEnvAmt", "FIL ENV");
        addSwitch (*modulationBox, apvts, "mmFilEnvRoute", "DIRECT", route);
        modulationBox->newRow();
        addKnob (*modulationBox, apvts, "mmOscBAmt", "OSC B");
        addSwitch (*modulationBox, apvts, "mmOscBRoute", "DIRECT", route);
        modulationBox->newRow();
        addKnob (*modulationBox, apvts, "mmLfoAmt", "LFO");
        addSwitch (*modulationBox, apvts, "mmLfoRoute", "DIRECT", route);
    }

    // The "MOD TO" levers share one width, set by the widest caption.
    {
        const std::pair<const char*, const char*> destinations[] { { "mmToOscAFreq", "OSC A FREQ" },
            { "mmToOscAPw", "OSC A PW" },
            { "mmToOscBFreq", "OSC B FREQ" },
            { "mmToOscBPw", "OSC B PW" },
            { "mmToFilter", "FILTER" } };
        // A default Label only serves to ask the look-and-feel for its plain label font, used for
        // measuring.
        juce::Label plain;
        const auto font = lnf.getLabelFont (plain);
        // The cell width ends up as the larger of SwitchUnit::kCellWidth and the widest caption
        // rounded up; for example, a caption of 80.2 px gives 81 once the minimum is below that.
        int lever = kModToMinimumLever;
        for (const auto& d : destinations)
            lever = juce::jmax (lever, static_cast<int> (std::ceil (font.getStringWidthFloat (d.second)))
                                           - kModToPositionColumn);
        const int cellWidth = lever + kModToPositionColumn;

        modToBox = addSection ("MOD TO");
        for (const auto& d : destinations)
        {
            // Each destination sits on a row of its own.
            modToBox->newRow();
            // Wheel, off and direct; a click on the middle while it is off selects
            // the fourth value, both sources at once.
            modToBox->addCell (new SwitchUnit (apvts, d.first, d.second, lnf, 3, true, {}, { "WH", "OFF", "DIR" }, 1, 3),
                cellWidth, SwitchUnit::kCellHeight, 0);
        }
    }

    oscABox = addSection ("OSCILLATOR A");
    addKnob (*oscABox, apvts, "oscAFreq", "FREQ");
    {
        // Whole semitones while oscillator sync is off; the swept sync sound
        // needs the continuous range.
        auto& freq = static_cast<KnobUnit*> (oscABox->cells.getLast())->slider;
        // The raw parameter value is loaded on every snap, so the rounding follows syncMode at
        // once, with no listener.
        const auto* syncMode = apvts.getRawParameterValue ("syncMode");
        freq.snapFunction = [syncMode] (double v) {
            // Indices 0 and 1 sync oscillator A and pass values through; at 2 or above, 7.4 snaps
            // to 7 and 7.6 to 8.
            if (static_cast<int> (syncMode->load()) < kSyncOff)
                return v;
            return std::round (v);
        };
    }
    addSwitch (*oscABox, apvts, "syncMode", "SYNC", { 3, true, "WIDE", kSyncOff, OndrixSwitch::kNoExtraValue });
    addSwitch (*oscABox, apvts, "oscATri", "TRI", kOnOff);
    addSwitch (*oscABox, apvts, "oscASaw", "SAW", kOnOff);
    addSwitch (*oscABox, apvts, "oscAPulse", "PULSE", kOnOff);
    addKnob (*oscABox, apvts, "oscAPW", "PW");

    oscBBox = addSection ("OSCILLATOR B");
    addKnob (*oscBBox, apvts, "oscBFreq", "FREQ");
    addKnob (*oscBBox, apvts, "oscBFine", "FINE");
    addSwitch (*oscBBox, apvts, "oscBTri", "TRI", kOnOff);
    addSwitch (*oscBBox, apvts, "oscBSaw", "SAW", kOnOff);
    addSwitch (*oscBBox, apvts, "oscBPulse", "PULSE", kOnOff);
    addKnob (*oscBBox, apvts, "oscBPW", "PW");

    lfoBox = addSection ("LFO");
    addKnob (*lfoBox, apvts, "lfoFreq", "FREQ");
    addSwitch (*lfoBox, apvts, "lfoTri", "TRI", kOnOff);
    addSwitch (*lfoBox, apvts, "lfoSaw", "SAW", kOnOff);
    addSwitch (*lfoBox, apvts, "lfoPulse", "PULSE", kOnOff);

    // The loose switches belong to no box; resized places them to the right of the LFO box.
    oscBLoSwitch = std::make_unique<SwitchUnit> (apvts, "oscBLo", "LO", lnf, kOnOff.positions, kOnOff.inverted,
        kOnOff.subLabel, juce::StringArray(), kOnOff.offIndex,
        kOnOff.extraValue);
    addAndMakeVisible (*oscBLoSwitch);
    oscBKbdSwitch = std::make_unique<SwitchUnit> (apvts, "oscBKbd", "KYBD", lnf, kOnOff.positions, kOnOff.inverted,
        kOnOff.subLabel, juce::StringArray(), kOnOff.offIndex,
        kOnOff.extraValue);
    addAndMakeVisible (*oscBKbdSwitch);

    mixerBox = addSection ("MIXER");
    addKnob (*mixerBox, apvts, "mixOscA", "OSC A");
    mixerBox->newRow();
    addKnob (*mixerBox, apvts, "mixOscB", "OSC B");
    mixerBox->newRow();
    addKnob (*mixerBox, apvts, "mixNoise", "NOISE");

    glideClockBox = addSection ("GLIDE / CLOCK");
    addKnob (*glideClockBox, apvts, "glide", "RATE");
    addSwitch (*glideClockBox, apvts, "glideAuto", "AUTO", kOnOff);
    addKnob (*glideClockBox, apvts, "arpClockDiv", "CLOCK");

    // The arpeggiator's levers carry their upper setting as a sub-label.
    arpBox = addSection ("ARPEGGIATOR");
    addSwitch (*arpBox, apvts, "arpOn", "OFF", { 2, true, "ON", 0, OndrixSwitch::kNoExtraValue });
    addSwitch (*arpBox, apvts, "arpDirection", "Down",
        { 3, true, "Up", OndrixSwitch::kAlwaysLit, OndrixSwitch::kNoExtraValue });
    addSwitch (*arpBox, apvts, "arpOctaves", "1", { 3, true, "3", OndrixSwitch::kAlwaysLit, OndrixSwitch::kNoExtraValue });

    filterBox = addSection ("FILTER");
    addKnob (*filterBox, apvts, "cutoff", "CUTOFF");
    addKnob (*filterBox, apvts, "resonance", "RESONANCE");
    addKnob (*filterBox, apvts, "filtEnvAmt", "ENV AMT");
    addKnob (*filterBox, apvts, "filtKbdAmount", "KBD AMT");
    filterBox->newRow();
    addKnob (*filterBox, apvts, "filtAttack", "ATTACK");
    addKnob (*filterBox, apvts, "filtDecay", "DECAY");
    addKnob (*filterBox, apvts, "filtSustain", "SUSTAIN");
    addKnob (*filterBox, apvts, "filtRelease", "RELEASE");

    ampBox = addSection ("AMP ENVELOPE");
    addKnob (*ampBox, apvts, "ampAttack", "ATTACK");
    addKnob (*ampBox, apvts, "ampDecay", "DECAY");
    addKnob (*ampBox, apvts, "ampSustain", "SUSTAIN");
    addKnob (*ampBox, apvts, "ampRelease", "RELEASE");

    vintageKnob = std::make_unique<KnobUnit> (apvts, "vintageAmount", "VINTAGE", lnf);
    addAndMakeVisible (*vintageKnob);
    volumeKnob = std::make_unique<KnobUnit> (apvts, "volume", "VOLUME", lnf);
    addAndMakeVisible (*volumeKnob);

    modWheel.setSliderStyle (juce::Slider::LinearVertical);
    modWheel.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    modWheel.setLookAndFeel (&lnf);
    // Sets a "wheel" property on the slider, which shares the panel's look-and-feel lnf.
    modWheel.getProperties().set ("wheel", true);
    addAndMakeVisible (modWheel);
    // The attachment keeps the slider and the "modWheel" parameter in sync in both directions.
    modWheelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, "modWheel",
        modWheel);

    modWheelLabel.setText ("MOD", juce::dontSendNotification);
    modWheelLabel.setJustificationType (juce::Justification::centred);
    modWheelLabel.setFont (lnf.getLabelFont (modWheelLabel));
    modWheelLabel.setColour (juce::Label::textColourId, juce::Colour (kCaptionColour));
    addAndMakeVisible (modWheelLabel);

    keyboard.showPlayableRange();
    addAndMakeVisible (keyboard);

    // Every knob and switch below the panel, the overlays' included, opens the
    // learn menu from now on; the banner follows the learn state.
    learnwiring::connectUnits (*this, &processor.midiLearn);
    // Kept as a member and checked on every call, so clearing it stops banner updates without
    // touching the midiLearn callback.
    showMidiLearnBanner = [this] (const juce::String& text) { presetDisplay.setMidiLearnBanner (text); };
    processor.midiLearn.onChange = learnwiring::makeBannerCallback (processor.midiLearn, [this] (const juce::String& text) {
        if (showMidiLearnBanner)
            showMidiLearnBanner (text);
    });
}

ContentPanel::~ContentPanel()
{
    // Menus of its units and preset bar close with the panel, choosing nothing.
    editormenus::closeMenusWithin (*this);
    // A notification posted before the panel went then finds nothing to call.
    processor.midiLearn.onChange = nullptr;
    // JUCE asserts when a look-and-feel is destroyed while a component still points to it, so the
    // slider lets go of lnf here.
    modWheel.setLookAndFeel (nullptr);
}

SectionBox* ContentPanel::addSection (const juce::String& title)
{
    // sections keeps the boxes in creation order, and applyPanelVisibility walks it to hide the
    // boxes under the overlay.
    auto* box = sections.add (new SectionBox (title, lnf));
    addAndMakeVisible (box);
    return box;
}

void ContentPanel::showEffects (bool on)
{
    // fxShown is the single source that the overlay, the button, the hidden boxes and paint all
    // read.
    fxShown = on;
    applyPanelVisibility();
}

void ContentPanel::toggleSettings()
{
    // toFront(false) raises the panel above its siblings without taking keyboard focus.
    settingsPanel.setVisible (! settingsPanel.isVisible());
    if (settingsPanel.isVisible())
        settingsPanel.toFront (false);
}

void ContentPanel::applyPanelVisibility()
{
    // The FX button stays lit exactly while the effects are shown, however
    // they were shown or hidden.
    presetDisplay.fxButton.setToggleState (fxShown, juce::dontSendNotification);

    if (effectsPanel != nullptr)
    {
        effectsPanel->setVisible (fxShown);
        if (fxShown)
            effectsPanel->toFront (false);
    }

    // fxArea stays empty until resized has run, so before layout only the overlay and the button
    // change.
    if (! fxArea.isEmpty())
    {
        const auto apply = [this] (juce::Component* c) {
            // Only components lying wholly inside fxArea are hidden; the bottom band starts below
            // it and stays visible.
            if (c != nullptr && fxArea.contains (c->getBounds()))
                c->setVisible (! fxShown);
        };
        for (auto* box : sections)
            apply (box);
        apply (oscBLoSwitch.get());
        apply (oscBKbdSwitch.get());
    }
    repaint();
}

//==============================================================================
void ContentPanel::resized()
{
    // The layout stretches boxes by rewriting their gaps, which a second run
    // would measure again: the canvas is laid out once.
    if (laidOut || getWidth() <= 0 || getHeight() <= 0)
        return;
    // A zero-sized first call returns before this, so layout waits for real bounds.
    laidOut = true;

    using namespace panellayout;
    const int W = getWidth();
    const int H = getHeight();

    // take never gives more than remains: with H = 50 the margin takes 7, the bar 43 and the gap
    // 0, so top is 50.
    int left = H;
    const auto take = [&left] (int n) {
        const int taken = juce::jmin (n, left);
        left -= taken;
        return taken;
    };
    const int barY = take (kTopMargin);
    const int barH = take (kPresetBarHeight);
    const int top = barY + barH + take (kPresetBarGap);

    const int m1 = modulationBox->minWidth();
    const int m2 = modToBox->minWidth();
    // Column 3 stacks OSC A, OSC B and LFO, and column 5 stacks filter and amp, so each takes the
    // widest of its boxes.
    const int m3 = juce::jmax (oscABox->minWidth(), oscBBox->minWidth(), lfoBox->minWidth());
    const int m4 = mixerBox->minWidth();
    const int m5 = juce::jmax (filterBox->minWidth(), ampBox->minWidth());
    const int S = m1 + m2 + m3 + m4 + m5 + kColumnAllowance;

    // T is the total width of which S is kColumnShare: S = 700 gives T ≈ 715.6, a bar 716 + 4 =
    // 720 wide.
    const float T = static_cast<float> (S) / kColumnShare;
    const juce::Rectangle<int> presetBarArea (kPresetBarX, barY, juce::jmax (0, roundAway (T) + kPresetBarExtraWidth),
        barH);
    presetDisplay.setBounds (presetBarArea);

    // The left margin is 5/504 of T: for T ≈ 715.6 that is 7.1, rounded to 7, so x1 = 31.
    const int x1 = kPresetBarX + roundAway (T * 5.0f / 504.0f);
    const int x2 = x1 + m1 + kColumnGap;
    const int x3 = x2 + m2 + kColumnGap;
    const int x4 = x3 + m3 + kColumnGap;
    const int x5 = x4 + m4 + kColumnGap;
    // R is the right edge of column 5 and anchors the loose knob column.
    const int R = x5 + m5;

    const int hMod = naturalHeight (*modulationBox);
    const int hModTo = naturalHeight (*modToBox);
    const int hOscA = naturalHeight (*oscABox);
    const int hOscB = naturalHeight (*oscBBox);
    const int hLfo = naturalHeight (*lfoBox);
    const int hMix = naturalHeight (*mixerBox);
    const int hFilt = naturalHeight (*filterBox);
    const int hAmp = naturalHeight (*ampBox);
    // The shared height C is the tallest of the one-box columns and the stacked columns with their
    // gaps.
    const int C = std::max ({ hMod, hModTo, hOscA + hOscB + hLfo + 2 * kStackGap, hMix, hFilt + hAmp + kStackGap });

    stretchRowsToHeight (*modulationBox, x1, top, m1, C);
    stretchRowsToHeight (*modToBox, x2, top, m2, C);

    oscABox->setBounds (x3, top, m3, hOscA);
    oscBBox->setBounds (x3, top + hOscA + kStackGap, m3, hOscB);
    // The LFO box takes what is left of C under the oscillators, never less than its natural
    // height, and only its own minimum width, which leaves room on its right.
    stretchRowsToHeight (*lfoBox, x3, top + hOscA + hOscB + 2 * kStackGap, lfoBox->minWidth(),
        juce::jmax (C - hOscA - hOscB - 2 * kStackGap, hLfo));

    // The two loose switches centred in the width column 3 has to spare
    // right of the LFO box (they may reach past its edges).
    const int spare = m3 - lfoBox->minWidth();
    const int lfoRight = lfoBox->getRight();
    looseSwitchArea = { lfoRight + kColumnGap, lfoBox->getY(), spare - kColumnGap, lfoBox->getHeight() };
    const int pairWidth = 2 * SwitchUnit::kCellWidth;
    // Centring offset: spare 200, gap 10 and a pair 120 wide give d = 35; it turns negative when
    // the pair is wider than the room.
    const int d = (spare - kColumnGap - pairWidth) / 2;
    // Lever bodies on the LFO row's centre line.
    const int yS = firstRowCentre (*lfoBox) - (SwitchUnit::kCellHeight - SwitchUnit::kLabelStrip) / 2;
    oscBLoSwitch->setBounds (lfoRight + kColumnGap + d, yS, SwitchUnit::kCellWidth, SwitchUnit::kCellHeight);
    oscBKbdSwitch->setBounds (lfoRight + kColumnGap + SwitchUnit::kCellWidth + d, yS, SwitchUnit::kCellWidth,
        SwitchUnit::kCellHeight);

    stretchRowsToHeight (*mixerBox, x4, top, m4, C);
    stretchColumnToHeight ({ filterBox, ampBox }, x5, top, m5, C);

    // The bottom band: wheel, glide and arpeggiator, keyboard, loose knobs.
    const int B = top + C + kBandGap;
    modWheel.setBounds (x1, B, kWheelWidth, kWheelHeight);
    // The glide and arpeggiator column sits right of the wheel and spans columns 1 and 2 with
    // their gap.
    stretchColumnToHeight ({ glideClockBox, arpBox }, x1 + kWheelWidth + kColumnGap, B, m1 + m2 + kColumnGap,
        kBandHeight);
    keyboardArea = { x1 + m1 + m2 + kWheelWidth + 3 * kColumnGap, B, kKeyboardWidth, kBandHeight };
    keyboard.setKeyWidth (StyledKeyboard::kKeyWidth);
    keyboard.setBounds (keyboardArea);

    looseKnobArea = { R - kLooseKnobColumn, B, kLooseKnobColumn, kBandHeight };
    const int knobX = R - kLooseKnobColumn + kColumnGap;
    // Same centring as the loose switches: the knob body, without its label strip, is centred on
    // each box's first row.
    const int knobLift = (KnobUnit::kCellHeight - KnobUnit::kLabelStrip) / 2;
    vintageKnob->setBounds (knobX, firstRowCentre (*glideClockBox) - knobLift, KnobUnit::kCellWidth,
        KnobUnit::kCellHeight);
    volumeKnob->setBounds (knobX, firstRowCentre (*arpBox) - knobLift, KnobUnit::kCellWidth, KnobUnit::kCellHeight);
    // The MOD caption shares its strip with the volume knob's caption.
    modWheelLabel.setBounds (x1, volumeKnob->getBottom() - KnobUnit::kLabelStrip, kWheelWidth, KnobUnit::kLabelStrip);

    settingsPanel.setBounds (0, 0, W, H);
    // The settings box hangs below the gear, its right edge under the gear's.
    settingsPanel.anchor = presetDisplay.getPosition() + presetDisplay.gearButton.getBounds().getBottomRight()
                           + juce::Point<int> (0, kSettingsBelowGear);
    // setBounds above ran before the new anchor was set, so resized is called again to place the
    // box with it.
    settingsPanel.resized();

    // fxArea covers all five columns at height C, in the panel's coordinates.
    fxArea = { x1, top, R - x1, C };
    if (effectsPanel != nullptr)
    {
        auto& fx = *effectsPanel;
        fx.setBounds (fxArea);
        int widest = 0;
        // Each row runs left to right from the overlay's left edge, at minimum widths with
        // kStackGap between them; y and height copy a main-canvas box, with y moved into overlay
        // coordinates by subtracting top. widest keeps the longest row.
        const auto placeRow = [&widest] (std::initializer_list<SectionBox*> row, const SectionBox& alignedWith,
                                  int overlayTop) {
            int x = 0;
            for (auto* box : row)
            {
                if (x > 0)
                    x += kStackGap;
                box->setBounds (x, alignedWith.getY() - overlayTop, box->minWidth(), alignedWith.getHeight());
                x += box->minWidth();
            }
            widest = juce::jmax (widest, x);
        };
        placeRow ({ &fx.distBox, &fx.eqBox }, *oscABox, top);
        placeRow ({ &fx.analogBox, &fx.processBox, &fx.ensembleBox }, *oscBBox, top);
        placeRow ({ &fx.delayBox, &fx.reverbBox }, *lfoBox, top);
        const int masterWidth = fx.fxBox.minWidth();
        // The master box ends flush with the widest row, on the OSC B row.
        fx.fxBox.setBounds (widest - masterWidth, oscBBox->getY() - top, masterWidth, oscBBox->getHeight());
    }

    // Runs now that fxArea is known, so boxes inside it are hidden if the effects are already
    // shown.
    applyPanelVisibility();
}

//==============================================================================
void ContentPanel::paint (juce::Graphics& g)
{
    const float W = static_cast<float> (getWidth());
    const float H = static_cast<float> (getHeight());
    // The wood strips are 1.15 % of the width, rounded: W = 1000 gives 11.5, so 12.
    const float s = static_cast<float> (roundAway (W * 0.0115f));

    if (background.isNull())
        g.fillAll (juce::Colour (kNoBackgroundColour));
    else
        g.drawImage (background, { 0.0f, 0.0f, W, H }, juce::RectanglePlacement::stretchToFit);

    if (woodLeft.isValid())
        g.drawImage (woodLeft, { 0.0f, 0.0f, s, H }, juce::RectanglePlacement::stretchToFit);
    if (woodRight.isValid())
        g.drawImage (woodRight, { W - s, 0.0f, s, H }, juce::RectanglePlacement::stretchToFit);

    const juce::Colour woodShadow (kWoodShadowColour);
    // Each shadow starts at the inner edge of its strip and fades towards the centre.
    paintShadow (g, woodShadow, s, 0.0f, s + kWoodShadowWidth, 0.0f, { s, 0.0f, kWoodShadowWidth, H });
    paintShadow (g, woodShadow, W - s, 0.0f, W - s - kWoodShadowWidth, 0.0f,
        { W - s - kWoodShadowWidth, 0.0f, kWoodShadowWidth, H });

    if (! keyboardArea.isEmpty())
    {
        const auto k = keyboardArea.toFloat();
        const float kx = k.getX(), ky = k.getY(), kw = k.getWidth(), kh = k.getHeight();
        const float d = kKeyboardShadowWidth;
        const juce::Colour side (kKeyboardShadowColour);
        // Shadows below the keyboard and on both sides, then a lighter one above.
        paintShadow (g, side, 0.0f, ky + kh, 0.0f, ky + kh + d, { kx, ky + kh, kw, d });
        paintShadow (g, side, kx + kw, 0.0f, kx + kw + d, 0.0f, { kx + kw, ky, d, kh });
        paintShadow (g, side, kx, 0.0f, kx - d, 0.0f, { kx - d, ky, d, kh });
        paintShadow (g, juce::Colour (kKeyboardShadowAboveColour), 0.0f, ky, 0.0f, ky - d, { kx, ky - d, kw, d });
    }

    // A radial gradient centred a little above the middle, reaching the rim colour at the top-left
    // corner.
    g.setGradientFill ({ juce::Colour (kVignetteCentreColour), 0.5f * W, 0.45f * H, juce::Colour (kVignetteRimColour),
        0.0f, 0.0f, true });
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, W, H));

    // The loose switches lie under the effects overlay while it is shown;
    // the loose knobs never do.
    if (! looseSwitchArea.isEmpty() && ! fxShown)
        paintOutline (g, looseSwitchArea);
    if (! looseKnobArea.isEmpty())
        paintOutline (g, looseKnobArea);
}
