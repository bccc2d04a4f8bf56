// Real pointer input in the editor's window, delivered by the X server: a
// drag on a knob and a click on a lever change their parameters, and the host
// receives each change as a gesture (begin, values, end) through the
// plug-in's parameter flush; a key held down sounds its note in the plug-in's
// output until it is let go.

#include "ClapTestHost.h"
#include "EditorSpots.h"
#include "HostWindow.h"
#include "SignalMeasure.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace ctest;

class ControlGestureTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        std::string error;
        editor = chost::EmbeddedEditor::open (*plugin, 0, 0, error);
        ASSERT_NE (editor, nullptr) << error;
        ASSERT_TRUE (editor->editorSize (width, height));
        spots = unitMap (width);
        ASSERT_FALSE (spots.empty()) << "editor-unit-map gave no controls";
        editor->run (*plugin, 300);
        plugin->flushed.clear();
    }

    void TearDown() override { editor.reset(); }

    // Serves the window and the plug-in until the host has the gesture's end.
    void waitForGestureEnd (clap_id id)
    {
        plugin->pumpUntil (
            [&] {
                editor->window().serveEvents();
                return gestureTrace (plugin->flushed, id).find ('e') != std::string::npos;
            },
            5000);
    }

    std::unique_ptr<chost::EmbeddedEditor> editor;
    uint32_t width = 0, height = 0;
    std::map<std::string, Spot> spots;
};
} // namespace

TEST_F (ControlGestureTest, DragOnAKnobMovesItAndTheHostSeesTheGesture)
{
    const auto it = spots.find ("cutoff");
    ASSERT_NE (it, spots.end());
    const auto& knob = it->second;
    ASSERT_EQ (knob.kind, "knob");
    ASSERT_TRUE (knob.shown);
    const clap_id id = hashOf ("cutoff");
    const double before = plugin->value (id).value_or (-1.0);

    // 45 window pixels up; at the window's scale that is 45 / s canvas pixels
    // of the knob's 250-pixel full drag (cutoff runs 0 to 1).
    const int dy = before < 0.5 ? -45 : 45;
    ASSERT_TRUE (editor->window().dragInChild (knob.centreX(), knob.centreY(), knob.centreX(), knob.centreY() + dy));
    waitForGestureEnd (id);

    const double scale = static_cast<double> (width) / 1290.0;
    const double expected = before - dy / scale / 250.0;
    const double after = plugin->value (id).value_or (-1.0);
    EXPECT_NEAR (after, expected, 0.02) << "from " << before;
    EXPECT_EQ (gestureTrace (plugin->flushed, id), "bve");
    const auto values = plugin->flushed.paramValues();
    ASSERT_FALSE (values.empty());
    double last = -1.0;
    for (const auto& v : values)
        if (v.param_id == id)
            last = v.value;
    EXPECT_DOUBLE_EQ (last, after);
}

TEST_F (ControlGestureTest, ClickOnALeverFlipsItAndTheHostSeesTheGesture)
{
    const auto it = spots.find ("oscASaw");
    ASSERT_NE (it, spots.end());
    const auto& lever = it->second;
    ASSERT_EQ (lever.kind, "switch");
    ASSERT_TRUE (lever.shown);
    const clap_id id = hashOf ("oscASaw");
    const double before = plugin->value (id).value_or (-1.0);
    ASSERT_TRUE (before == 0.0 || before == 1.0) << before;

    ASSERT_TRUE (editor->window().dragInChild (lever.centreX(), lever.centreY(), lever.centreX(), lever.centreY()));
    waitForGestureEnd (id);
    EXPECT_EQ (plugin->value (id).value_or (-1.0), 1.0 - before);
    EXPECT_EQ (gestureTrace (plugin->flushed, id), "bve");

    // Nothing else moved.
    for (const auto& v : plugin->flushed.paramValues())
        EXPECT_EQ (v.param_id, id);
}

namespace
{
// Plays blocks with no events of the host's own; returns the left channel.
std::vector<float> renderSilence (chost::Plugin& plugin, double seconds)
{
    const auto frames = static_cast<std::size_t> (seconds * kRate);
    std::vector<float> out;
    std::vector<float> left (kBlock), right (kBlock);
    float* channels[] { left.data(), right.data() };
    chost::InputEvents none;
    chost::OutputEvents ignored;
    while (out.size() < frames)
    {
        plugin.process (kBlock, none, ignored, channels, 2);
        out.insert (out.end(), left.begin(), left.end());
    }
    return out;
}
} // namespace

TEST_F (ControlGestureTest, KeyHeldInTheWindowSoundsItsNoteUntilLetGo)
{
    const auto it = spots.find ("keyboard");
    ASSERT_NE (it, spots.end());
    const auto& keys = it->second;
    ASSERT_TRUE (keys.shown);

    // A plain sawtooth through an open filter, no drift, no envelope movement,
    // no effects: its zero crossings give the pitch.
    plugin->applyDefaults();
    chost::InputEvents patch;
    for (const auto& [id, value] : std::vector<std::pair<const char*, double>> {
             { "mixOscB", 0.0 }, { "mixNoise", 0.0 }, { "mixOscA", 1.0 }, { "ampAttack", 0.0 }, { "ampSustain", 1.0 },
             { "ampRelease", 0.0 }, { "filtEnvAmt", 0.0 }, { "vintageAmount", 0.0 }, { "cutoff", 0.8 },
             { "resonance", 0.0 }, { "fxOn", 0.0 } })
        patch.paramValue (0, hashOf (id), value);
    chost::OutputEvents ignored;
    plugin->flush (patch, ignored);
    ASSERT_TRUE (plugin->activate (kRate, 1, kBlock));
    ASSERT_TRUE (plugin->startProcessing());

    // The tenth white key from C2 is E3 (note 52); white keys are 33.12
    // canvas pixels wide, and below the black keys a white key is alone.
    const double scale = static_cast<double> (width) / 1290.0;
    const int x = keys.x + static_cast<int> (std::lround (9.5 * 33.12 * scale));
    const int y = keys.y + keys.h * 9 / 10;
    ASSERT_TRUE (editor->window().pressInChild (x, y));
    editor->run (*plugin, 300);
    const auto held = renderSilence (*plugin, 0.3);
    const double f = measure::zeroCrossingFrequency (held, kRate, static_cast<std::size_t> (0.1 * kRate));
    EXPECT_NEAR (f / (440.0 * std::pow (2.0, (52 - 69) / 12.0)), 1.0, 0.003) << f << " Hz";

    ASSERT_TRUE (editor->window().releaseInChild (x, y));
    editor->run (*plugin, 300);
    const auto after = renderSilence (*plugin, 0.3);
    EXPECT_LT (measure::peak (after, static_cast<std::size_t> (0.2 * kRate)), 1.0e-4);
    plugin->stopProcessing();
    plugin->deactivate();
}

// A knob of a stepped parameter dragged while the host processes: the host
// receives, through the processing calls, the gesture's begin, the values and
// its end in that order, each value the parameter's whole step number.
TEST_F (ControlGestureTest, DragOnASteppedKnobReachesAProcessingHostAsWholeSteps)
{
    const auto it = spots.find ("arpClockDiv");
    ASSERT_NE (it, spots.end());
    const auto& knob = it->second;
    ASSERT_EQ (knob.kind, "knob");
    ASSERT_TRUE (knob.shown);
    const clap_id id = hashOf ("arpClockDiv");
    const double before = plugin->value (id).value_or (-1.0);

    ASSERT_TRUE (plugin->activate (kRate, 1, kBlock));
    ASSERT_TRUE (plugin->startProcessing());
    std::vector<float> left (kBlock), right (kBlock);
    float* channels[] { left.data(), right.data() };
    chost::OutputEvents received;
    const auto processOnce = [&] {
        chost::InputEvents none;
        plugin->process (kBlock, none, received, channels, 2);
    };

    // 60 window pixels: several steps of its 19.
    const int dy = before < 9.0 ? -60 : 60;
    processOnce();
    ASSERT_TRUE (editor->window().dragInChild (knob.centreX(), knob.centreY(), knob.centreX(), knob.centreY() + dy));
    plugin->pumpUntil (
        [&] {
            editor->window().serveEvents();
            processOnce();
            return gestureTrace (received, id).find ('e') != std::string::npos;
        },
        5000);
    plugin->stopProcessing();
    plugin->deactivate();

    EXPECT_EQ (gestureTrace (received, id), "bve");
    const auto values = valuesOf (received, id);
    ASSERT_GE (values.size(), 2u);
    for (const double v : values)
        EXPECT_EQ (v, std::trunc (v)) << "not a whole step";
    EXPECT_NE (values.back(), before);
    EXPECT_EQ (values.back(), plugin->value (id).value_or (-1.0));
    EXPECT_EQ (plugin->flushed.events.size(), 0u) << "sent through a flush while processing";
}

// A press on a control that the host cuts short: the editor closed or hidden
// while the button is still down, the pointer grabbed away by another client,
// or the release lost (the pointer moves on with no button held). Whatever
// the control, the host receives the end of every gesture it saw begin, at
// once, with no release from the X server.
namespace
{
enum class CutShort
{
    closed,
    hidden,
    pointerGrabbed,
    releaseLost
};

struct CutShortCase
{
    const char* control;
    CutShort how;
};

std::string caseName (const ::testing::TestParamInfo<CutShortCase>& info)
{
    static const char* const kHow[] { "Closed", "Hidden", "PointerGrabbed", "ReleaseLost" };
    return std::string (info.param.control) + kHow[static_cast<int> (info.param.how)];
}

class CutShortGestureTest : public ControlGestureTest, public ::testing::WithParamInterface<CutShortCase>
{
};

// How far the press drags before it is cut short, in window pixels.
constexpr int kDragPixels = 25;
} // namespace

TEST_P (CutShortGestureTest, EndsAtOnce)
{
    const auto& c = GetParam();
    const auto it = spots.find (c.control);
    ASSERT_NE (it, spots.end()) << c.control;
    const auto& spot = it->second;
    ASSERT_TRUE (spot.shown);
    const clap_id id = hashOf (c.control);

    // Pressed a little above the middle and dragged down (a lever flips on
    // the press, and each of its changes is a whole gesture).
    const int x = spot.centreX();
    const int y = spot.y + spot.h / 4;
    const double before = plugin->value (id).value_or (-1.0);
    ASSERT_TRUE (editor->window().pressInChild (x, y));
    for (int step = 1; step <= kDragPixels; step += 4)
        ASSERT_TRUE (editor->window().moveInChild (x, y + step, true));
    plugin->pumpUntil (
        [&] {
            editor->window().serveEvents();
            return gestureTrace (plugin->flushed, id).find ('v') != std::string::npos;
        },
        5000);
    ASSERT_EQ (gestureTrace (plugin->flushed, id).substr (0, 2), "bv");
    ASSERT_NE (plugin->value (id).value_or (-1.0), before);

    switch (c.how)
    {
        case CutShort::closed: editor.reset(); break;
        case CutShort::hidden: ASSERT_TRUE (editor->gui().hide (plugin->raw())); break;
        case CutShort::pointerGrabbed: ASSERT_TRUE (editor->window().grabPointerFromChild (x, y + kDragPixels)); break;
        case CutShort::releaseLost: ASSERT_TRUE (editor->window().moveInChild (x, y + kDragPixels + 4, false)); break;
    }
    // What the host has a little later: the closed editor's window is gone,
    // so only the plug-in is served then.
    const auto served = [&] {
        if (editor != nullptr)
            editor->window().serveEvents();
        return gestureTrace (plugin->flushed, id).back() == 'e';
    };
    plugin->pumpUntil (served, 5000);
    const auto trace = gestureTrace (plugin->flushed, id);
    EXPECT_EQ (trace.back(), 'e') << trace;
    EXPECT_EQ (std::count (trace.begin(), trace.end(), 'b'), std::count (trace.begin(), trace.end(), 'e')) << trace;

    // Nothing moves the control any more: the pointer moving on changes nothing.
    if (editor != nullptr && c.how != CutShort::closed)
    {
        const double after = plugin->value (id).value_or (-1.0);
        if (c.how == CutShort::hidden)
        {
            ASSERT_TRUE (editor->gui().show (plugin->raw()));
        }
        ASSERT_TRUE (editor->window().moveInChild (x, y + 3 * kDragPixels, c.how != CutShort::releaseLost));
        editor->run (*plugin, 300);
        EXPECT_EQ (plugin->value (id).value_or (-1.0), after);
        EXPECT_EQ (gestureTrace (plugin->flushed, id), trace);
    }
}

INSTANTIATE_TEST_SUITE_P (Controls, CutShortGestureTest,
    ::testing::Values (CutShortCase { "cutoff", CutShort::closed }, CutShortCase { "cutoff", CutShort::hidden },
        CutShortCase { "cutoff", CutShort::pointerGrabbed }, CutShortCase { "cutoff", CutShort::releaseLost },
        CutShortCase { "modWheel", CutShort::closed }, CutShortCase { "modWheel", CutShort::hidden },
        CutShortCase { "modWheel", CutShort::pointerGrabbed }, CutShortCase { "modWheel", CutShort::releaseLost },
        CutShortCase { "oscASaw", CutShort::closed }, CutShortCase { "oscASaw", CutShort::hidden },
        CutShortCase { "oscASaw", CutShort::pointerGrabbed }, CutShortCase { "oscASaw", CutShort::releaseLost }),
    caseName);
