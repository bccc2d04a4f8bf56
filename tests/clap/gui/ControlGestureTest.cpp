// Real pointer input in the editor's window, delivered by the X server: a
// drag on a knob and a click on a lever change their parameters, and the host
// receives each change as a gesture (begin, values, end) through the
// plug-in's parameter flush; a key held down sounds its note in the plug-in's
// output until it is let go.

#include "ClapTestHost.h"
#include "EditorSpots.h"
#include "HostWindow.h"
#include "SignalMeasure.h"
#include "WindowPictures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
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

    // Where the map puts a control, when it is shown; null, with a failure, otherwise.
    const Spot* shownSpot (const std::string& id) const
    {
        const auto it = spots.find (id);
        EXPECT_NE (it, spots.end()) << id;
        if (it == spots.end())
            return nullptr;
        EXPECT_TRUE (it->second.shown) << id;
        return it->second.shown ? &it->second : nullptr;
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

// A plain sawtooth through an open filter, no drift, no envelope movement, no
// effects, silent at once when its note ends: its zero crossings give the
// pitch. The instance is left processing.
void playPlainSawtooth (chost::Plugin& plugin)
{
    plugin.applyDefaults();
    chost::InputEvents patch;
    for (const auto& [id, value] : std::vector<std::pair<const char*, double>> {
             { "mixOscB", 0.0 }, { "mixNoise", 0.0 }, { "mixOscA", 1.0 }, { "ampAttack", 0.0 }, { "ampSustain", 1.0 },
             { "ampRelease", 0.0 }, { "filtEnvAmt", 0.0 }, { "vintageAmount", 0.0 }, { "cutoff", 0.8 },
             { "resonance", 0.0 }, { "fxOn", 0.0 } })
        patch.paramValue (0, hashOf (id), value);
    chost::OutputEvents ignored;
    plugin.flush (patch, ignored);
    ASSERT_TRUE (plugin.activate (kRate, 1, kBlock));
    ASSERT_TRUE (plugin.startProcessing());
}

// Where E3 (note 52) lies in the window: the tenth white key from C2; white
// keys are 33.12 canvas pixels wide, and below the black keys a white key is
// alone.
void e3Point (const Spot& keys, uint32_t windowWidth, int& x, int& y)
{
    const double scale = static_cast<double> (windowWidth) / 1290.0;
    x = keys.x + static_cast<int> (std::lround (9.5 * 33.12 * scale));
    y = keys.y + keys.h * 9 / 10;
}
} // namespace

TEST_F (ControlGestureTest, KeyHeldInTheWindowSoundsItsNoteUntilLetGo)
{
    const auto it = spots.find ("keyboard");
    ASSERT_NE (it, spots.end());
    const auto& keys = it->second;
    ASSERT_TRUE (keys.shown);
    ASSERT_NO_FATAL_FAILURE (playPlainSawtooth (*plugin));

    int x = 0, y = 0;
    e3Point (keys, width, x, y);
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

// A press on a control that the host cuts short: the editor closed (hidden,
// then destroyed), destroyed without being hidden first, or hidden while the
// button is still down, the pointer grabbed away by another client, or the
// release lost (the pointer moves on with no button held). Whatever the
// control, the host receives the end of every gesture it saw begin, at once,
// with no release from the X server.
namespace
{
enum class CutShort
{
    closed,
    destroyed,
    hidden,
    pointerGrabbed,
    releaseLost
};

constexpr CutShort kEveryCut[] { CutShort::closed, CutShort::destroyed, CutShort::hidden, CutShort::pointerGrabbed,
    CutShort::releaseLost };

const char* nameOf (CutShort how)
{
    static const char* const kHow[] { "Closed", "Destroyed", "Hidden", "PointerGrabbed", "ReleaseLost" };
    return kHow[static_cast<int> (how)];
}

struct CutShortCase
{
    const char* control;
    CutShort how;
};

std::string caseName (const ::testing::TestParamInfo<CutShortCase>& info)
{
    return std::string (info.param.control) + nameOf (info.param.how);
}

// Every control of the list, cut short every way.
std::vector<CutShortCase> everyCutOf (std::initializer_list<const char*> controls)
{
    std::vector<CutShortCase> cases;
    for (const auto* control : controls)
        for (const auto how : kEveryCut)
            cases.push_back ({ control, how });
    return cases;
}

class CutShortTest : public ControlGestureTest, public ::testing::WithParamInterface<CutShortCase>
{
protected:
    // Cuts the press short; a grab or a lost release happens at (x, y). The
    // editor is gone afterwards when it was closed or destroyed.
    void cutShort (CutShort how, int x, int y)
    {
        switch (how)
        {
            case CutShort::closed: editor.reset(); break;
            case CutShort::destroyed:
                editor->destroyWithoutHiding();
                editor.reset();
                break;
            case CutShort::hidden: ASSERT_TRUE (editor->gui().hide (plugin->raw())); break;
            case CutShort::pointerGrabbed: ASSERT_TRUE (editor->window().grabPointerFromChild (x, y)); break;
            case CutShort::releaseLost: ASSERT_TRUE (editor->window().moveInChild (x, y, false)); break;
        }
    }
};

class CutShortGestureTest : public CutShortTest
{
};

// How far the press drags before it is cut short, in window pixels.
constexpr int kDragPixels = 25;
} // namespace

TEST_P (CutShortGestureTest, EndsAtOnce)
{
    const auto& c = GetParam();
    const auto* found = shownSpot (c.control);
    ASSERT_NE (found, nullptr);
    const auto& spot = *found;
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

    ASSERT_NO_FATAL_FAILURE (cutShort (c.how, x, y + kDragPixels + (c.how == CutShort::releaseLost ? 4 : 0)));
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
    if (editor != nullptr)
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

INSTANTIATE_TEST_SUITE_P (Controls, CutShortGestureTest, ::testing::ValuesIn (everyCutOf ({ "cutoff", "modWheel", "oscASaw" })),
    caseName);

// A key of the on-screen keyboard held down, cut short as above: its note
// ends at once, as when the key is let go.
namespace
{
class CutShortKeyTest : public CutShortTest
{
};
} // namespace

TEST_P (CutShortKeyTest, EndsItsNote)
{
    const auto how = GetParam().how;
    const auto* keys = shownSpot ("keyboard");
    ASSERT_NE (keys, nullptr);
    ASSERT_NO_FATAL_FAILURE (playPlainSawtooth (*plugin));

    int x = 0, y = 0;
    e3Point (*keys, width, x, y);
    ASSERT_TRUE (editor->window().pressInChild (x, y));
    editor->run (*plugin, 300);
    EXPECT_GT (measure::peak (renderSilence (*plugin, 0.1), 0), 0.05) << "the key did not sound";

    ASSERT_NO_FATAL_FAILURE (cutShort (how, x, y));
    if (editor != nullptr)
        editor->run (*plugin, 300);
    else
        plugin->pumpUntil ([] { return false; }, 300);
    const auto after = renderSilence (*plugin, 0.3);
    EXPECT_LT (measure::peak (after, static_cast<std::size_t> (0.2 * kRate)), 1.0e-4);
    plugin->stopProcessing();
    plugin->deactivate();
}

INSTANTIATE_TEST_SUITE_P (Keyboard, CutShortKeyTest, ::testing::ValuesIn (everyCutOf ({ "keyboard" })), caseName);

// A press on a button of the preset bar, which acts when it is let go, cut
// short as above: nothing acts. The preset keeps the user's unsaved edit, no
// panel opens, and the button still acts on a whole click afterwards.
namespace
{
// The value of one attribute of the instance's saved state ("presetName",
// "presetModified"), as a host would store it.
std::string stateAttribute (chost::Plugin& plugin, const std::string& name)
{
    const auto state = plugin.saveState();
    if (! state.has_value())
        return "<no state>";
    const std::string text (state->begin(), state->end());
    const auto key = " " + name + "=\"";
    const auto at = text.find (key);
    if (at == std::string::npos)
        return "<none>";
    const auto from = at + key.size();
    return text.substr (from, text.find ('"', from) - from);
}

// How long the window may take to draw what a test waits for: a bound, not a
// measurement, generous for the sanitizer trees on a loaded machine.
constexpr auto kPatience = std::chrono::seconds (10);
// Two captures this far apart that are the same: nothing is left to draw.
constexpr int kSettleMs = 50;
// Below this mean difference over the area under the bar, two pictures show
// the same panel; a panel that opens over it changes it by tens of levels.
constexpr double kSamePicture = 1.0;

class CutShortClickTest : public CutShortTest
{
protected:
    // The window's picture once nothing is left to draw.
    bool settledPicture (chost::Picture& out)
    {
        chost::Picture previous;
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < end)
        {
            editor->run (*plugin, kSettleMs);
            chost::Picture now;
            if (! editor->window().capture (now))
                return false;
            if (now.width == previous.width && now.height == previous.height && now.rgb == previous.rgb)
            {
                out = std::move (now);
                return true;
            }
            previous = std::move (now);
        }
        return false;
    }

    // The window below the preset bar, where the effects and settings panels open.
    Box belowBar() const
    {
        int barBottom = 0;
        for (const auto* id : { "presetLine", "presetPrevious", "presetNext", "presetFx", "presetSettings" })
            if (const auto it = spots.find (id); it != spots.end())
                barBottom = std::max (barBottom, it->second.y + it->second.h);
        return { 0, barBottom + 1, static_cast<int> (width), static_cast<int> (height) };
    }

    static bool stepsPresets (const std::string& button) { return button == "presetPrevious" || button == "presetNext"; }
};
} // namespace

TEST_P (CutShortClickTest, ActsOnNothing)
{
    const auto& c = GetParam();
    const auto* found = shownSpot (c.control);
    ASSERT_NE (found, nullptr);
    const auto& button = *found;
    ASSERT_EQ (button.kind, "button");

    // An unsaved edit of the starting preset.
    ASSERT_EQ (stateAttribute (*plugin, "presetName"), "11 BRASS");
    const clap_id cutoff = hashOf ("cutoff");
    setParam (*plugin, "cutoff", 0.123);
    const double edited = plugin->value (cutoff).value_or (-1.0);
    ASSERT_NEAR (edited, 0.123, 1.0e-6);
    ASSERT_EQ (stateAttribute (*plugin, "presetModified"), "1");

    const int x = button.centreX();
    const int y = button.centreY();
    ASSERT_TRUE (editor->window().moveInChild (x, y, false));
    chost::Picture before;
    ASSERT_TRUE (settledPicture (before));

    // Held down, then cut short; a lost release brings the pointer back over
    // the button with no button held.
    ASSERT_TRUE (editor->window().pressInChild (x, y));
    editor->run (*plugin, 300);
    ASSERT_NO_FATAL_FAILURE (cutShort (c.how, x, y));
    if (editor != nullptr)
        editor->run (*plugin, 300);
    else
        plugin->pumpUntil ([] { return false; }, 300);

    EXPECT_EQ (stateAttribute (*plugin, "presetName"), "11 BRASS");
    EXPECT_EQ (stateAttribute (*plugin, "presetModified"), "1");
    EXPECT_EQ (plugin->value (cutoff).value_or (-1.0), edited);
    if (editor == nullptr)
        return;

    if (c.how == CutShort::hidden)
    {
        ASSERT_TRUE (editor->gui().show (plugin->raw()));
    }
    ASSERT_TRUE (editor->window().moveInChild (x, y, false));
    chost::Picture after;
    ASSERT_TRUE (settledPicture (after));
    EXPECT_LT (meanDifference (before, after, belowBar()), kSamePicture) << "a panel opened";

    // The button itself still acts on a whole click.
    ASSERT_TRUE (editor->window().clickInChild (x, y, 1));
    if (stepsPresets (c.control))
    {
        EXPECT_TRUE (plugin->pumpUntil (
            [&] {
                editor->window().serveEvents();
                return stateAttribute (*plugin, "presetName") != "11 BRASS";
            },
            5000));
    }
    else
    {
        chost::Picture clicked;
        ASSERT_TRUE (settledPicture (clicked));
        EXPECT_GT (meanDifference (before, clicked, belowBar()), kSamePicture) << "the panel did not open";
    }
}

INSTANTIATE_TEST_SUITE_P (PresetBar, CutShortClickTest,
    ::testing::ValuesIn (everyCutOf ({ "presetPrevious", "presetNext", "presetFx", "presetSettings" })), caseName);

// A press on the preset line opens the preset menu while the button is still
// down, and a release over one of its items chooses that item. Cut short
// with the pointer over "Save Preset As...", the press chooses nothing, also
// when the button is let go there afterwards: no dialog opens and the preset
// keeps the user's edit.
namespace
{
class MenuPressTest : public CutShortClickTest
{
protected:
    void TearDown() override
    {
        realPointer ("mouseup 1");
        CutShortClickTest::TearDown();
    }

    // The real pointer, driven through the X server's test extension: unlike
    // events sent to a window, it moves the pointer the server reports and
    // holds its button down, and the framework's menus follow that pointer.
    static bool realPointer (const std::string& actions)
    {
        return std::system (("timeout 20 xdotool " + actions + " > /dev/null 2>&1").c_str()) == 0;
    }

    // The menu the press opened, once it is on the screen.
    std::optional<chost::ScreenWindow> openMenu()
    {
        std::optional<chost::ScreenWindow> menu;
        plugin->pumpUntil (
            [&] {
                editor->window().serveEvents();
                for (const auto& w : editor->window().screenWindows())
                    if (w.name == "menu")
                        menu = w;
                return menu.has_value();
            },
            5000);
        return menu;
    }

    // Whether a window of that title is on the screen.
    bool onScreen (const std::string& title) const
    {
        const auto windows = editor->window().screenWindows();
        return std::any_of (windows.begin(), windows.end(), [&] (const chost::ScreenWindow& w) { return w.name == title; });
    }

    // Where the editor's window lies on the screen.
    void windowOrigin (int& x, int& y) const
    {
        for (const auto& w : editor->window().screenWindows())
            if (w.id == editor->window().windowId())
            {
                x = w.x;
                y = w.y;
            }
    }

    // Presses the preset line with the real pointer and drags onto "Save
    // Preset As..."; where that item lies in the editor's window, or false
    // when the menu did not open. The menu holds the two banks, a separator
    // and three actions, the last of them "Save Preset As...", "Import..."
    // and the folder; items are of one height, the separator and the border
    // are the framework's, all scaled as the editor is.
    bool pressOntoSaveItem (int& x, int& y)
    {
        int originX = 0, originY = 0;
        windowOrigin (originX, originY);
        const auto& line = spots.at ("presetLine");
        if (! realPointer ("mousemove " + std::to_string (originX + line.centreX()) + " " + std::to_string (originY + line.centreY())
                           + " mousedown 1"))
            return false;
        const auto menu = openMenu();
        if (! menu.has_value())
            return false;

        constexpr double kBorder = 2.0, kSeparator = 10.0;
        constexpr int kItems = 5;
        const double scale = static_cast<double> (width) / 1290.0;
        const double item = (menu->height / scale - 2.0 * kBorder - kSeparator) / kItems;
        const int screenX = menu->x + menu->width / 2;
        const int screenY = menu->y + menu->height - static_cast<int> (std::lround (scale * (kBorder + 2.5 * item)));
        x = screenX - originX;
        y = screenY - originY;

        // Past the framework's first quarter second, in which a release over
        // the menu is taken for the end of the click that opened it.
        editor->run (*plugin, 400);
        if (! realPointer ("mousemove " + std::to_string (screenX) + " " + std::to_string (screenY)))
            return false;
        editor->run (*plugin, 300);
        return true;
    }
};
} // namespace

// What the cut-short cases below are measured against: a whole press,
// released over the item, chooses it.
TEST_F (MenuPressTest, ReleasedOverAnItemChoosesIt)
{
    int x = 0, y = 0;
    ASSERT_TRUE (pressOntoSaveItem (x, y));
    ASSERT_TRUE (realPointer ("mouseup 1"));
    EXPECT_TRUE (plugin->pumpUntil (
        [&] {
            editor->window().serveEvents();
            return onScreen ("Save Preset");
        },
        5000));
}

class CutShortMenuTest : public MenuPressTest
{
};

TEST_P (CutShortMenuTest, ChoosesNothing)
{
    const auto how = GetParam().how;
    setParam (*plugin, "cutoff", 0.123);
    const double edited = plugin->value (hashOf ("cutoff")).value_or (-1.0);
    ASSERT_EQ (stateAttribute (*plugin, "presetModified"), "1");

    int x = 0, y = 0;
    ASSERT_TRUE (pressOntoSaveItem (x, y));
    ASSERT_NO_FATAL_FAILURE (cutShort (how, x, y));
    // The button is let go where it was held, wherever that release goes.
    ASSERT_TRUE (realPointer ("mouseup 1"));
    if (editor != nullptr)
    {
        editor->run (*plugin, 500);
        EXPECT_FALSE (onScreen ("Save Preset")) << "the cut-short press chose the item";
    }
    else
    {
        plugin->pumpUntil ([] { return false; }, 500);
    }
    EXPECT_EQ (stateAttribute (*plugin, "presetName"), "11 BRASS");
    EXPECT_EQ (stateAttribute (*plugin, "presetModified"), "1");
    EXPECT_EQ (plugin->value (hashOf ("cutoff")).value_or (-1.0), edited);
}

INSTANTIATE_TEST_SUITE_P (PresetMenu, CutShortMenuTest, ::testing::ValuesIn (everyCutOf ({ "presetLine" })), caseName);
