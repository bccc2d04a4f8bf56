// Section box geometry: cell positions, shared body centres, the title strip,
// row gaps, the top pad, minWidth and the band brackets.

#include "EditorFixtures.h"
#include "SectionBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
struct CellSpec
{
    int width, height, topInset;
};

// One step of filling a box: a cell, or a row break when rowBreak is set.
struct Step
{
    bool rowBreak = false;
    CellSpec cell {};
};

Step cell (int w, int h, int inset = 0) { return { false, { w, h, inset } }; }
const Step kRowBreak { true, {} };

struct GeometryCase
{
    const char* name;
    std::vector<Step> steps;
    std::vector<int> rowGaps;
    int topPad;
    juce::Rectangle<int> boxBounds;
    std::vector<int> expectedRowStarts;
    juce::Rectangle<int> expectedTitle;
    std::vector<juce::Rectangle<int>> expectedCells;
};

class SectionBoxTest : public etest::GuiSuite
{
protected:
    std::unique_ptr<SectionBox> makeBox (const juce::String& title, const std::vector<Step>& steps)
    {
        auto box = std::make_unique<SectionBox> (title, lookAndFeel);
        for (const auto& s : steps)
        {
            if (s.rowBreak)
                box->newRow();
            else
                box->addCell (new juce::Component(), s.cell.width, s.cell.height, s.cell.topInset);
        }
        return box;
    }

    OndrixLookAndFeel lookAndFeel;
};
} // namespace

TEST_F (SectionBoxTest, PlacesCellsInRowsWithSharedBodyCentres)
{
    const std::vector<GeometryCase> cases {
        // A knob and a switch with a sub-label: both bodies centred 36.5 below the row top.
        { "knob beside sub-labelled switch", { cell (78, 88), cell (78, 67, 15) }, {}, 0, { 0, 0, 300, 200 },
            { 0 }, { 10, 10, 280, 20 }, { { 10, 30, 78, 88 }, { 88, 33, 78, 67 } } },
        // Three rows, one gap given: the third row falls back to 6.
        { "three rows, one gap", { cell (78, 88), kRowBreak, cell (78, 52), kRowBreak, cell (103, 52) }, { 4 }, 0,
            { 0, 0, 300, 300 }, { 0, 1, 2 }, { 10, 10, 280, 20 },
            { { 10, 30, 78, 88 }, { 10, 122, 78, 52 }, { 10, 180, 103, 52 } } },
        // A leading row break opens row 0, a doubled one opens one row, a
        // trailing one leaves an empty last row that takes no space.
        { "leading, doubled and trailing row breaks",
            { kRowBreak, cell (78, 88), kRowBreak, kRowBreak, cell (78, 52), kRowBreak }, {}, 0, { 0, 0, 300, 300 },
            { 0, 1, 2 }, { 10, 10, 280, 20 }, { { 10, 30, 78, 88 }, { 10, 124, 78, 52 } } },
        { "top pad", { cell (78, 52), cell (78, 52) }, {}, 12, { 0, 0, 300, 300 }, { 0 }, { 10, 10, 280, 20 },
            { { 10, 42, 78, 52 }, { 88, 42, 78, 52 } } },
        // Shorter than its content: rows pile up at the bottom of the area and keep their sizes.
        { "too short", { cell (78, 88), kRowBreak, cell (78, 52) }, {}, 0, { 0, 0, 200, 50 }, { 0, 1 },
            { 10, 10, 180, 20 }, { { 10, 30, 78, 88 }, { 10, 40, 78, 52 } } },
        { "shorter than the title", { cell (78, 52) }, {}, 0, { 0, 0, 15, 30 }, { 0 }, { 10, 10, 0, 10 },
            { { 10, 20, 78, 52 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto box = makeBox ("OSC", c.steps);
        box->rowGaps.addArray (c.rowGaps.data(), static_cast<int> (c.rowGaps.size()));
        box->topPad = c.topPad;
        box->setBounds (c.boxBounds);

        EXPECT_EQ (std::vector<int> (box->rowStarts.begin(), box->rowStarts.end()), c.expectedRowStarts);
        EXPECT_EQ (box->title.getBounds(), c.expectedTitle);
        ASSERT_EQ (box->cells.size(), static_cast<int> (c.expectedCells.size()));
        for (int i = 0; i < box->cells.size(); ++i)
        {
            EXPECT_EQ (box->cells[i]->getBounds(), c.expectedCells[static_cast<size_t> (i)]) << "cell " << i;
            EXPECT_EQ (box->cells[i]->getParentComponent(), box.get());
            EXPECT_TRUE (box->cells[i]->isVisible());
        }
    }
}

TEST_F (SectionBoxTest, MinWidthIsTheWidestRowOrTheTitlePlusMargins)
{
    auto rows = makeBox ("X", { cell (78, 88), cell (78, 52), kRowBreak, cell (103, 52), kRowBreak });
    EXPECT_EQ (rows->minWidth(), 78 + 78 + 20);

    // A title wider than its one narrow cell decides, rounded up.
    auto titled = makeBox ("MODULATION AND MORE", { cell (10, 52) });
    const float titleWidth = titled->title.getFont().getStringWidthFloat ("MODULATION AND MORE");
    ASSERT_GT (titleWidth, 10.0f);
    EXPECT_EQ (titled->minWidth(), static_cast<int> (std::ceil (titleWidth)) + 20);

    auto empty = makeBox ("", {});
    EXPECT_EQ (empty->minWidth(), 20);
    EXPECT_TRUE (empty->rowStarts.isEmpty());
}

TEST_F (SectionBoxTest, TitleUsesTheHeaderFontColourAndText)
{
    auto box = makeBox ("FILTER", {});
    EXPECT_EQ (box->title.getText(), "FILTER");
    EXPECT_EQ (box->title.findColour (juce::Label::textColourId), juce::Colour (0xffe8e2d4));
    EXPECT_EQ (box->title.getFont(), lookAndFeel.sectionHeaderFont());
    EXPECT_TRUE (box->title.isVisible());
}

namespace
{
juce::Image paintBox (SectionBox& box)
{
    juce::Image image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
    juce::Graphics g (image);
    box.paint (g);
    return image;
}

bool anyInk (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return true;
    return false;
}
} // namespace

TEST_F (SectionBoxTest, BracketsSpanCellCentresAboveTheLabelStripAndSkipBadIndices)
{
    auto box = makeBox ("EQ", { cell (78, 88), cell (78, 88), cell (78, 88) });
    box->setBounds (0, 0, 300, 150);
    const auto plain = paintBox (*box);

    // Invalid brackets draw nothing at all.
    box->addBandBracket (0, 3, "PAST THE END");
    box->addBandBracket (2, 1, "REVERSED");
    box->addBandBracket (-1, 1, "NEGATIVE");
    const auto skipped = paintBox (*box);
    for (int y = 0; y < plain.getHeight(); ++y)
        for (int x = 0; x < plain.getWidth(); ++x)
            ASSERT_EQ (plain.getPixelAt (x, y), skipped.getPixelAt (x, y)) << x << "," << y;

    // Over cells 0 and 1: from x 49 to x 127 at y 118 - 15 - 7 = 96, ticks down to 101.
    box->addBandBracket (0, 1, "B");
    const auto drawn = paintBox (*box);
    EXPECT_FALSE (anyInk (plain, { 45, 90, 90, 12 }));
    EXPECT_TRUE (anyInk (drawn, { 48, 98, 2, 3 }));     // left tick
    EXPECT_TRUE (anyInk (drawn, { 126, 98, 2, 3 }));    // right tick
    EXPECT_TRUE (anyInk (drawn, { 52, 95, 10, 2 }));    // line left of the caption
    EXPECT_FALSE (anyInk (drawn, { 135, 90, 60, 12 })); // nothing over the third cell
}
