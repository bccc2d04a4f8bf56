/*
 * Sizes section boxes to fit a column. naturalHeight adds the frame, the top pad, each non-empty
 * row's tallest cell and the gaps between rows. stretchRowsToHeight spreads any height beyond that
 * over the row gaps, or over the top pad when there is a single row. stretchColumnToHeight stacks
 * boxes at natural height and gives the last box the rest. firstRowCentre reads the first cell's
 * position, so the box must be laid out first.
 */
#include "ContentPanelLayout.h"

namespace panellayout
{
namespace
{
// The box's fixed frame: top margin, title strip, bottom margin.
constexpr int kFrameHeight = SectionBox::kMargin + SectionBox::kTitleHeight + SectionBox::kMargin;
constexpr int kStackGap = 14;
} // namespace

int naturalHeight (const SectionBox& box)
{
    int h = kFrameHeight + box.topPad;
    int counted = 0;
    for (int r = 0; r < box.rowStarts.size(); ++r)
    {
        const int start = box.rowStarts[r];
        // A row runs to the next row's start, and the last row runs to the end of cells; an empty
        // row adds neither height nor a gap.
        const int end = r + 1 < box.rowStarts.size() ? box.rowStarts[r + 1] : box.cells.size();
        if (end <= start)
            continue;
        int rowH = 0;
        for (int i = start; i < end; ++i)
            rowH = juce::jmax (rowH, i < box.cellHeights.size() ? box.cellHeights[i] : 0);
        if (counted > 0)
            h += counted <= box.rowGaps.size() ? box.rowGaps[counted - 1] : SectionBox::kDefaultRowGap;
        h += rowH;
        ++counted;
    }
    return h;
}

void stretchRowsToHeight (SectionBox& box, int x, int y, int width, int height)
{
    const int spare = juce::jmax (0, height - naturalHeight (box));
    const int rows = box.rowStarts.size();
    if (rows >= 2)
    {
        box.rowGaps.clearQuick();
        for (int i = 0; i < rows - 1; ++i)
            box.rowGaps.add (SectionBox::kDefaultRowGap + spare / (rows - 1));
    }
    else
    {
        box.topPad = spare / 2;
    }
    box.setBounds (x, y, width, height);
}

void stretchColumnToHeight (const std::vector<SectionBox*>& boxes, int x, int y, int width, int height)
{
    if (boxes.empty())
        return;
    int cur = y;
    for (size_t i = 0; i + 1 < boxes.size(); ++i)
    {
        const int h = naturalHeight (*boxes[i]);
        boxes[i]->setBounds (x, cur, width, h);
        cur += h + kStackGap;
    }
    stretchRowsToHeight (*boxes.back(), x, cur, width, juce::jmax (0, y + height - cur));
}

int firstRowCentre (const SectionBox& box)
{
    const int c = box.cellHeights.isEmpty() ? 0 : box.cellHeights.getFirst();
    const int i = box.cellTopInsets.isEmpty() ? 0 : box.cellTopInsets.getFirst();
    const int cellTop = box.cells.isEmpty() ? 0 : box.cells.getFirst()->getY();
    return box.getY() + cellTop + i + (c - SectionBox::kLabelStrip - i) / 2;
}
} // namespace panellayout
