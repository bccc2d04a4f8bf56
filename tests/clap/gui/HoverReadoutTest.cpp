// The preset line's hover readout under the real pointer, moved by the X
// server (crossing events included) over an editor embedded through the GUI
// extension: it follows the pointer into a knob and ends when the pointer
// leaves the window, whatever the pointer left from.

#include "ClapTestHost.h"
#include "EditorSpots.h"
#include "HostWindow.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace ctest;

// A screen corner no test window reaches.
constexpr int kAwayX = 1915;
constexpr int kAwayY = 1195;

// The pixels of one control of the window, as the screen shows them.
std::vector<uint8_t> pixelsOf (chost::HostWindow& window, const Spot& spot)
{
    chost::Picture p;
    if (! window.captureScreenArea (p))
        return {};
    std::vector<uint8_t> out;
    for (int y = spot.y; y < spot.y + spot.h && y < p.height; ++y)
        for (int x = spot.x; x < spot.x + spot.w && x < p.width; ++x)
        {
            const auto* rgb = p.rgb.data() + (static_cast<std::size_t> (y) * static_cast<std::size_t> (p.width) + static_cast<std::size_t> (x)) * 3;
            out.insert (out.end(), rgb, rgb + 3);
        }
    return out;
}

// The mean difference of two captures of one area, in levels of 255: a line
// drawn again differs from its first drawing only along the edges of the
// repainted area (the window's scale resamples there), a different text by
// several levels.
double meanDifference (const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.empty() || a.size() != b.size())
        return 255.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs (a[i] - b[i]);
    return sum / static_cast<double> (a.size());
}

constexpr double kSameText = 0.5;
constexpr double kOtherText = 2.0;

// How long the X server and the plug-in may take to show a change: a bound,
// generous for the sanitizer trees on a loaded machine, not a measurement.
constexpr int kPatienceMs = 10000;
// Two captures this far apart that are the same: the line has been drawn.
constexpr int kSettleMs = 50;

// A line drawn shows text on its background, not one flat colour.
bool drawn (const std::vector<uint8_t>& pixels)
{
    std::set<uint32_t> colours;
    for (std::size_t i = 0; i + 2 < pixels.size() && colours.size() < 8; i += 3)
        colours.insert (static_cast<uint32_t> (pixels[i]) << 16 | static_cast<uint32_t> (pixels[i + 1]) << 8 | pixels[i + 2]);
    return colours.size() >= 8;
}

class HoverReadoutTest : public PluginTest
{
protected:
    // Serves the editor until the preset line is drawn, the same in two
    // captures kSettleMs apart, and wanted() holds for it; those pixels, or
    // none after kPatienceMs.
    std::vector<uint8_t> lineOnceSettled (chost::EmbeddedEditor& editor, const Spot& line,
        const std::function<bool (const std::vector<uint8_t>&)>& wanted)
    {
        return lineOnceSettled (editor, line, wanted, [&] (int ms) { editor.run (*plugin, ms); });
    }

    // The same, with serve() running the plug-ins and their windows for the
    // given time (every instance whose editor is open).
    static std::vector<uint8_t> lineOnceSettled (chost::EmbeddedEditor& editor, const Spot& line,
        const std::function<bool (const std::vector<uint8_t>&)>& wanted, const std::function<void (int)>& serve)
    {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        while (clock::now() - start < std::chrono::milliseconds (kPatienceMs))
        {
            const auto first = pixelsOf (editor.window(), line);
            serve (kSettleMs);
            const auto second = pixelsOf (editor.window(), line);
            if (drawn (second) && meanDifference (first, second) == 0.0 && wanted (second))
                return second;
        }
        return {};
    }
};
} // namespace

TEST_F (HoverReadoutTest, EndsWhenThePointerLeavesTheWindowFromAKnob)
{
    // The preset line as it reads with no control hovered, in an editor
    // opened at its own size away from the pointer.
    std::string error;
    auto pointer = chost::HostWindow::open (1, 1, "pointer", error);
    ASSERT_NE (pointer, nullptr) << error;
    pointer->warpPointer (kAwayX, kAwayY);
    auto editor = chost::EmbeddedEditor::open (*plugin, 0, 0, error);
    ASSERT_NE (editor, nullptr) << error;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (editor->editorSize (width, height));
    const auto spots = unitMap (width);
    ASSERT_EQ (spots.count ("cutoff"), 1u);
    ASSERT_EQ (spots.count ("presetLine"), 1u);
    const auto& knob = spots.at ("cutoff");
    const auto& line = spots.at ("presetLine");
    const auto any = [] (const std::vector<uint8_t>&) { return true; };
    const auto presetName = lineOnceSettled (*editor, line, any);
    ASSERT_FALSE (presetName.empty()) << "the preset line was not drawn";
    editor.reset();

    // The editor opens again, at the same size, with the pointer already
    // resting where its cutoff knob is.
    pointer->warpPointer (knob.centreX(), knob.centreY());
    editor = chost::EmbeddedEditor::open (*plugin, 0, 0, error);
    ASSERT_NE (editor, nullptr) << error;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE (editor->editorSize (w, h));
    ASSERT_EQ (w, width);
    const auto isName = [&] (const std::vector<uint8_t>& p) { return meanDifference (p, presetName) < kSameText; };
    const auto overKnob = lineOnceSettled (*editor, line, [&] (const auto& p) { return meanDifference (p, presetName) > kOtherText; });
    ASSERT_FALSE (overKnob.empty()) << "the knob's readout never showed";

    // Straight off the knob and out of the window.
    pointer->warpPointer (kAwayX, kAwayY);
    EXPECT_FALSE (lineOnceSettled (*editor, line, isName).empty())
        << "the knob's readout stayed after the pointer left the window";

    // Back onto the knob, then onto the preset bar beside the title: no
    // control there, so the line shows the preset again.
    pointer->warpPointer (knob.centreX(), knob.centreY());
    EXPECT_FALSE (lineOnceSettled (*editor, line, [&] (const auto& p) { return meanDifference (p, overKnob) < kSameText; }).empty())
        << "the knob's readout did not come back";
    pointer->warpPointer (line.x - 150, line.centreY());
    EXPECT_FALSE (lineOnceSettled (*editor, line, isName).empty()) << "the readout stayed beside the title";
    editor.reset();
}

// Two instances, each with its editor open in a window of its own, and the
// host moving the first one's window away after it opened: hovering a knob
// in either editor shows the readout in that editor's preset line only, and
// it ends when the pointer leaves that window.
TEST_F (HoverReadoutTest, EachOfTwoEditorsShowsItsOwnReadout)
{
    std::string error;
    auto pointer = chost::HostWindow::open (1, 1, "pointer", error);
    ASSERT_NE (pointer, nullptr) << error;
    pointer->warpPointer (kAwayX, kAwayY);
    auto second = createPlugin (*module);
    ASSERT_NE (second, nullptr);

    // Small enough for both windows to lie side by side on the screen.
    constexpr uint32_t kWidth = 800, kHeight = 482;
    auto first = chost::EmbeddedEditor::open (*plugin, kWidth, kHeight, error);
    ASSERT_NE (first, nullptr) << error;
    auto other = chost::EmbeddedEditor::open (*second, kWidth, kHeight, error);
    ASSERT_NE (other, nullptr) << error;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (first->editorSize (width, height));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE (other->editorSize (w, h));
    ASSERT_EQ (w, width);
    const auto serve = [&] (int ms) {
        using clock = std::chrono::steady_clock;
        const auto end = clock::now() + std::chrono::milliseconds (ms);
        do
        {
            first->window().serveEvents();
            other->window().serveEvents();
            plugin->pump (2);
            second->pump (2);
        } while (clock::now() < end);
    };
    serve (300);
    constexpr int kMovedX = 1000, kMovedY = 600;
    first->window().move (kMovedX, kMovedY);
    serve (300);

    const auto spots = unitMap (width);
    ASSERT_EQ (spots.count ("cutoff"), 1u);
    ASSERT_EQ (spots.count ("presetLine"), 1u);
    const auto& knob = spots.at ("cutoff");
    const auto& line = spots.at ("presetLine");
    const auto any = [] (const std::vector<uint8_t>&) { return true; };
    const auto firstName = lineOnceSettled (*first, line, any, serve);
    const auto otherName = lineOnceSettled (*other, line, any, serve);
    ASSERT_FALSE (firstName.empty()) << "the first preset line was not drawn";
    ASSERT_FALSE (otherName.empty()) << "the second preset line was not drawn";
    const auto is = [] (const std::vector<uint8_t>& wanted) {
        return [&wanted] (const std::vector<uint8_t>& p) { return meanDifference (p, wanted) < kSameText; };
    };
    const auto differsFrom = [] (const std::vector<uint8_t>& name) {
        return [&name] (const std::vector<uint8_t>& p) { return meanDifference (p, name) > kOtherText; };
    };

    for (int round = 0; round < 2; ++round)
    {
        // Onto the moved editor's knob: its own line shows the readout, the
        // other line keeps its preset.
        pointer->warpPointer (kMovedX + knob.centreX(), kMovedY + knob.centreY());
        EXPECT_FALSE (lineOnceSettled (*first, line, differsFrom (firstName), serve).empty())
            << "round " << round << ": no readout in the hovered editor";
        EXPECT_FALSE (lineOnceSettled (*other, line, is (otherName), serve).empty())
            << "round " << round << ": the other editor's line changed";

        // Onto the other editor's knob: the readout moves with the pointer.
        pointer->warpPointer (knob.centreX(), knob.centreY());
        EXPECT_FALSE (lineOnceSettled (*other, line, differsFrom (otherName), serve).empty())
            << "round " << round << ": no readout in the second editor";
        EXPECT_FALSE (lineOnceSettled (*first, line, is (firstName), serve).empty())
            << "round " << round << ": the first editor's readout stayed after the pointer left its window";
    }

    // Out of both windows: both lines show their presets.
    pointer->warpPointer (kAwayX, kAwayY);
    EXPECT_FALSE (lineOnceSettled (*other, line, is (otherName), serve).empty()) << "the readout stayed";
    EXPECT_FALSE (lineOnceSettled (*first, line, is (firstName), serve).empty());
    other.reset();
    first.reset();
}
