// The editor's menus and dialogs in real windows of the X server, opened and
// closed with pointer and key events the server delivers: what they leave on
// the screen when they close, and what becomes of them when the editor or
// its instance goes while they are open.

#include "ClapTestHost.h"
#include "EditorSpots.h"
#include "HostWindow.h"
#include "PresetFolder.h"
#include "WindowPictures.h"

#include <juce_graphics/juce_graphics.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace ctest;
using clock = std::chrono::steady_clock;

// A screen corner no test window reaches: the real pointer rests there unless
// a test moves it, so that no menu item or control is hovered by chance.
constexpr int kPointerAwayX = 1915;
constexpr int kPointerAwayY = 1195;

// How long the X server and the plug-in may take to show what a test waits
// for: a bound, not a measurement, generous for the sanitizer trees on a
// loaded machine. The tests wait for what they check, never a fixed time.
constexpr int kPatienceMs = 10000;
// Two captures this far apart that are the same: nothing is left to draw.
constexpr int kSettleMs = 50;

// The part of a screen window that lies over a picture of a window at the screen's origin.
Box overlap (const chost::ScreenWindow& w, const chost::Picture& p)
{
    return { std::max (0, w.x), std::max (0, w.y), std::min (p.width, w.x + w.width), std::min (p.height, w.y + w.height) };
}

// A window that has not painted yet shows one flat colour (its background);
// a menu or a dialog shows text and frames.
bool painted (const chost::Picture& p, const Box& box)
{
    std::set<uint32_t> colours;
    for (int y = box.top; y < box.bottom && colours.size() < 16; ++y)
        for (int x = box.left; x < box.right && colours.size() < 16; ++x)
        {
            const auto* rgb = pixelAt (p, x, y);
            colours.insert (static_cast<uint32_t> (rgb[0]) << 16 | static_cast<uint32_t> (rgb[1]) << 8 | rgb[2]);
        }
    return colours.size() >= 16;
}

// The window shows its editor painted, all over.
bool showsPainted (const chost::HostWindow& window)
{
    chost::Picture p;
    return window.captureScreenArea (p) && painted (p, { 0, 0, p.width, p.height });
}

// The preset files directly in the preset folder, by name.
std::set<std::string> loosePresetFiles()
{
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator (presetFolder().getFullPathName().toStdString(), ignored))
        if (entry.is_regular_file())
            names.insert (entry.path().filename().string());
    return names;
}

// Serves each editor's window and its instance until done() holds; false when
// it did not within kPatienceMs.
bool serveEditorsUntil (const std::vector<std::pair<chost::EmbeddedEditor*, chost::Plugin*>>& editors,
    const std::function<bool()>& done)
{
    const auto start = clock::now();
    while (! done())
    {
        if (clock::now() - start > std::chrono::milliseconds (kPatienceMs))
            return false;
        for (const auto& [editor, plugin] : editors)
            editor->run (*plugin, 5);
    }
    return true;
}

// A parameterised case's name in the test's name: its description's letters and digits.
template <typename Case>
std::string testNameOf (const ::testing::TestParamInfo<Case>& info)
{
    std::string name (info.param.what);
    name.erase (std::remove_if (name.begin(), name.end(), [] (char ch) { return ! std::isalnum (static_cast<unsigned char> (ch)); }),
        name.end());
    return name;
}

// A host that runs the plug-in's timers but watches no descriptors for it.
chost::HostOptions timerOnly()
{
    chost::HostOptions options;
    options.fdSupport = false;
    return options;
}

class EditorPopupTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        if (HasFatalFailure())
            return;
        std::string error;
        editor = chost::EmbeddedEditor::open (*plugin, 0, 0, error);
        ASSERT_NE (editor, nullptr) << error;
        ASSERT_TRUE (editor->editorSize (width, height));
        spots = unitMap (width);
        ASSERT_EQ (spots.count ("presetLine"), 1u) << "editor-unit-map gave no preset line";
        editor->window().warpPointer (kPointerAwayX, kPointerAwayY);
        ASSERT_TRUE (settled ({ 0, 0, static_cast<int> (width), static_cast<int> (height) }, true))
            << "the editor did not paint";
    }

    void TearDown() override { editor.reset(); }

    // Windows on the screen other than the host's own: the plug-in's menus and dialogs.
    std::vector<chost::ScreenWindow> popups (const std::vector<unsigned long>& hostWindows = {})
    {
        auto windows = editor->window().screenWindows();
        windows.erase (std::remove_if (windows.begin(), windows.end(),
                           [&] (const chost::ScreenWindow& w) {
                               return w.id == editor->window().windowId()
                                      || std::find (hostWindows.begin(), hostWindows.end(), w.id) != hostWindows.end();
                           }),
            windows.end());
        return windows;
    }

    // The titles of the popups on the screen, sorted: the framework names its
    // menu windows "menu" and a dialog after its title.
    std::vector<std::string> popupNames()
    {
        std::vector<std::string> names;
        for (const auto& w : popups())
            names.push_back (w.name);
        std::sort (names.begin(), names.end());
        return names;
    }

    // Serves the host's loop until done() holds; the milliseconds it took, or -1.
    int serveUntil (const std::function<bool()>& done, int maxMs)
    {
        const auto start = clock::now();
        for (;;)
        {
            if (done())
                return static_cast<int> (std::chrono::duration_cast<std::chrono::milliseconds> (clock::now() - start).count());
            if (clock::now() - start > std::chrono::milliseconds (maxMs))
                return -1;
            editor->run (*plugin, 5);
        }
    }

    chost::Picture picture()
    {
        chost::Picture p;
        EXPECT_TRUE (editor->window().captureScreenArea (p));
        return p;
    }

    // Serves the loop until the box shows the same pixels in two captures
    // kSettleMs apart (and, if asked, more than a flat colour in them).
    bool settled (const Box& box, bool mustBePainted)
    {
        return serveUntil (
                   [&] {
                       const auto first = picture();
                       editor->run (*plugin, kSettleMs);
                       const auto second = picture();
                       return (! mustBePainted || painted (second, box)) && meanDifference (first, second, box) == 0.0;
                   },
                   kPatienceMs)
               >= 0;
    }

    void click (const char* control, unsigned int button)
    {
        ASSERT_EQ (spots.count (control), 1u) << control;
        const auto& spot = spots[control];
        ASSERT_TRUE (editor->window().clickInChild (spot.centreX(), spot.centreY(), button)) << control;
    }

    void keys (const std::vector<std::string>& names)
    {
        for (const auto& name : names)
        {
            ASSERT_TRUE (editor->window().keyInChild (name)) << name;
            editor->run (*plugin, 30);
        }
    }

    std::unique_ptr<chost::EmbeddedEditor> editor;
    uint32_t width = 0, height = 0;
    std::map<std::string, Spot> spots;
};

// A parameterised editor test whose case (its timerOnlyHost) says whether the
// host offers timers alone or descriptor watching as well.
template <typename Case>
class HostCaseTest : public EditorPopupTest, public ::testing::WithParamInterface<Case>
{
protected:
    chost::HostOptions hostOptions() const override
    {
        return this->GetParam().timerOnlyHost ? timerOnly() : chost::HostOptions {};
    }
};

// What closing a popup by key leaves on the panel: the part of the editor it
// covered comes back as it was, without the pointer moving.
struct ClosedByKey
{
    const char* what;
    // The control clicked to open a menu, and the button: the preset line
    // (left) or a knob (right, its MIDI-learn menu).
    const char* opener;
    unsigned int button;
    // Keys typed into the open menu; what they open is the popup that closes.
    std::vector<std::string> intoMenu;
    const char* popupName; // the title of the popup that closes
    const char* closingKey;
    // The host runs timers but watches no descriptors: the loop is served from
    // its timer alone.
    bool timerOnlyHost = false;
};

void PrintTo (const ClosedByKey& c, std::ostream* os) { *os << c.what; }

class PopupClosedByKey : public HostCaseTest<ClosedByKey>
{
};
} // namespace

TEST_P (PopupClosedByKey, LeavesThePanelRepaintedWithoutPointerMotion)
{
    const auto& c = GetParam();
    const auto before = picture();

    click (c.opener, c.button);
    ASSERT_GE (serveUntil ([&] { return popupNames() == std::vector<std::string> { "menu" }; }, kPatienceMs), 0)
        << "the menu did not open";
    keys (c.intoMenu);
    // The popup that will close (the menu, or the dialog a menu item opened),
    // painted over the editor.
    ASSERT_GE (serveUntil ([&] { return popupNames() == std::vector<std::string> { c.popupName }; }, kPatienceMs), 0)
        << c.popupName << " did not open";
    const auto popup = popups().front();
    const auto covered = overlap (popup, before);
    ASSERT_FALSE (covered.empty()) << "the popup does not cover the editor";
    const int paintMs = serveUntil ([&] { return painted (picture(), covered); }, kPatienceMs);
    const auto shown = picture();
    EXPECT_GE (paintMs, 0) << "the popup's window was not painted";

    keys ({ c.closingKey });
    ASSERT_GE (serveUntil ([&] { return popups().empty(); }, kPatienceMs), 0) << "the popup did not close";
    const int repaintMs = serveUntil ([&] { return meanDifference (before, picture(), covered) < 1.0; }, kPatienceMs);
    EXPECT_GE (repaintMs, 0) << "the area the popup covered was not repainted (mean difference "
                             << meanDifference (before, picture(), covered) << " levels)";
    std::printf ("[EditorPopupTest] %s: painted after %d ms, panel repainted %d ms after the popup went\n", c.what,
        paintMs, repaintMs);
    if (HasFailure())
        keepPictures (GetParam().what, { { "before", before }, { "shown", shown }, { "after", picture() } });
}

// Up from the top of the preset menu wraps round to its last items: Reveal,
// Import, Save. Down from the top of the learn menu is "MIDI Learn...".
INSTANTIATE_TEST_SUITE_P (EditorPopupTest, PopupClosedByKey,
    ::testing::Values (ClosedByKey { "preset menu, Escape", "presetLine", 1, {}, "menu", "Escape" },
        ClosedByKey { "learn menu, Return", "cutoff", 3, { "Down" }, "menu", "Return" },
        ClosedByKey { "save dialog, Escape", "presetLine", 1, { "Up", "Up", "Up", "Return" }, "Save Preset", "Escape" },
        ClosedByKey { "learn menu, Return, timer-only host", "cutoff", 3, { "Down" }, "menu", "Return", true },
        ClosedByKey { "save dialog, Escape, timer-only host", "presetLine", 1, { "Up", "Up", "Up", "Return" },
            "Save Preset", "Escape", true }),
    testNameOf<ClosedByKey>);

//==============================================================================
namespace
{
// A popup open while the host closes the editor (the instance stays): it
// hides the editor and destroys it, or (some hosts, for a while) only hides it.
struct OpenWhileClosed
{
    const char* what;
    const char* opener;
    unsigned int button;
    std::vector<std::string> intoMenu;
    std::vector<std::string> open; // the titles of what is open then, sorted
    bool destroyed = true;
};

void PrintTo (const OpenWhileClosed& c, std::ostream* os) { *os << c.what; }

class PopupOpenWhileTheEditorCloses : public EditorPopupTest, public ::testing::WithParamInterface<OpenWhileClosed>
{
};
} // namespace

TEST_P (PopupOpenWhileTheEditorCloses, GoesWithTheEditor)
{
    const auto& c = GetParam();
    click (c.opener, c.button);
    ASSERT_GE (serveUntil ([&] { return popupNames() == std::vector<std::string> { "menu" }; }, kPatienceMs), 0)
        << "the menu did not open";
    keys (c.intoMenu);
    ASSERT_GE (serveUntil ([&] { return popupNames() == c.open; }, kPatienceMs), 0) << popups().size() << " windows open";

    // The host closes the editor; its own window stays, as a host's does.
    const auto presetsBefore = loosePresetFiles();
    ASSERT_TRUE (editor->gui().hide (plugin->raw()));
    if (c.destroyed)
        editor->gui().destroy (plugin->raw());
    EXPECT_GE (serveUntil ([&] { return popups().empty(); }, kPatienceMs), 0)
        << c.what << ": " << popups().size() << " windows still on the screen";
    if (c.destroyed)
        return;

    // Return, had the popup stayed, would confirm it (a save would write the
    // current preset's file). The key reaches the hidden editor's window;
    // then a show and a click that opens the preset menu: once it shows, the
    // key has been handled.
    ASSERT_TRUE (editor->window().keyInChild ("Return"));
    ASSERT_TRUE (editor->gui().show (plugin->raw()));
    click ("presetLine", 1);
    EXPECT_GE (serveUntil ([&] { return popupNames() == std::vector<std::string> { "menu" }; }, kPatienceMs), 0)
        << "the preset menu did not open after the editor was shown again";
    EXPECT_EQ (loosePresetFiles(), presetsBefore);
    keys ({ "Escape" });
}

INSTANTIATE_TEST_SUITE_P (EditorPopupTest, PopupOpenWhileTheEditorCloses,
    ::testing::Values (OpenWhileClosed { "learn menu", "cutoff", 3, {}, { "menu" } },
        OpenWhileClosed { "preset menu", "presetLine", 1, {}, { "menu" } },
        OpenWhileClosed { "bank submenu", "presetLine", 1, { "Down", "Right" }, { "menu", "menu" } },
        OpenWhileClosed { "save dialog", "presetLine", 1, { "Up", "Up", "Up", "Return" }, { "Save Preset" } },
        OpenWhileClosed { "import chooser", "presetLine", 1, { "Up", "Up", "Return" },
            { "Import Preset or Folder of Presets" } },
        OpenWhileClosed { "learn menu, editor hidden", "cutoff", 3, {}, { "menu" }, false },
        OpenWhileClosed { "save dialog, editor hidden", "presetLine", 1, { "Up", "Up", "Up", "Return" }, { "Save Preset" }, false },
        OpenWhileClosed { "rename dialog, editor hidden", "presetLine", 1, { "Down", "Right", "Return" }, { "Rename Bank" }, false },
        OpenWhileClosed { "import chooser, editor hidden", "presetLine", 1, { "Up", "Up", "Return" },
            { "Import Preset or Folder of Presets" }, false },
        OpenWhileClosed { "bank submenu, editor hidden", "presetLine", 1, { "Down", "Right" }, { "menu", "menu" }, false }),
    testNameOf<OpenWhileClosed>);

//==============================================================================
// Two instances in one host process: the host destroys the first one while
// its editor shows a knob's MIDI-learn menu, and the keys that would choose
// "MIDI Learn..." in that menu arrive afterwards (through the second
// instance's editor, which shares the framework and its modal state).
class InstanceGoneUnderItsMenu : public ModuleTest
{
};

TEST_F (InstanceGoneUnderItsMenu, NothingIsChosenAndTheMenuIsGone)
{
    auto first = createPlugin (*module);
    auto second = createPlugin (*module);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    std::string error;
    // Sized to the editor below, before it is mapped.
    auto firstHost = chost::HostWindow::open (1, 1, "first", error);
    ASSERT_NE (firstHost, nullptr) << error;
    const auto* gui = first->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    ASSERT_TRUE (gui->create (first->raw(), CLAP_WINDOW_API_X11, false));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE (gui->get_size (first->raw(), &w, &h));
    firstHost->resize (w, h);
    clap_window_t parent { CLAP_WINDOW_API_X11, {} };
    parent.x11 = firstHost->windowId();
    ASSERT_TRUE (gui->set_parent (first->raw(), &parent));
    firstHost->map();
    ASSERT_TRUE (gui->show (first->raw()));

    auto secondEditor = chost::EmbeddedEditor::open (*second, 700, 422, error);
    ASSERT_NE (secondEditor, nullptr) << error;
    secondEditor->window().move (1200, 0);
    secondEditor->window().warpPointer (kPointerAwayX, kPointerAwayY);
    // Serves both instances (the first while it lives) and the host windows
    // until done() holds, at most kPatienceMs.
    const auto serveUntil = [&] (const std::function<bool()>& done) {
        const auto start = clock::now();
        while (! done())
        {
            if (clock::now() - start > std::chrono::milliseconds (kPatienceMs))
                return false;
            firstHost->serveEvents();
            if (first != nullptr)
                first->pump (5);
            secondEditor->run (*second, 5);
        }
        return true;
    };
    ASSERT_TRUE (serveUntil ([&] { return showsPainted (*firstHost) && showsPainted (secondEditor->window()); }))
        << "the editors did not paint";

    const auto hosts = std::vector<unsigned long> { firstHost->windowId(), secondEditor->window().windowId() };
    const auto menus = [&] {
        auto windows = firstHost->screenWindows();
        windows.erase (std::remove_if (windows.begin(), windows.end(),
                           [&] (const auto& win) { return std::find (hosts.begin(), hosts.end(), win.id) != hosts.end(); }),
            windows.end());
        return windows.size();
    };

    const auto spots = unitMap (w);
    ASSERT_EQ (spots.count ("cutoff"), 1u);
    const auto& cutoff = spots.at ("cutoff");
    ASSERT_TRUE (firstHost->clickInChild (cutoff.centreX(), cutoff.centreY(), 3));
    ASSERT_TRUE (serveUntil ([&] { return menus() == 1; })) << "the learn menu did not open";

    // The host destroys the first instance, editor and all; its window stays.
    first.reset();
    EXPECT_TRUE (serveUntil ([&] { return menus() == 0; })) << "the menu outlived its instance";

    // Keys for the menu, had it stayed: nothing may reach the destroyed
    // instance's MIDI-learn object (the sanitizer trees watch for it).
    for (const char* key : { "Down", "Return" })
        ASSERT_TRUE (secondEditor->window().keyInChild (key));
    // Then a click that opens the second editor's preset menu: the framework
    // reads its one display connection in order, so once that menu shows, the
    // keys have been handled. It is the only popup on the screen.
    uint32_t secondWidth = 0, secondHeight = 0;
    ASSERT_TRUE (secondEditor->editorSize (secondWidth, secondHeight));
    const auto secondSpots = unitMap (secondWidth);
    ASSERT_EQ (secondSpots.count ("presetLine"), 1u);
    const auto& line = secondSpots.at ("presetLine");
    ASSERT_TRUE (secondEditor->window().clickInChild (line.centreX(), line.centreY(), 1));
    EXPECT_TRUE (serveUntil ([&] { return menus() != 0; })) << "the second editor's preset menu did not open";
    EXPECT_EQ (menus(), 1u);
    ASSERT_TRUE (secondEditor->window().keyInChild ("Escape"));
    EXPECT_TRUE (serveUntil ([&] { return menus() == 0; })) << "the second editor's preset menu did not close";
}

//==============================================================================
namespace
{
// The event descriptors this process has open (an eventfd links to
// "anon_inode:[eventfd]"): the learn notice's is one.
std::set<int> eventDescriptors()
{
    std::set<int> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd", error))
    {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink (entry.path(), linkError);
        if (! linkError && target.string() == "anon_inode:[eventfd]")
            found.insert (std::stoi (entry.path().filename().string()));
    }
    return found;
}

// Whether a descriptor has something to read now: the host's loop would wake for it.
bool readable (int fd)
{
    pollfd p { fd, POLLIN, 0 };
    return ::poll (&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

struct LearnHost
{
    const char* what;
    bool timerOnlyHost;
};

void PrintTo (const LearnHost& c, std::ostream* os) { *os << c.what; }

class LearnNotice : public HostCaseTest<LearnHost>
{
};
} // namespace

// A controller learned through a knob's MIDI-learn menu: the audio thread's
// notice of the learn wakes the host's main thread once, and its descriptor
// is empty again afterwards, whether the host watches it (on_fd) or the
// framework polls it from the host's timer. Left readable, it would wake the
// host on every pass of its loop from then on.
TEST_P (LearnNotice, WakesTheHostOnceAndLeavesItsDescriptorEmpty)
{
    const bool timerOnlyHost = GetParam().timerOnlyHost;
    const LearnFile restored ("");
    const auto events = eventDescriptors();
    ASSERT_EQ (events.size(), 1u) << "the learn notice is the process's one event descriptor";
    const int notice = *events.begin();
    const bool watched = std::any_of (plugin->fds.begin(), plugin->fds.end(), [&] (const auto& fd) { return fd.first == notice; });
    ASSERT_EQ (watched, ! timerOnlyHost);
    ASSERT_FALSE (readable (notice));

    settle (*plugin);
    click ("cutoff", 3);
    ASSERT_GE (serveUntil ([&] { return popupNames() == std::vector<std::string> { "menu" }; }, kPatienceMs), 0)
        << "the learn menu did not open";
    // "MIDI Learn..." arms the knob for the next controller to arrive.
    keys ({ "Down", "Return" });
    ASSERT_GE (serveUntil ([&] { return popups().empty(); }, kPatienceMs), 0) << "the learn menu did not close";

    // Controller 30 in every block until one is learned: from then on it moves
    // the cutoff, which the host hears of through the relay.
    constexpr uint8_t kController = 30;
    const clap_id cutoff = hashOf ("cutoff");
    chost::OutputEvents out;
    ASSERT_GE (serveUntil (
                   [&] {
                       chost::InputEvents in;
                       in.midi (0, 0xb0, kController, 0);
                       processBlock (*plugin, in, out);
                       return ! valuesOf (out, cutoff).empty();
                   },
                   kPatienceMs),
        0)
        << "controller " << int (kController) << " was not learned for the cutoff";

    // The notice is served: through on_fd, or read by the framework's poll.
    ASSERT_GE (serveUntil ([&] { return timerOnlyHost ? ! readable (notice) : plugin->fdCallsOf[notice] > 0; }, kPatienceMs), 0)
        << "the learn's notice was not served";
    constexpr int kLaterPasses = 20;
    for (int pass = 0; pass < kLaterPasses; ++pass)
        plugin->pump (0);
    EXPECT_FALSE (readable (notice)) << "the learn notice's descriptor was not emptied";
    EXPECT_EQ (plugin->fdCallsOf[notice], timerOnlyHost ? 0 : 1) << "wake-ups for one learn";

    // Gone before the learn file is put back: an instance writes its learns as it goes.
    editor.reset();
    plugin.reset();
}

INSTANTIATE_TEST_SUITE_P (EditorPopupTest, LearnNotice,
    ::testing::Values (LearnHost { "descriptors watched", false }, LearnHost { "timer-only host", true }),
    testNameOf<LearnHost>);

// The import chooser in its window: the editor's dark, warm colours, not
// the framework's default blue-grey.
TEST_F (EditorPopupTest, ImportChooserIsDrawnInTheEditorsColours)
{
    click ("presetLine", 1);
    ASSERT_GE (serveUntil ([&] { return popupNames() == std::vector<std::string> { "menu" }; }, kPatienceMs), 0)
        << "the menu did not open";
    // Up from the top wraps to "Reveal Presets Folder", then "Import Preset or Bank...".
    keys ({ "Up", "Up", "Return" });
    ASSERT_GE (serveUntil ([&] { return popupNames() == std::vector<std::string> { "Import Preset or Folder of Presets" }; }, kPatienceMs), 0)
        << "the chooser did not open";
    const auto covered = overlap (popups().front(), picture());
    ASSERT_FALSE (covered.empty());
    ASSERT_TRUE (settled (covered, true)) << "the chooser did not finish painting";

    const auto shown = picture();
    int bluish = 0, all = 0;
    for (int y = covered.top; y < covered.bottom; ++y)
        for (int x = covered.left; x < covered.right; ++x, ++all)
        {
            const auto* rgb = pixelAt (shown, x, y);
            if (rgb[2] > rgb[0] + 6)
                ++bluish;
        }
    EXPECT_LT (static_cast<double> (bluish) / all, 0.02) << bluish << " of " << all << " pixels blue-grey";
    if (HasFailure())
        keepPictures ("import chooser", { { "shown", shown } });
}

//==============================================================================
namespace
{
// Two instances in one host process, each editor in a window of its own: the
// first editor opens its save dialog, which the host leaves shown or hides
// with the editor; then the user drags the first editor's CUTOFF and the
// second's.
struct LeftOpen
{
    const char* what;
    bool hidden;
};

void PrintTo (const LeftOpen& c, std::ostream* os) { *os << c.what; }

class DialogOfAnotherInstance : public ModuleTest, public ::testing::WithParamInterface<LeftOpen>
{
};
} // namespace

// The second editor takes the drag as if no dialog were open anywhere: its
// host receives the gesture. The first editor's own controls stay held by
// its dialog while it is open.
TEST_P (DialogOfAnotherInstance, NeverBlocksThisEditor)
{
    auto first = createPlugin (*module);
    auto second = createPlugin (*module);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    std::string error;
    auto firstEditor = chost::EmbeddedEditor::open (*first, 0, 0, error);
    ASSERT_NE (firstEditor, nullptr) << error;
    auto secondEditor = chost::EmbeddedEditor::open (*second, 0, 0, error);
    ASSERT_NE (secondEditor, nullptr) << error;
    secondEditor->window().move (600, 400);
    firstEditor->window().warpPointer (kPointerAwayX, kPointerAwayY);

    const auto serveUntil = [&] (const std::function<bool()>& done) {
        return serveEditorsUntil ({ { firstEditor.get(), first.get() }, { secondEditor.get(), second.get() } }, done);
    };
    ASSERT_TRUE (serveUntil ([&] { return showsPainted (firstEditor->window()) && showsPainted (secondEditor->window()); }))
        << "the editors did not paint";
    const auto hosts = std::vector<unsigned long> { firstEditor->window().windowId(), secondEditor->window().windowId() };
    const auto popupNames = [&] {
        std::vector<std::string> names;
        for (const auto& w : firstEditor->window().screenWindows())
            if (std::find (hosts.begin(), hosts.end(), w.id) == hosts.end())
                names.push_back (w.name);
        return names;
    };

    uint32_t width = 0, height = 0;
    ASSERT_TRUE (firstEditor->editorSize (width, height));
    const auto spots = unitMap (width);
    ASSERT_EQ (spots.count ("presetLine"), 1u);
    ASSERT_EQ (spots.count ("cutoff"), 1u);
    const auto& line = spots.at ("presetLine");
    ASSERT_TRUE (firstEditor->window().clickInChild (line.centreX(), line.centreY(), 1));
    ASSERT_TRUE (serveUntil ([&] { return popupNames() == std::vector<std::string> { "menu" }; })) << "no preset menu";
    // Up from the top wraps to the menu's last items: Reveal, Import, Save.
    for (const char* key : { "Up", "Up", "Up", "Return" })
    {
        ASSERT_TRUE (firstEditor->window().keyInChild (key));
        firstEditor->run (*first, 30);
    }
    ASSERT_TRUE (serveUntil ([&] { return popupNames() == std::vector<std::string> { "Save Preset" }; })) << "no save dialog";
    if (GetParam().hidden)
    {
        ASSERT_TRUE (firstEditor->gui().hide (first->raw()));
        firstEditor->run (*first, 30);
    }
    first->flushed.clear();
    second->flushed.clear();

    const clap_id cutoff = hashOf ("cutoff");
    const auto& knob = spots.at ("cutoff");
    const int dy = second->value (cutoff).value_or (0.0) < 0.5 ? -45 : 45;
    ASSERT_TRUE (firstEditor->window().dragInChild (knob.centreX(), knob.centreY(), knob.centreX(), knob.centreY() + dy));
    // The editors share one display connection, read in order: once the
    // second editor's drag has ended, the first's has been handled.
    ASSERT_TRUE (secondEditor->window().dragInChild (knob.centreX(), knob.centreY(), knob.centreX(), knob.centreY() + dy));
    EXPECT_TRUE (serveUntil ([&] { return gestureTrace (second->flushed, cutoff).find ('e') != std::string::npos; }))
        << "the second editor's drag did not reach its host";
    EXPECT_EQ (gestureTrace (second->flushed, cutoff), "bve");
    firstEditor->run (*first, 30);
    EXPECT_EQ (gestureTrace (first->flushed, cutoff), "") << "the first editor's knob moved under its dialog";

    // The second editor's preset line opens its menu; Escape closes it.
    ASSERT_TRUE (secondEditor->window().clickInChild (line.centreX(), line.centreY(), 1));
    EXPECT_TRUE (serveUntil ([&] {
        const auto names = popupNames();
        return std::count (names.begin(), names.end(), std::string ("menu")) == 1;
    })) << "the second editor's preset menu did not open";
    ASSERT_TRUE (secondEditor->window().keyInChild ("Escape"));
    EXPECT_TRUE (serveUntil ([&] {
        const auto names = popupNames();
        return std::count (names.begin(), names.end(), std::string ("menu")) == 0;
    }));
}

INSTANTIATE_TEST_SUITE_P (EditorPopupTest, DialogOfAnotherInstance,
    ::testing::Values (LeftOpen { "first editor shown", false }, LeftOpen { "first editor hidden", true }),
    testNameOf<LeftOpen>);

//==============================================================================
// A small editor window in the screen's top left corner: the save dialog
// opens over it, not in the screen's middle, and the keys typed go into its
// name field.
namespace
{
class SmallEditorDialog : public ModuleTest
{
};
} // namespace

TEST_F (SmallEditorDialog, OpensOverItsEditorReadyForTyping)
{
    auto plugin = createPlugin (*module);
    ASSERT_NE (plugin, nullptr);
    std::string error;
    auto editor = chost::EmbeddedEditor::open (*plugin, 645, 389, error);
    ASSERT_NE (editor, nullptr) << error;
    editor->window().warpPointer (kPointerAwayX, kPointerAwayY);
    const auto serveUntil = [&] (const std::function<bool()>& done) { return serveEditorsUntil ({ { editor.get(), plugin.get() } }, done); };
    const auto dialogs = [&] {
        std::vector<chost::ScreenWindow> windows;
        for (const auto& w : editor->window().screenWindows())
            if (w.id != editor->window().windowId())
                windows.push_back (w);
        return windows;
    };
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (editor->editorSize (width, height));
    ASSERT_LT (width, 700u);
    const auto spots = unitMap (width);
    ASSERT_EQ (spots.count ("presetLine"), 1u);
    editor->run (*plugin, 300);

    const auto& line = spots.at ("presetLine");
    ASSERT_TRUE (editor->window().clickInChild (line.centreX(), line.centreY(), 1));
    ASSERT_TRUE (serveUntil ([&] { return dialogs().size() == 1 && dialogs().front().name == "menu"; })) << "no menu";
    for (const char* key : { "Up", "Up", "Up", "Return" })
    {
        ASSERT_TRUE (editor->window().keyInChild (key));
        editor->run (*plugin, 30);
    }
    ASSERT_TRUE (serveUntil ([&] { return dialogs().size() == 1 && dialogs().front().name == "Save Preset"; }))
        << "no save dialog";

    int hostX = 0, hostY = 0;
    for (const auto& w : editor->window().screenWindows())
        if (w.id == editor->window().windowId())
        {
            hostX = w.x;
            hostY = w.y;
        }
    const auto dialog = dialogs().front();
    const int centreX = dialog.x + dialog.width / 2;
    const int centreY = dialog.y + dialog.height / 2;
    EXPECT_TRUE (centreX >= hostX && centreX < hostX + static_cast<int> (width) && centreY >= hostY
                 && centreY < hostY + static_cast<int> (height))
        << "dialog centred at " << centreX << ", " << centreY << "; editor at " << hostX << ", " << hostY << " size "
        << width << " x " << height;

    // Typed as a user types: the name replaces the one offered, and Return saves it.
    const auto before = loosePresetFiles();
    for (const char* key : { "q", "z", "Return" })
    {
        ASSERT_TRUE (editor->window().keyInChild (key));
        editor->run (*plugin, 30);
    }
    EXPECT_TRUE (serveUntil ([&] { return dialogs().empty(); })) << "the dialog did not close";
    auto added = loosePresetFiles();
    for (const auto& name : before)
        added.erase (name);
    EXPECT_EQ (added, std::set<std::string> { "qz.xml" });
    // The other tests of this process find the preset menu as it was.
    for (const auto& name : added)
        presetFolder().getChildFile (name).deleteFile();
}
