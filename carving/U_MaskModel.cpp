/*
 * Turns the painted overlay into the source and working masks, and measures the remove marks for
 * the window's advice. ClassifyMaskOverlay fills both masks in one pass over the overlay.
 * MeasureRemoveMarks counts occupied rows and columns, and MeasureMaskExtent applies it to the
 * working mask over the source size. MaskIndicators turns that extent into button colours.
 */
#include "U_MaskModel.h"

#include <algorithm>
#include <vector>

namespace qor {

bool ClassifyMaskOverlay(const TBitmap32 &Overlay, TCarvingWorkspace &Workspace) {
  TByteGrid &Source = Workspace.SourceMask;
  TByteGrid &Mask = Workspace.Mask;
  const int W = std::min(Overlay.Width(), Source.Width());
  const int H = std::min(Overlay.Height(), Source.Height());
  // A smaller overlay leaves cells outside the shared area unwritten, so the whole source mask is
  // cleared first and the loop rewrites the shared cells.
  if (W < Source.Width() || H < Source.Height()) Source.Fill(mcNone);
  bool Marked = false;
  for (int Y = 0; Y < H; ++Y) {
    const TColor32 *Pixels = Overlay.ScanLine(Y);
    std::uint8_t *SourceRow = Source.Row(Y);
    // Mask may be shorter or narrower than the overlay here; its missing rows and columns are
    // skipped.
    std::uint8_t *MaskRow = Y < Mask.Height() ? Mask.Row(Y) : nullptr;
    const int MaskWidth = std::min(W, Mask.Width());
    for (int X = 0; X < W; ++X) {
      const std::uint8_t Value = ClassifyMaskPixel(Pixels[X]);
      Marked |= Value != mcNone;
      SourceRow[X] = Value;
      if (MaskRow != nullptr && X < MaskWidth) MaskRow[X] = Value;
    }
  }
  return Marked;
}

TMaskExtent MeasureRemoveMarks(const TByteGrid &Grid, int Width, int Height) {
  Width = std::clamp(Width, 0, Grid.Width());
  Height = std::clamp(Height, 0, Grid.Height());
  TMaskExtent Extent;
  // Marks at (2,0), (2,1) and (5,1) give Rows 2 and Columns 2.
  std::vector<char> ColumnMarked(std::size_t(Width), 0);
  for (int Y = 0; Y < Height; ++Y) {
    const std::uint8_t *Row = Grid.Row(Y);
    bool RowMarked = false;
    for (int X = 0; X < Width; ++X)
      if (Row[X] == mcRemove) {
        RowMarked = true;
        ColumnMarked[std::size_t(X)] = 1;
      }
    Extent.Rows += RowMarked;
  }
  Extent.Columns = int(std::count(ColumnMarked.begin(), ColumnMarked.end(), 1));
  return Extent;
}

TMaskExtent MeasureMaskExtent(const TCarvingWorkspace &Workspace) {
  const TByteGrid &Plane = Workspace.SourcePlanes[0];
  return MeasureRemoveMarks(Workspace.Mask, Plane.Width(), Plane.Height());
}

TMaskIndicators MaskIndicators(const TMaskExtent &Extent, int SourceWidth, int SourceHeight) {
  TMaskIndicators Result;
  const int V = Extent.Rows, C = Extent.Columns;
  // Without any remove mark both counts are zero, so every indicator stays Default.
  if (V == 0 || C == 0) return Result;
  // A tie advises vertical seams.
  if (V >= C) {
    Result.RemoveByWidth = Result.RemoveColumn = TIndicator::Green;
  } else {
    Result.RemoveByHeight = Result.RemoveLine = TIndicator::Green;
  }
  // Red, when the region is too big, replaces green.
  if (V > MaxRemovableMarks(SourceHeight)) Result.RemoveByHeight = TIndicator::Red;
  // A width of 100 allows 48, so 49 marked columns turn this red.
  if (C > MaxRemovableMarks(SourceWidth)) Result.RemoveByWidth = TIndicator::Red;
  return Result;
}

}  // namespace qor
