// The content panel as the editor builds it: where every control lies on the
// canvas (worked out here from the panel's layout rules and the fonts' own
// measures), oscillator A's semitone snap, the effects and settings overlays,
// the painted outlines, and the box-stretching rules on their own.

#include "ContentPanelLayout.h"
#include "EditorFixtures.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;
using ContentPanel = OndrixAudioProcessorEditor::ContentPanel;

namespace
{
class ContentPanelTest : public etest::EditorFixture
{
protected:
    ContentPanel& panel() { return editor->content; }

    // Every knob and switch unit below c, by parameter.
    static void collectUnits (juce::Component& c, std::map<std::string, juce::Component*>& units)
    {
        for (auto* child : c.getChildren())
        {
            if (dynamic_cast<KnobUnit*> (child) != nullptr || dynamic_cast<SwitchUnit*> (child) != nullptr)
                units[child->getProperties()["paramId"].toString().toStdString()] = child;
            else
                collectUnits (*child, units);
        }
    }

    juce::Rectangle<int> onCanvas (juce::Component& c)
    {
        return panel().getLocalArea (c.getParentComponent(), c.getBounds());
    }
};

//==============================================================================
// The expected layout, from the rules the panel is drawn to.
struct Cell
{
    std::string id;
    int w, h, inset;
};

struct Box
{
    Box (std::string t, std::vector<std::vector<Cell>> r, int pad = 0) : title (std::move (t)), rows (std::move (r)), topPad (pad) {}

    std::string title;
    std::vector<std::vector<Cell>> rows;
    int topPad = 0;
    juce::Rectangle<int> bounds; // on the canvas, or in the effects overlay
};

Cell knob (const char* id) { return { id, 78, 88, 0 }; }
Cell lever (const char* id) { return { id, 78, 52, 0 }; }
Cell captioned (const char* id) { return { id, 78, 67, 15 }; }

int ceilWidth (const juce::Font& f, const char* text)
{
    return static_cast<int> (std::ceil (f.getStringWidthFloat (text)));
}

int minWidth (const Box& b, const juce::Font& titleFont)
{
    int widest = 0;
    for (const auto& row : b.rows)
    {
        int w = 0;
        for (const auto& c : row)
            w += c.w;
        widest = std::max (widest, w);
    }
    return std::max (widest, ceilWidth (titleFont, b.title.c_str())) + 20;
}

int rowHeight (const std::vector<Cell>& row)
{
    int h = 0;
    for (const auto& c : row)
        h = std::max (h, c.h);
    return h;
}

// Margin 10 + title 20 + margin 10, the rows 6 apart.
int natural (const Box& b)
{
    int h = 40 + b.topPad + 6 * (static_cast<int> (b.rows.size()) - 1);
    for (const auto& row : b.rows)
        h += rowHeight (row);
    return h;
}

// Fills the box's height: wider gaps between several rows, a single row centred.
std::vector<int> stretch (Box& b, juce::Rectangle<int> r)
{
    const int spare = std::max (0, r.getHeight() - natural (b));
    std::vector<int> gaps (b.rows.size() > 1 ? b.rows.size() - 1 : 0, 6);
    if (b.rows.size() > 1)
        for (auto& g : gaps)
            g += spare / static_cast<int> (b.rows.size() - 1);
    else
        b.topPad = spare / 2;
    b.bounds = r;
    return gaps;
}

// Each cell of a box, in the coordinates the box lies in: cells left to
// right from the margin; a row's bodies (the part between the optional top
// caption and the 15-pixel label strip) centred on one line.
void placeCells (const Box& b, const std::vector<int>& gaps, juce::Point<int> origin,
    std::map<std::string, juce::Rectangle<int>>& out)
{
    int y = 30 + b.topPad;
    for (size_t r = 0; r < b.rows.size(); ++r)
    {
        if (r > 0)
            y += r - 1 < gaps.size() ? gaps[r - 1] : 6;
        const int rowH = rowHeight (b.rows[r]);
        const int centre = y + (rowH - 15) / 2;
        int x = 10;
        for (const auto& c : b.rows[r])
        {
            const int cy = centre - c.inset - (c.h - 15 - c.inset) / 2;
            out[c.id] = juce::Rectangle<int> (x, cy, c.w, c.h) + b.bounds.getPosition() + origin;
            x += c.w;
        }
        y += rowH;
    }
}

// The canvas y of the centre line of the box's first row.
int firstRowCentre (const Box& b) { return b.bounds.getY() + 30 + b.topPad + (rowHeight (b.rows[0]) - 15) / 2; }
} // namespace

//==============================================================================
TEST_F (ContentPanelTest, EveryControlLiesWhereTheLayoutRulesPutIt)
{
    juce::Label plainLabel;
    const auto labelFont = panel().lnf.getLabelFont (plainLabel);
    const auto titleFont = panel().lnf.sectionHeaderFont();

    // "MOD TO": one width for its five levers, from the widest caption, never
    // narrower than a plain switch's cell.
    int modToWidth = 78;
    for (const char* caption : { "OSC A FREQ", "OSC A PW", "OSC B FREQ", "OSC B PW", "FILTER" })
        modToWidth = std::max (modToWidth, ceilWidth (labelFont, caption));
    const auto modTo = [modToWidth] (const char* id) { return Cell { id, modToWidth, 52, 0 }; };

    Box mod { "MODULATION", { { knob ("mmFilEnvAmt"), captioned ("mmFilEnvRoute") },
                                { knob ("mmOscBAmt"), captioned ("mmOscBRoute") },
                                { knob ("mmLfoAmt"), captioned ("mmLfoRoute") } } };
    Box to { "MOD TO", { { modTo ("mmToOscAFreq") }, { modTo ("mmToOscAPw") }, { modTo ("mmToOscBFreq") },
                           { modTo ("mmToOscBPw") }, { modTo ("mmToFilter") } } };
    Box oscA { "OSCILLATOR A", { { knob ("oscAFreq"), captioned ("syncMode"), lever ("oscATri"), lever ("oscASaw"),
                                   lever ("oscAPulse"), knob ("oscAPW") } } };
    Box oscB { "OSCILLATOR B", { { knob ("oscBFreq"), knob ("oscBFine"), lever ("oscBTri"), lever ("oscBSaw"),
                                   lever ("oscBPulse"), knob ("oscBPW") } } };
    Box lfo { "LFO", { { knob ("lfoFreq"), lever ("lfoTri"), lever ("lfoSaw"), lever ("lfoPulse") } } };
    Box mixer { "MIXER", { { knob ("mixOscA") }, { knob ("mixOscB") }, { knob ("mixNoise") } } };
    Box glide { "GLIDE / CLOCK", { { knob ("glide"), lever ("glideAuto"), knob ("arpClockDiv") } } };
    Box arp { "ARPEGGIATOR", { { captioned ("arpOn"), captioned ("arpDirection"), captioned ("arpOctaves") } } };
    Box filter { "FILTER", { { knob ("cutoff"), knob ("resonance"), knob ("filtEnvAmt"), knob ("filtKbdAmount") },
                               { knob ("filtAttack"), knob ("filtDecay"), knob ("filtSustain"), knob ("filtRelease") } } };
    Box amp { "AMP ENVELOPE", { { knob ("ampAttack"), knob ("ampDecay"), knob ("ampSustain"), knob ("ampRelease") } } };

    std::map<std::string, juce::Rectangle<int>> expected;

    // Five columns under the 7 + 56 + 6 pixel top strip.
    const int top = 69;
    const int m1 = minWidth (mod, titleFont), m2 = minWidth (to, titleFont);
    const int m3 = std::max ({ minWidth (oscA, titleFont), minWidth (oscB, titleFont), minWidth (lfo, titleFont) });
    const int m4 = minWidth (mixer, titleFont);
    const int m5 = std::max (minWidth (filter, titleFont), minWidth (amp, titleFont));
    const float total = static_cast<float> (m1 + m2 + m3 + m4 + m5 + 36) / 0.97817457f;
    const int x1 = 24 + static_cast<int> (std::lround (total * 5.0f / 504.0f));
    const int x2 = x1 + m1 + 10, x3 = x2 + m2 + 10, x4 = x3 + m3 + 10, x5 = x4 + m4 + 10, right = x5 + m5;
    // The columns take their cells' widths (every title is narrower): two
    // cells, one lever, six cells, one knob and four knobs, each with 10 px
    // margins, so S = 176 + 98 + 488 + 98 + 332 + 36 = 1228 and T = 1255.4:
    // the bar is round(T) + 4 = 1259 wide, the wheel's allowance round(T x
    // 5/504) = 12 puts the first column at 36, and the columns end at 1268.
    EXPECT_EQ (m1 + m2 + m3 + m4 + m5 + 36, 1228);
    EXPECT_EQ (static_cast<int> (std::lround (total)) + 4, 1259);
    EXPECT_EQ (x1, 36);
    EXPECT_EQ (right, 1268);
    const int column = std::max ({ natural (mod), natural (to), natural (oscA) + natural (oscB) + natural (lfo) + 28,
        natural (mixer), natural (filter) + natural (amp) + 14 });
    // The single-row oscillator and LFO boxes set the height, and the bottom
    // band ends at the canvas's edge.
    EXPECT_EQ (column, 412);
    const int band = top + column + 28;
    EXPECT_EQ (band + 269, 778);

    std::vector<std::pair<Box*, std::vector<int>>> laid;
    laid.push_back ({ &mod, stretch (mod, { x1, top, m1, column }) });
    laid.push_back ({ &to, stretch (to, { x2, top, m2, column }) });
    oscA.bounds = { x3, top, m3, natural (oscA) };
    oscB.bounds = { x3, oscA.bounds.getBottom() + 14, m3, natural (oscB) };
    laid.push_back ({ &oscA, {} });
    laid.push_back ({ &oscB, {} });
    const int lfoTop = oscB.bounds.getBottom() + 14;
    const int lfoHeight = std::max (top + column - lfoTop, natural (lfo));
    laid.push_back ({ &lfo, stretch (lfo, { x3, lfoTop, minWidth (lfo, titleFont), lfoHeight }) });
    laid.push_back ({ &mixer, stretch (mixer, { x4, top, m4, column }) });
    filter.bounds = { x5, top, m5, natural (filter) };
    laid.push_back ({ &filter, {} });
    laid.push_back ({ &amp, stretch (amp, { x5, filter.bounds.getBottom() + 14, m5,
                                              top + column - filter.bounds.getBottom() - 14 }) });
    glide.bounds = { x1 + 80, band, m1 + m2 + 10, natural (glide) };
    laid.push_back ({ &glide, {} });
    laid.push_back ({ &arp, stretch (arp, { x1 + 80, glide.bounds.getBottom() + 14, m1 + m2 + 10,
                                              std::max (0, band + 269 - glide.bounds.getBottom() - 14) }) });
    for (auto& [box, gaps] : laid)
    {
        expected["box " + box->title] = box->bounds;
        placeCells (*box, gaps, {}, expected);
    }

    // The loose levers share the LFO row's centre line, in the width column 3 spares.
    const int spare = m3 - lfo.bounds.getWidth();
    const int leverY = firstRowCentre (lfo) - 18;
    const int leverX = lfo.bounds.getRight() + 10 + (spare - 166) / 2;
    expected["oscBLo"] = { leverX, leverY, 78, 52 };
    expected["oscBKbd"] = { leverX + 78, leverY, 78, 52 };
    expected["vintageAmount"] = { right - 88, firstRowCentre (glide) - 36, 78, 88 };
    expected["volume"] = { right - 88, firstRowCentre (arp) - 36, 78, 88 };

    // The effects overlay covers the five columns; its rows line up with column 3.
    const juce::Rectangle<int> fxArea (x1, top, right - x1, column);
    Box master { "EFFECTS", { { lever ("fxOn") } }, 18 };
    Box dist { "DISTORTION", { { lever ("distOn"), knob ("distType"), knob ("distAmt"), knob ("distTone") } } };
    Box eq { "EQ", { { lever ("resqOn"), knob ("resqBassF"), knob ("resqBassA"), knob ("resqMidF"), knob ("resqMidA"),
                       knob ("resqHighF"), knob ("resqHighA") } } };
    Box analog { "ANALOG", { { lever ("analogOn"), knob ("analogMode"), knob ("analogDrive") } } };
    Box process { "PROCESS", { { lever ("procOn"), knob ("procTrans"), knob ("procWidth") } } };
    Box ensemble { "ENSEMBLE", { { lever ("ensemble"), knob ("ensRate"), knob ("ensDepth") } } };
    Box delay { "DELAY", { { lever ("dlyOn"), knob ("dlyTime"), knob ("dlyRegen"), knob ("dlyMod"), knob ("dlySpread"),
                             knob ("dlyMix") } } };
    Box reverb { "REVERB", { { lever ("revOn"), knob ("revPre"), knob ("revDecay"), knob ("revFocus"), knob ("revMix") } } };
    int widestRow = 0;
    const std::vector<std::pair<std::vector<Box*>, const Box*>> fxRows {
        { { &dist, &eq }, &oscA }, { { &analog, &process, &ensemble }, &oscB }, { { &delay, &reverb }, &lfo }
    };
    for (const auto& [row, alignedWith] : fxRows)
    {
        int x = 0;
        for (auto* b : row)
        {
            b->bounds = { x, alignedWith->bounds.getY() - top, minWidth (*b, titleFont),
                alignedWith->bounds.getHeight() };
            x += b->bounds.getWidth() + 14;
        }
        widestRow = std::max (widestRow, x - 14);
    }
    master.bounds = { widestRow - minWidth (master, titleFont), oscB.bounds.getY() - top, minWidth (master, titleFont),
        oscB.bounds.getHeight() };
    for (auto* b : { &master, &dist, &eq, &analog, &process, &ensemble, &delay, &reverb })
    {
        expected["box " + b->title] = b->bounds + fxArea.getPosition();
        placeCells (*b, {}, fxArea.getPosition(), expected);
    }

    // What the panel built.
    auto& p = panel();
    std::map<std::string, juce::Rectangle<int>> actual;
    std::map<std::string, juce::Component*> units;
    collectUnits (p, units);
    // The settings overlay's own layout is tested with the overlay.
    for (auto* c : p.settingsPanel.getChildren())
        if (auto* s = dynamic_cast<SwitchUnit*> (c))
            units.erase (s->paramId.toStdString());
    for (auto& [id, c] : units)
        actual[id] = onCanvas (*c);
    for (auto* b : p.sections)
        actual["box " + b->title.getText().toStdString()] = onCanvas (*b);
    for (auto* b : { &p.effectsPanel->fxBox, &p.effectsPanel->distBox, &p.effectsPanel->eqBox, &p.effectsPanel->analogBox,
             &p.effectsPanel->processBox, &p.effectsPanel->ensembleBox, &p.effectsPanel->delayBox,
             &p.effectsPanel->reverbBox })
        actual["box " + b->title.getText().toStdString()] = onCanvas (*b);

    EXPECT_EQ (actual.size(), expected.size());
    for (const auto& [name, r] : expected)
    {
        ASSERT_TRUE (actual.count (name)) << name;
        EXPECT_EQ (actual[name], r) << name;
    }
    for (const auto& [name, r] : actual)
        EXPECT_TRUE (expected.count (name)) << "not expected: " << name;

    // The bottom band, the overlay's area and the framed loose areas.
    const int keyboardX = x1 + m1 + m2 + 100;
    EXPECT_EQ (p.modWheel.getBounds(), juce::Rectangle<int> (x1, band, 70, 251));
    EXPECT_EQ (p.modWheelLabel.getBounds(), juce::Rectangle<int> (x1, expected["volume"].getBottom() - 15, 70, 15));
    EXPECT_EQ (p.keyboardArea, juce::Rectangle<int> (keyboardX, band, 729, 269));
    EXPECT_EQ (p.keyboard.getBounds(), p.keyboardArea);
    EXPECT_FLOAT_EQ (p.keyboard.getKeyWidth(), 33.12f);
    EXPECT_EQ (p.keyboard.getRangeStart(), 36);
    EXPECT_EQ (p.keyboard.getRangeEnd(), 72);
    EXPECT_EQ (p.getChildren().getLast(), &p.keyboard);
    EXPECT_EQ (p.looseKnobArea, juce::Rectangle<int> (right - 98, band, 98, 269));
    EXPECT_EQ (p.looseSwitchArea, juce::Rectangle<int> (lfo.bounds.getRight() + 10, lfo.bounds.getY(), spare - 10,
                                      lfo.bounds.getHeight()));
    EXPECT_EQ (p.presetDisplay.getBounds(), juce::Rectangle<int> (24, 7, 1259, 56));
    EXPECT_EQ (p.fxArea, fxArea);
    EXPECT_EQ (p.effectsPanel->getBounds(), fxArea);
    EXPECT_EQ (p.settingsPanel.getBounds(), juce::Rectangle<int> (0, 0, 1290, 778));
    // The keyboard lies between the glide column and the loose knobs.
    EXPECT_GT (keyboardX, glide.bounds.getRight());
    EXPECT_LT (keyboardX + 729, right - 98);
}

TEST_F (ContentPanelTest, OscillatorAFrequencySnapsToSemitonesOnlyWhileSyncIsOff)
{
    std::map<std::string, juce::Component*> units;
    collectUnits (panel(), units);
    auto* unit = dynamic_cast<KnobUnit*> (units["oscAFreq"]);
    ASSERT_NE (unit, nullptr);
    auto& freq = *processor->apvts.getParameter ("oscAFreq");
    auto& sync = *processor->apvts.getParameter ("syncMode");

    struct Case
    {
        const char* sync;
        bool snapped;
    };
    for (const auto& c : { Case { "Sync Wide", false }, Case { "Sync", false }, Case { "Off", true } })
    {
        SCOPED_TRACE (c.sync);
        sync.setValueNotifyingHost (sync.getValueForText (c.sync));
        ASSERT_EQ (sync.getCurrentValueAsText(), c.sync);
        freq.setValueNotifyingHost (freq.convertTo0to1 (0.0f));
        runQueuedMessages();
        // 37 pixels up of the 250 of a full drag: 7.104 semitones.
        dragComponent (unit->slider, { 39.0f, 40.0f }, { 39.0f, 3.0f });
        const float semis = freq.convertFrom0to1 (freq.getValue());
        if (c.snapped)
            EXPECT_NEAR (semis, 7.0f, 1.0e-4f);
        else
            EXPECT_NEAR (semis, 7.104f, 1.0e-3f);

        // Automation and presets keep a fractional value in every mode.
        freq.setValueNotifyingHost (freq.convertTo0to1 (3.25f));
        runQueuedMessages();
        EXPECT_NEAR (freq.convertFrom0to1 (freq.getValue()), 3.25f, 1.0e-4f);
        EXPECT_NEAR (unit->slider.getValue(), 3.25, 1.0e-4);
    }
}

TEST_F (ContentPanelTest, EffectsOverlayHidesExactlyTheBoxesItCovers)
{
    auto& p = panel();
    std::map<juce::Component*, std::string> names;
    for (auto* b : p.sections)
        names[b] = b->title.getText().toStdString();
    names[p.oscBLoSwitch.get()] = "LO";
    names[p.oscBKbdSwitch.get()] = "KYBD";
    names[p.vintageKnob.get()] = "VINTAGE";
    names[p.volumeKnob.get()] = "VOLUME";
    names[&p.modWheel] = "wheel";
    names[&p.modWheelLabel] = "MOD";
    const std::set<std::string> covered { "MODULATION", "MOD TO", "OSCILLATOR A", "OSCILLATOR B", "LFO", "LO", "KYBD",
        "MIXER", "FILTER", "AMP ENVELOPE" };
    ASSERT_FALSE (p.effectsPanel->isVisible());

    for (bool on : { true, false, true })
    {
        SCOPED_TRACE (on ? "shown" : "hidden");
        p.showEffects (on);
        EXPECT_EQ (p.fxShown, on);
        EXPECT_EQ (p.effectsPanel->isVisible(), on);
        if (on)
        {
            EXPECT_EQ (p.getChildren().getLast(), p.effectsPanel.get()); // above everything
        }
        for (const auto& [c, name] : names)
            EXPECT_EQ (c->isVisible(), ! (on && covered.count (name))) << name;
        EXPECT_FALSE (p.settingsPanel.isVisible());
    }

    // The settings overlay opens above the effects overlay, and closes again.
    p.toggleSettings();
    EXPECT_TRUE (p.settingsPanel.isVisible());
    EXPECT_EQ (p.getChildren().getLast(), &p.settingsPanel);
    EXPECT_TRUE (p.effectsPanel->isVisible());
    p.toggleSettings();
    EXPECT_FALSE (p.settingsPanel.isVisible());
    EXPECT_TRUE (p.effectsPanel->isVisible());
}

TEST_F (ContentPanelTest, FxButtonIsLitExactlyWhileTheEffectsAreShown)
{
    auto& p = panel();
    auto& fx = p.presetDisplay.fxButton;
    // The button's own drawing above its text: the flat style's pressed fill
    // (white at alpha 0x14) or nothing.
    const auto fillAlpha = [&fx] {
        const auto image = fx.createComponentSnapshot (fx.getLocalBounds());
        return image.getPixelAt (fx.getWidth() / 2, 4).getAlpha();
    };
    const auto expectShown = [&] (bool shown) {
        EXPECT_EQ (p.fxShown, shown);
        EXPECT_EQ (p.effectsPanel->isVisible(), shown);
        EXPECT_EQ (fx.getToggleState(), shown);
        EXPECT_EQ (fillAlpha(), shown ? 0x14 : 0);
    };
    const auto click = [&fx] {
        fx.triggerClick();
        runQueuedMessages();
        // The click's brief flash of the pressed look ends (a timer would end it).
        fx.setState (juce::Button::buttonNormal);
    };

    {
        SCOPED_TRACE ("at start");
        expectShown (false);
    }
    {
        SCOPED_TRACE ("clicked on, then off");
        click();
        expectShown (true);
        click();
        expectShown (false);
    }
    {
        // The effects shown and hidden without the button: it follows.
        SCOPED_TRACE ("shown and hidden by the panel");
        p.showEffects (true);
        expectShown (true);
        p.showEffects (false);
        expectShown (false);
    }
    {
        // Closed by other means while lit: the next click shows them again
        // (a button left lit would hide what is already hidden).
        SCOPED_TRACE ("clicked on, closed by the panel, clicked again");
        click();
        expectShown (true);
        p.showEffects (false);
        expectShown (false);
        click();
        expectShown (true);
    }
}

TEST_F (ContentPanelTest, TheCanvasIsLaidOutOnce)
{
    // A second pass would measure the stretched gaps again and push the
    // stretched boxes down; the window's resizes change only the transform.
    auto& p = panel();
    std::vector<juce::Rectangle<int>> before;
    std::vector<juce::Array<int>> gaps;
    for (auto* b : p.sections)
    {
        before.push_back (b->getBounds());
        gaps.push_back (b->rowGaps);
    }
    editor->setSize (900, 543);
    p.resized();
    for (int i = 0; i < p.sections.size(); ++i)
    {
        EXPECT_EQ (p.sections[i]->getBounds(), before[static_cast<size_t> (i)]) << p.sections[i]->title.getText();
        EXPECT_EQ (p.sections[i]->rowGaps, gaps[static_cast<size_t> (i)]) << p.sections[i]->title.getText();
    }
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 1290, 778));
}

TEST_F (ContentPanelTest, BeforeTheLayoutTheEffectsActionShowsOnlyTheOverlay)
{
    ContentPanel unlaid (*processor);
    EXPECT_TRUE (unlaid.fxArea.isEmpty());
    EXPECT_TRUE (unlaid.keyboardArea.isEmpty());
    EXPECT_FALSE (unlaid.settingsPanel.isVisible());
    unlaid.showEffects (true);
    EXPECT_TRUE (unlaid.effectsPanel->isVisible());
    for (auto* b : unlaid.sections)
        EXPECT_TRUE (b->isVisible()) << b->title.getText();
    EXPECT_TRUE (unlaid.oscBLoSwitch->isVisible());
}

TEST_F (ContentPanelTest, PaintedOutlinesAndKeyboardShadow)
{
    auto& p = panel();
    const auto render = [&p] {
        juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
        juce::Graphics g (image);
        p.paint (g);
        return image;
    };
    const auto brightness = [] (const juce::Image& im, juce::Point<int> at) {
        return im.getPixelAt (at.x, at.y).getPerceivedBrightness();
    };
    // A point on the left edge of an area's outline (drawn 2 px inside it).
    const auto onLine = [] (juce::Rectangle<int> r) { return juce::Point<int> (r.getX() + 2, r.getCentreY()); };
    const auto switchLine = onLine (p.looseSwitchArea);
    const auto knobLine = onLine (p.looseKnobArea);

    const auto plain = render();
    p.showEffects (true);
    const auto withEffects = render();
    p.showEffects (false);
    const auto knobArea = std::exchange (p.looseKnobArea, {});
    const auto keyboardArea = std::exchange (p.keyboardArea, {});
    const auto bare = render();
    p.looseKnobArea = knobArea;
    p.keyboardArea = keyboardArea;

    // The switches' outline goes while the effects overlay covers them; the
    // knobs' outline stays.
    EXPECT_GT (brightness (plain, switchLine), brightness (withEffects, switchLine) + 0.02f);
    EXPECT_EQ (withEffects.getPixelAt (knobLine.x, knobLine.y), plain.getPixelAt (knobLine.x, knobLine.y));
    EXPECT_GT (brightness (plain, knobLine), brightness (bare, knobLine) + 0.02f);

    // The keyboard's shadow: darkest at its edge, fading out, lighter above
    // it. (The keyboard reaches the canvas's bottom edge: the shadow below it
    // lies outside.)
    const auto k = keyboardArea;
    ASSERT_EQ (k.getBottom(), p.getHeight());
    const auto darkening = [&] (juce::Point<int> at) { return brightness (bare, at) - brightness (plain, at); };
    const float rightSide = darkening ({ k.getRight(), k.getCentreY() });
    const float rightFar = darkening ({ k.getRight() + 10, k.getCentreY() });
    const float leftSide = darkening ({ k.getX() - 1, k.getCentreY() });
    const float above = darkening ({ k.getCentreX(), k.getY() - 1 });
    EXPECT_GT (rightSide, 0.03f);
    EXPECT_GT (rightSide, rightFar + 0.02f);
    EXPECT_NEAR (leftSide, rightSide, 0.01f);
    EXPECT_GT (above, 0.01f);
    EXPECT_LT (above, rightSide - 0.005f);
    EXPECT_FLOAT_EQ (darkening ({ k.getRight() + 14, k.getCentreY() }), 0.0f);
}

//==============================================================================
namespace
{
// A box of `rows` rows of one 40 px high cell each.
std::unique_ptr<SectionBox> boxOfRows (OndrixLookAndFeel& lnf, int rows)
{
    auto box = std::make_unique<SectionBox> ("BOX", lnf);
    for (int r = 0; r < rows; ++r)
    {
        box->newRow();
        box->addCell (new juce::Component(), 30, 40, 0);
    }
    return box;
}
} // namespace

TEST (ContentPanelLayout, StretchingWidensGapsOrCentresASingleRow)
{
    juce::ScopedJuceInitialiser_GUI framework;
    OndrixLookAndFeel lnf;
    struct Case
    {
        const char* what;
        int rows, extra; // height asked beyond the natural height
        int gap, topPad;
    };
    const Case cases[] {
        { "four rows, 17 px more: three gaps of 11, 2 px left below", 4, 17, 11, 0 },
        { "one row, 17 px more: centred, the odd pixel below", 1, 17, -1, 8 },
        { "four rows, less than natural: gaps stay 6", 4, -9, 6, 0 },
        { "one row, less than natural: no pad", 1, -9, -1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto box = boxOfRows (lnf, c.rows);
        const int h0 = 40 + 40 * c.rows + 6 * (c.rows - 1);
        EXPECT_EQ (panellayout::naturalHeight (*box), h0);
        panellayout::stretchRowsToHeight (*box, 5, 7, 100, h0 + c.extra);
        EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (5, 7, 100, h0 + c.extra));
        EXPECT_EQ (box->topPad, c.topPad);
        if (c.rows > 1)
        {
            ASSERT_EQ (box->rowGaps.size(), c.rows - 1);
            for (int g : box->rowGaps)
                EXPECT_EQ (g, c.gap);
            // The last row ends where the gaps put it.
            EXPECT_EQ (box->cells.getLast()->getBottom(), 30 + 40 * c.rows + c.gap * (c.rows - 1));
        }
        else
        {
            EXPECT_TRUE (box->rowGaps.isEmpty());
            EXPECT_EQ (box->cells[0]->getY(), 30 + c.topPad);
        }
    }
}

TEST (ContentPanelLayout, AStackGivesItsLastBoxEverythingBelowTheOthers)
{
    juce::ScopedJuceInitialiser_GUI framework;
    OndrixLookAndFeel lnf;
    auto upper = boxOfRows (lnf, 2); // natural 126
    auto lower = boxOfRows (lnf, 1); // natural 80
    panellayout::stretchColumnToHeight ({ upper.get(), lower.get() }, 10, 20, 90, 300);
    EXPECT_EQ (upper->getBounds(), juce::Rectangle<int> (10, 20, 90, 126));
    EXPECT_EQ (lower->getBounds(), juce::Rectangle<int> (10, 160, 90, 160));
    EXPECT_EQ (lower->topPad, 40);
    EXPECT_TRUE (upper->rowGaps.isEmpty());

    // Too little room: the lower box gets none, never a negative height.
    auto a = boxOfRows (lnf, 2), b = boxOfRows (lnf, 1);
    panellayout::stretchColumnToHeight ({ a.get(), b.get() }, 0, 0, 90, 100);
    EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (0, 140, 90, 0));

    // One box alone is stretched like stretchRowsToHeight.
    auto alone = boxOfRows (lnf, 3);
    auto same = boxOfRows (lnf, 3);
    panellayout::stretchColumnToHeight ({ alone.get() }, 3, 4, 50, 250);
    panellayout::stretchRowsToHeight (*same, 3, 4, 50, 250);
    EXPECT_EQ (alone->getBounds(), same->getBounds());
    EXPECT_EQ (alone->rowGaps, same->rowGaps);
}
