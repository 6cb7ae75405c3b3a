// The working size of an opened picture and the stretch view.

#include <gtest/gtest.h>


#include "U_AllResamplers.h"
#include "U_WorkingSize.h"
#include "common/RandomBitmap.h"

namespace qor {
namespace {

TEST(WorkingSize, Table) {
  struct TCase {
    int W, H, NW, NH;
    bool Reduced;
  };
  const TCase Cases[] = {
      {1024, 768, 800, 600, true}, {3000, 2000, 800, 533, true}, {2000, 3000, 400, 600, true},
      {801, 600, 800, 599, true},  {1000, 1000, 800, 800, true}, {700, 650, 800, 743, true},
      {600, 601, 599, 600, true},  {800, 600, 800, 600, false},  {640, 480, 640, 480, false},
      {1, 1, 1, 1, false},         {4000, 3000, 800, 600, true}, {100000, 1, 800, 0, true},
  };
  for (const TCase &C : Cases) {
    int W, H;
    // Each row gives the input size, the expected new size and whether WorkingSize reports a
    // change; the ratio is kept with rounding, so 3000x2000 gives 800 by 2000*800/3000 = 533.3,
    // that is 533, and 100000x1 may reach a height of zero.
    EXPECT_EQ(WorkingSize(C.W, C.H, W, H), C.Reduced) << C.W << "x" << C.H;
    EXPECT_EQ(W, C.NW) << C.W << "x" << C.H;
    EXPECT_EQ(H, C.NH) << C.W << "x" << C.H;
  }
}

// The seed comes from the size, so each size gets its own noise, repeatable between runs.
TBitmap32 Noise(int W, int H) { return test::RandomBitmap(W, H, unsigned(W * 31 + H)); }

TEST(WorkingSize, ReductionIsTheLanczosScaler) {
  TBitmap32 Picture = Noise(1024, 768);
  TBitmap32 Expected(800, 600);
  // The reduced picture must equal this ResizeBitmap32 call pixel for pixel.
  ASSERT_TRUE(ResizeBitmap32(Picture, Expected, 9, nullptr, 1));
  ASSERT_TRUE(ReduceToWorkingSize(Picture));
  EXPECT_TRUE(SamePixels(Picture, Expected));
  TBitmap32 Small = Noise(300, 200);
  const TBitmap32 Before = Small;
  // A picture already within the working size still succeeds and keeps its pixels.
  ASSERT_TRUE(ReduceToWorkingSize(Small));
  EXPECT_TRUE(SamePixels(Small, Before));
}

TEST(StretchView, Cases) {
  const TBitmap32 Source = Noise(400, 300);
  TBitmap32 Stretch;
  FillStretchView(Source, 400, 300, Stretch);  // the output's size: the source itself
  EXPECT_TRUE(SamePixels(Stretch, Source));
  FillStretchView(Source, 300, 300, Stretch);
  TBitmap32 Expected(300, 300);
  // Any other size must match this ResizeBitmap32 call exactly.
  ASSERT_TRUE(ResizeBitmap32(Source, Expected, 10, nullptr, 1));
  EXPECT_TRUE(SamePixels(Stretch, Expected));
  FillStretchView(Source, 1, 1, Stretch);
  EXPECT_EQ(Stretch.Width(), 1);
  EXPECT_EQ(Stretch.Height(), 1);
  // An empty source still yields a bitmap of the requested size.
  FillStretchView(TBitmap32(), 5, 5, Stretch);
  EXPECT_EQ(Stretch.Width(), 5);
}

}  // namespace
}  // namespace qor
