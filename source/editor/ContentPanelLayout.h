#pragma once

#include "SectionBox.h"

#include <vector>

// How the content panel fits section boxes to a column's height: the gaps
// between a box's rows widen (a single row is centred instead), and a stack
// of boxes gives the last one everything below the others.
namespace panellayout
{
// The height a box needs with its current row gaps and top pad.
int naturalHeight (const SectionBox& box);
// Rewrites the box's row gaps (two or more rows) or top pad (one row) so its
// rows fill `height`, then gives it the bounds (x, y, width, height).
void stretchRowsToHeight (SectionBox& box, int x, int y, int width, int height);
// Stacks the boxes 14 px apart at their natural heights; the last one is
// stretched to the bottom of the rectangle.
void stretchColumnToHeight (const std::vector<SectionBox*>& boxes, int x, int y, int width, int height);
// The parent's y of the centre line of the box's first row (after its layout).
int firstRowCentre (const SectionBox& box);
} // namespace panellayout
