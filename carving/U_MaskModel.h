#pragma once
// The mask as the engine reads it, and the measures taken of it.
//
// The user paints marks on a half-transparent overlay the size of the
// source picture. Colours carry the meaning: a pixel whose red byte reached
// 240 marks its cell for removal (2), otherwise one whose green byte reached
// 240 protects it (1); every other pixel is no mark (0). Alpha and blue do
// not count, so the half-transparent rectangle colours (alpha 200) mark as
// fully as the opaque stroke colours, while the antialiased rim of a stroke,
// whose blended channel stays below 240, marks nothing. Black, which
// erasing paints, is no mark.
//
// The mask extent tells the user how large the remove marks are and which
// removal direction suits them: V rows and C columns hold at least one
// remove mark (occupied rows and columns, not a bounding box). The taller
// region (V >= C) is removed with fewer vertical seams, so "Remove by
// width" and "Remove 1 column" are advised (green), otherwise "Remove by
// height" and "Remove 1 line". A removal whose marks span more than about
// half the picture in its direction is flagged (red, which replaces green):
// the object removal refuses more than (size - 1) / 2 - 1 marked columns or
// rows.
//
// Toolkit-free: the window paints the indicators, qor-carve reads them.

#include "U_Bitmap32.h"
#include "U_CarvingWorkspace.h"

#include <cstdint>

namespace qor {

// The class of one overlay pixel (0xAARRGGBB): R >= 240 remove, otherwise
// G >= 240 protect, otherwise none.
constexpr std::uint8_t ClassifyMaskPixel(TColor32 Pixel) {
  if (((Pixel >> 16) & 0xFF) >= 240) return mcRemove;
  if (((Pixel >> 8) & 0xFF) >= 240) return mcProtect;
  return mcNone;
}

// Classifies every pixel of Overlay into SourceMask and into the same cells
// of Mask (cells of Mask beyond the overlay, left by an enlargement, keep
// their values). The overlay has the source size; should it differ, only
// the cells both share are written and the rest of SourceMask is cleared.
// Answers whether any cell is marked (protect or remove); MaskActive is
// left to the caller.
bool ClassifyMaskOverlay(const TBitmap32 &Overlay, TCarvingWorkspace &Workspace);

// The number of marked rows and columns.
struct TMaskExtent {
  int Rows = 0;     // V: rows holding at least one remove mark
  int Columns = 0;  // C: columns holding at least one remove mark
  friend bool operator==(const TMaskExtent &, const TMaskExtent &) = default;
};

// Counts the remove marks of Grid over its first Width x Height cells (the
// source size; cells beyond the grid count as no mark).
TMaskExtent MeasureRemoveMarks(const TByteGrid &Grid, int Width, int Height);

// The working mask measured over the source size (SourcePlanes), so that
// after a removal the cells beyond the output picture count as well.
TMaskExtent MeasureMaskExtent(const TCarvingWorkspace &Workspace);

// The colour a removal button takes.
enum class TIndicator { Default, Green, Red };

struct TMaskIndicators {
  TIndicator RemoveByWidth = TIndicator::Default;   // btRemVert
  TIndicator RemoveByHeight = TIndicator::Default;  // btRemHor
  TIndicator RemoveColumn = TIndicator::Default;    // btCarvColumn
  TIndicator RemoveLine = TIndicator::Default;      // btCarvLine
  friend bool operator==(const TMaskIndicators &, const TMaskIndicators &) = default;
};

// The indicator rule for an extent on a SourceWidth x SourceHeight picture.
TMaskIndicators MaskIndicators(const TMaskExtent &Extent, int SourceWidth, int SourceHeight);

// The largest number of marked columns (rows) the object removal takes on
// a picture Size pixels wide (high): (Size - 1) / 2 - 1, rounded down. A
// picture of 100 takes 48.
constexpr int MaxRemovableMarks(int Size) { return (Size - 1) / 2 - 1; }

}  // namespace qor
