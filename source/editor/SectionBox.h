#pragma once

#include "OndrixLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A titled, outlined box of controls (cells) laid out in left-aligned rows.
// Every cell keeps its caption in its bottom 15 pixels and may carry a caption
// strip at its top; the bodies of a row's cells share one centre line. Band
// brackets caption a run of adjacent cells ("BASS" over two knobs).
class SectionBox : public juce::Component
{
public:
    // The label strip at the bottom of every cell.
    static constexpr int kLabelStrip = 15;
    static constexpr int kMargin = 10;
    static constexpr int kTitleHeight = 20;
    static constexpr int kDefaultRowGap = 6;

    struct BandBracket
    {
        int firstCell = 0;
        int lastCell = 0; // inclusive
        juce::String caption;
    };

    SectionBox (const juce::String& titleText, OndrixLookAndFeel& look);
    ~SectionBox() override;

    // The box owns the cell; the sizes are the cell's size in the box.
    void addCell (juce::Component* cell, int width, int height, int topInset);
    // Ends the current row; does nothing while the current row is empty.
    void newRow();
    // Indices count cells over the whole box; invalid ones are skipped when painting.
    void addBandBracket (int firstCell, int lastCell, const juce::String& caption);
    // The widest row or the title, whichever is wider, plus the margins.
    int minWidth() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    OndrixLookAndFeel& lnf;
    juce::Label title;
    juce::OwnedArray<juce::Component> cells;
    juce::Array<int> cellWidths;
    juce::Array<int> cellHeights;
    juce::Array<int> cellTopInsets;
    juce::Array<int> rowStarts;
    juce::Array<BandBracket> bandBrackets;
    // Gap above each laid-out row after the first; 6 where there is no entry.
    juce::Array<int> rowGaps;
    // Extra space between the title strip and the first row.
    int topPad = 0;

private:
    int rowEnd (int row) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionBox)
};
