// The preset line's hover readout under the real pointer, moved by the X
// server (crossing events included) over an editor embedded through the GUI
// extension: it follows the pointer into a knob and ends when the pointer
// leaves the window, whatever the pointer left from.

#include "ClapTestHost.h"
#include "EditorSpots.h"
#include "HostWindow.h"

#include <cmath>
#include <cstdint>
#include <map>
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

class HoverReadoutTest : public PluginTest
{
};
} // namespace

TEST_F (HoverReadoutTest, EndsWhenThePointerLeavesTheWindowFromAKnob)
{
    // The editor opens at its own size, at the screen's corner, with the
    // pointer already resting where its cutoff knob will be.
    constexpr uint32_t kWidth = 1161;
    const auto spots = unitMap (kWidth);
    ASSERT_EQ (spots.count ("cutoff"), 1u);
    ASSERT_EQ (spots.count ("presetLine"), 1u);
    const auto& knob = spots.at ("cutoff");
    const auto& line = spots.at ("presetLine");

    std::string error;
    auto pointer = chost::HostWindow::open (1, 1, "pointer", error);
    ASSERT_NE (pointer, nullptr) << error;
    pointer->warpPointer (knob.centreX(), knob.centreY());
    auto editor = chost::EmbeddedEditor::open (*plugin, 0, 0, error);
    ASSERT_NE (editor, nullptr) << error;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE (editor->editorSize (w, h));
    ASSERT_EQ (w, kWidth);
    editor->run (*plugin, 600);
    const auto overKnob = pixelsOf (editor->window(), line);

    // Straight off the knob and out of the window.
    pointer->warpPointer (kAwayX, kAwayY);
    editor->run (*plugin, 400);
    const auto leftWindow = pixelsOf (editor->window(), line);

    // Back onto the knob, then onto the preset bar beside the title: no
    // control there, so the line shows the preset again.
    pointer->warpPointer (knob.centreX(), knob.centreY());
    editor->run (*plugin, 400);
    const auto backOnKnob = pixelsOf (editor->window(), line);
    pointer->warpPointer (line.x - 150, line.centreY());
    editor->run (*plugin, 400);
    const auto offControls = pixelsOf (editor->window(), line);

    ASSERT_FALSE (overKnob.empty());
    EXPECT_GT (meanDifference (overKnob, offControls), kOtherText) << "the knob's readout never showed";
    EXPECT_LT (meanDifference (backOnKnob, overKnob), kSameText);
    EXPECT_LT (meanDifference (leftWindow, offControls), kSameText)
        << "the knob's readout stayed after the pointer left the window";
    editor.reset();
}
