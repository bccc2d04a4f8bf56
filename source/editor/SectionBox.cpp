/*
 * Lays out a titled box of cells and paints its outline and band brackets. addCell appends each
 * cell's size and top inset to parallel arrays and opens the first row, newRow records where the
 * next row starts, and resized places the title and then each non-empty row below it, left-aligned
 * from the margin. paint draws the rounded outline and, for each bracket, a line over the
 * bracketed cells, broken around a centred caption. minWidth reports the widest row or the title
 * plus margins, and the cells are owned through the OwnedArray.
 */
#include "SectionBox.h"

#include <cmath>

namespace
{
constexpr juce::uint32 kTitleColour = 0xffe8e2d4;
constexpr juce::uint32 kOutlineColour = 0x20ffffff;
constexpr juce::uint32 kBracketLineColour = 0x70ffffff;
constexpr juce::uint32 kCaptionColour = 0xffcfc8b8;
constexpr float kOutlineInset = 2.0f;
constexpr float kOutlineCorner = 8.0f;
constexpr float kOutlineThickness = 1.2f;
// The bracket line sits this far above the first cell's label strip; its end
// ticks hang down by kBracketTick; the caption keeps kBracketCaptionGap free
// on each side.
constexpr int kBracketRaise = 7;
constexpr float kBracketTick = 5.0f;
constexpr float kBracketCaptionGap = 5.0f;
constexpr int kBracketCaptionHeight = 16;
} // namespace

SectionBox::SectionBox (const juce::String& titleText, OndrixLookAndFeel& look)
    : lnf (look)
{
    title.setText (titleText, juce::dontSendNotification);
    title.setFont (lnf.sectionHeaderFont());
    title.setJustificationType (juce::Justification::centred);
    title.setColour (juce::Label::textColourId, juce::Colour (kTitleColour));
    addAndMakeVisible (title);
}

// OwnedArray::remove deletes each cell as it takes it out.
SectionBox::~SectionBox()
{
    // The last cell first.
    for (int i = cells.size(); --i >= 0;)
        cells.remove (i);
}

void SectionBox::addCell (juce::Component* cell, int width, int height, int topInset)
{
    cells.add (cell);
    cellWidths.add (width);
    cellHeights.add (height);
    cellTopInsets.add (topInset);
    addAndMakeVisible (cell);
    // The first cell opens row 0, so cells added without any newRow call form a single row.
    if (rowStarts.isEmpty())
        rowStarts.add (0);
}

void SectionBox::newRow()
{
    // A repeated call, or a call before any cell, would record a start equal to the cell count
    // again; returning keeps rowStarts free of empty rows.
    if (! rowStarts.isEmpty() && rowStarts.getLast() == cells.size())
        return;
    rowStarts.add (cells.size());
}

void SectionBox::addBandBracket (int firstCell, int lastCell, const juce::String& caption)
{
    bandBrackets.add ({ firstCell, lastCell, caption });
}

int SectionBox::rowEnd (int row) const
{
    // A row runs up to the next row's start, and the last one up to the cell count; rowStarts {0,
    // 3} with 5 cells gives rows 0–2 and 3–4.
    return row + 1 < rowStarts.size() ? rowStarts[row + 1] : cells.size();
}

int SectionBox::minWidth() const
{
    int widest = 0;
    for (int r = 0; r < rowStarts.size(); ++r)
    {
        const int start = rowStarts[r];
        const int end = rowEnd (r);
        if (end <= start)
            continue;
        int sum = 0;
        for (int i = start; i < end; ++i)
            sum += cellWidths[i];
        widest = juce::jmax (widest, sum);
    }
    // The title's text width is rounded up to whole pixels, so a long title can set the box width.
    const int textW = static_cast<int> (std::ceil (title.getFont().getStringWidthFloat (title.getText())));
    return juce::jmax (widest, textW) + 2 * kMargin;
}

void SectionBox::resized()
{
    const int width = juce::jmax (0, getWidth() - 2 * kMargin);
    int top = kMargin;
    int remaining = juce::jmax (0, getHeight() - 2 * kMargin);
    // Each take is clamped to what is left, so top never runs past the bottom margin; with 12
    // left, taking 20 moves top by 12 and leaves 0.
    const auto removeFromTop = [&top, &remaining] (int n) {
        const int taken = juce::jmin (n, remaining);
        top += taken;
        remaining -= taken;
    };

    title.setBounds (kMargin, kMargin, width, juce::jmin (kTitleHeight, remaining));
    removeFromTop (kTitleHeight);
    if (topPad > 0)
        removeFromTop (topPad);

    int laid = 0;
    for (int r = 0; r < rowStarts.size(); ++r)
    {
        const int start = rowStarts[r];
        const int end = rowEnd (r);
        if (end <= start)
            continue;

        int rowH = 0;
        for (int i = start; i < end; ++i)
            rowH = juce::jmax (rowH, cellHeights[i]);

        // Gaps are indexed by rows actually laid out, so the gap above the second laid row is
        // rowGaps[0]; rows past the end of rowGaps get kDefaultRowGap.
        if (laid > 0)
            removeFromTop (laid <= rowGaps.size() ? rowGaps[laid - 1] : kDefaultRowGap);

        // Bodies (between the top caption strip and the label strip) share
        // the row's centre line.
        const int centre = top + (rowH - kLabelStrip) / 2;
        int x = kMargin;
        for (int i = start; i < end; ++i)
        {
            const int w = cellWidths[i];
            const int h = cellHeights[i];
            const int t = cellTopInsets[i];
            // Each cell's body, from its top inset down to its label strip, is centred on centre;
            // with rowH 52, a cell 52 high with inset 0 gets y = top, and one 40 high gets y = top
            // + 6.
            const int y = centre - t - (h - kLabelStrip - t) / 2;
            cells[i]->setBounds (x, y, w, h);
            x += w;
        }

        // The row advances by its tallest cell, so shorter cells leave room below.
        removeFromTop (rowH);
        ++laid;
    }
}

void SectionBox::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (kOutlineColour));
    auto outline = getLocalBounds().toFloat();
    outline = { outline.getX() + kOutlineInset, outline.getY() + kOutlineInset,
        juce::jmax (0.0f, outline.getWidth() - 2.0f * kOutlineInset),
        juce::jmax (0.0f, outline.getHeight() - 2.0f * kOutlineInset) };
    g.drawRoundedRectangle (outline, kOutlineCorner, kOutlineThickness);

    if (bandBrackets.isEmpty())
        return;

    const auto font = lnf.getLabelFont (title);
    g.setFont (font);
    for (const auto& bracket : bandBrackets)
    {
        // Indices are checked here rather than when the bracket is added.
        if (bracket.firstCell < 0 || bracket.firstCell > bracket.lastCell || bracket.lastCell >= cells.size())
            continue;

        const auto first = cells[bracket.firstCell]->getBounds();
        const auto last = cells[bracket.lastCell]->getBounds();
        // Both ends sit at the horizontal centres of the first and last cells; the line runs
        // kBracketRaise above the top of the first cell's label strip.
        const auto x1 = static_cast<float> (first.getX() + first.getWidth() / 2);
        const auto x2 = static_cast<float> (last.getX() + last.getWidth() / 2);
        const auto y = static_cast<float> (first.getBottom() - kLabelStrip - kBracketRaise);

        const float tw = font.getStringWidthFloat (bracket.caption);
        const float mid = (x1 + x2) * 0.5f;
        const float half = tw * 0.5f + kBracketCaptionGap;

        g.setColour (juce::Colour (kBracketLineColour));
        // Each half of the line is drawn only if there is room outside the caption gap; with x1
        // 100, x2 200 and a caption 40 wide, mid is 150, half is 25, and the halves run 100–125
        // and 175–200.
        if (mid - half > x1)
            g.drawLine (x1, y, mid - half, y, 1.0f);
        if (x2 > mid + half)
            g.drawLine (mid + half, y, x2, y, 1.0f);
        g.drawLine (x1, y, x1, y + kBracketTick, 1.0f);
        g.drawLine (x2, y, x2, y + kBracketTick, 1.0f);

        g.setColour (juce::Colour (kCaptionColour));
        // The caption box is 4 pixels wider than the text and starts 8 pixels above the line, so
        // its 16-pixel height centres the text on the line.
        g.drawText (bracket.caption, static_cast<int> (mid - tw * 0.5f - 2.0f), static_cast<int> (y - 8.0f),
            static_cast<int> (tw + 4.0f), kBracketCaptionHeight, juce::Justification::centred, true);
    }
}
