// The mask as the engine reads it: the classification of overlay pixels,
// the occupied rows and columns of the remove marks, and the indicator rule
// of the removal buttons.
#include "U_MaskModel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qor;

namespace {

constexpr auto Def = TIndicator::Default;
constexpr auto Green = TIndicator::Green;
constexpr auto Red = TIndicator::Red;

TByteGrid MarkedGrid(int W, int H, int X1, int Y1, int X2, int Y2, std::uint8_t Value = mcRemove) {
  TByteGrid Grid(W, H);
  for (int Y = Y1; Y < Y2; ++Y)
    for (int X = X1; X < X2; ++X) Grid(X, Y) = Value;
  return Grid;
}

}  // namespace

TEST(MaskModel, ClassifiesByRedThenGreen) {
  struct TCase {
    TColor32 Pixel;
    std::uint8_t Want;
  };
  const TCase Cases[] = {
      {0xFFFF0000u, mcRemove},  {0xC8FF0000u, mcRemove},  {0x00F00000u, mcRemove},
      {0xFFEF0000u, mcNone},    {0xFF00FF00u, mcProtect}, {0xC800FF00u, mcProtect},
      {0xFF00F000u, mcProtect}, {0xFF00EF00u, mcNone},    {0xFFF0F000u, mcRemove},
      {0xFF000000u, mcNone},    {0x00000000u, mcNone},    {0xFF0000FFu, mcNone},
      {0xC8FF8000u, mcRemove},  {0xFFEFEFFFu, mcNone},
  };
  for (const TCase &C : Cases) EXPECT_EQ(ClassifyMaskPixel(C.Pixel), C.Want) << std::hex << C.Pixel;
}

TEST(MaskModel, OverlayWritesBothGridsOverTheSourceSize) {
  TSilentCarvingHost Host;
  TCarvingWorkspace Workspace(Host);
  Workspace.ResetWorkspace(TBitmap32(6, 4));
  // An enlargement has left the working mask wider than the source.
  Workspace.Mask.SetSize(8, 4);
  Workspace.Mask(7, 1) = mcRemove;
  TBitmap32 Overlay(6, 4);
  EXPECT_FALSE(ClassifyMaskOverlay(Overlay, Workspace));
  Overlay.Pixel(1, 2) = 0xC8FF0000u;
  Overlay.Pixel(5, 3) = 0xFF00FF00u;
  Overlay.Pixel(0, 0) = 0x7F800000u;  // an antialiased rim: no mark
  EXPECT_TRUE(ClassifyMaskOverlay(Overlay, Workspace));
  for (const TByteGrid *Grid : {&Workspace.SourceMask, &Workspace.Mask}) {
    EXPECT_EQ((*Grid)(1, 2), mcRemove);
    EXPECT_EQ((*Grid)(5, 3), mcProtect);
    EXPECT_EQ((*Grid)(0, 0), mcNone);
  }
  EXPECT_EQ(Workspace.Mask(7, 1), mcRemove);
  EXPECT_EQ(Workspace.SourceMask.Width(), 6);
}

TEST(MaskModel, CountsOccupiedRowsAndColumns) {
  TByteGrid Grid(200, 20);
  Grid(5, 5) = mcRemove;
  Grid(100, 5) = mcRemove;
  Grid(50, 7) = mcProtect;
  EXPECT_EQ(MeasureRemoveMarks(Grid, 200, 20), (TMaskExtent{1, 2}));
  // Only the given size is walked.
  EXPECT_EQ(MeasureRemoveMarks(Grid, 100, 20), (TMaskExtent{1, 1}));
  EXPECT_EQ(MeasureRemoveMarks(MarkedGrid(800, 600, 0, 0, 10, 50), 800, 600), (TMaskExtent{50, 10}));
}

// The indicator rule on an 800 x 600 picture: red (more than 398 columns or
// 298 rows) replaces green.
TEST(MaskModel, IndicatorsOn800x600) {
  struct TCase {
    int Rows, Columns;
    TMaskIndicators Want;  // by width, by height, 1 column, 1 line
  };
  const TCase Cases[] = {
      {50, 10, {Green, Def, Green, Def}},
      {10, 50, {Def, Green, Def, Green}},
      {20, 20, {Green, Def, Green, Def}},
      {299, 10, {Green, Red, Green, Def}},
      {298, 10, {Green, Def, Green, Def}},
      {400, 10, {Green, Red, Green, Def}},
      {10, 399, {Red, Green, Def, Green}},
      {10, 398, {Def, Green, Def, Green}},
      {300, 399, {Red, Red, Def, Green}},
      {0, 0, {Def, Def, Def, Def}},
      {0, 5, {Def, Def, Def, Def}},
  };
  for (const TCase &C : Cases)
    EXPECT_EQ(MaskIndicators({C.Rows, C.Columns}, 800, 600), C.Want)
        << C.Rows << " rows, " << C.Columns << " columns";
}

TEST(MaskModel, LargestRemovableRegion) {
  EXPECT_EQ(MaxRemovableMarks(100), 48);
  EXPECT_EQ(MaxRemovableMarks(60), 28);
  EXPECT_EQ(MaxRemovableMarks(800), 398);
  EXPECT_EQ(MaxRemovableMarks(600), 298);
}
