/*
 * Checks the picture base layer. Detected CPU features reduce to one level, and that level picks
 * the active function in a dispatch array. Picture buffers are allocated, freed and cleared, and
 * their alpha is reported from the format and its planes. A TBitmap32 is wrapped as a buffer, and
 * chosen rows of the pixel-format table are checked.
 */
#include "U_QorPictureBase.h"

#include "U_Bitmap32.h"

#include <gtest/gtest.h>

#include <string>

using namespace qor;

TEST(QorPictureBase, CpuLevelTakesTheHighestFeature) {
  struct TCase {
    TCpuFeatures Features;
    int Level;
  };
  // Builds a feature set with only the flags the lambda sets; every other flag keeps its default.
  auto With = [](auto Set) {
    TCpuFeatures F;
    Set(F);
    return F;
  };
  // The highest flag decides. The SSE4.2 row also sets AVX2 and still gives cpuSSE42, and the SSE5
  // row gives cpuSSE5 without SSE3 or SSE4.
  const TCase Cases[] = {
      {TCpuFeatures{}, cpuNone},
      {With([](TCpuFeatures &F) { F.MMX = true; }), cpuMMX},
      {With([](TCpuFeatures &F) { F.MMX = F.Amd3DNow = true; }), cpu3DNow},
      {With([](TCpuFeatures &F) { F.MMX = F.Amd3DNow = F.Amd3DNowExt = true; }), cpu3DNowExt},
      {With([](TCpuFeatures &F) { F.MMX = F.SSE = F.SSE2 = true; }), cpuSSE2},
      {With([](TCpuFeatures &F) { F.SSE2 = F.SSE3 = F.SSSE3 = true; }), cpuSSSE3},
      {With([](TCpuFeatures &F) { F.SSE2 = F.SSE41 = F.SSE42 = F.AVX2 = true; }), cpuSSE42},
      {With([](TCpuFeatures &F) { F.SSE2 = F.SSE5 = true; }), cpuSSE5},
  };
  for (const TCase &C : Cases) EXPECT_EQ(CpuLevelOf(C.Features), C.Level);
  // Every x86-64 processor has SSE2.
  EXPECT_GE(CpuLevel(), cpuSSE2);
  // CpuLevel must be the level of the features detected on this machine.
  EXPECT_EQ(CpuLevel(), CpuLevelOf(DetectCpuFeatures()));
}

namespace {
int One() { return 1; }
int Two() { return 2; }
}  // namespace

TEST(QorPictureBase, DispatchArrayActivatesTheSlotOfALevel) {
  TDispatchArray<int (*)()> Array;
  Array.Fill(1, 6, One);
  Array.Fill(7, 12, Two);
  // Slots 1 to 6 hold One and slots 7 to 12 hold Two. The results show that cpuSSE falls in the
  // first range and cpuSSE2 in the second.
  Array.Activate(cpuSSE);
  EXPECT_EQ(Array.Active()(), 1);
  Array.Activate(cpuSSE2);
  EXPECT_EQ(Array.Active()(), 2);
  EXPECT_EQ(Array[3], &One);
  EXPECT_EQ(Array[12], &Two);
  Array.Activate(40);  // clipped to the top slot
  EXPECT_EQ(Array.Active(), &Two);
}

TEST(QorPictureBase, BoundsClearAndAlpha) {
  TPictureBuffer B;
  // A 7 x 3 picture in a planar format with an alpha plane, so alpha is reported while the fourth
  // plane is set.
  AllocPicture(B, 7, 3, PFMT_YUV4204P, false);
  EXPECT_EQ(PictureBounds(B), (TPictureRect{0, 0, 7, 3}));
  EXPECT_TRUE(HasAlpha(B));
  const TPictureBuffer Saved = B;
  B.Planes[3] = nullptr;
  EXPECT_FALSE(HasAlpha(B));  // a planar format's alpha counts only with its plane
  // The saved copy puts the plane pointer back before FreePicture frees what was allocated.
  B = Saved;
  FreePicture(B);
  // Freeing releases the memory but keeps the format.
  EXPECT_EQ(B.Format, PFMT_YUV4204P);

  TPictureBuffer Packed;
  Packed.Format = PFMT_ARGB32;
  EXPECT_TRUE(HasAlpha(Packed));
  Packed.Format = PFMT_RGB24;
  EXPECT_FALSE(HasAlpha(Packed));
  Packed.Width = 5;
  Packed.MasterAlpha = 9;
  // Clearing resets the format to unknown and zeroes the width and MasterAlpha.
  ClearPicture(Packed);
  EXPECT_EQ(Packed.Format, PFMT_unknown);
  EXPECT_EQ(Packed.Width, 0);
  EXPECT_EQ(Packed.MasterAlpha, 0);
}

TEST(QorPictureBase, WrapAssertionText) {
  TPictureBuffer B;
  try {
    // A null bitmap raises EAssertionFailed, whose exact message text is checked.
    WrapBitmap32(nullptr, B);
    FAIL() << "no assertion";
  } catch (const EAssertionFailed &E) {
    EXPECT_STREQ(E.what(), "Assertion failure (common/U_QorPictureBase, line 1576)");
  }
  TBitmap32 Bitmap(2, 2);
  Bitmap.MasterAlpha = 77;
  // The wrapped buffer is BGRA32, copies MasterAlpha and has AlphaMode 0.
  WrapBitmap32(&Bitmap, B);
  EXPECT_EQ(B.Format, PFMT_BGRA32);
  EXPECT_EQ(B.MasterAlpha, 77);
  EXPECT_EQ(B.AlphaMode, 0);
}

// Names, descriptions and the alpha / base columns of a few rows, the
// duplicated name of row 27 among them.
TEST(QorPictureBase, FormatTableRows) {
  EXPECT_EQ(std::string(PixelFormatInfo(PFMT_YUVJ4114P).Name), "YUV4114P");
  EXPECT_EQ(std::string(PixelFormatInfo(PFMT_YUV4114P).Name), "YUV4114P");
  EXPECT_EQ(std::string(PixelFormatInfo(PFMT_UYYVYY411).Description),
            "packed YUV 4:1:1,   12bpp, Cb Y0 Y1 Cr Y2 Y3");
  EXPECT_EQ(PixelFormatInfo(PFMT_ARGB32).BaseFormat, PFMT_RGB24);
  EXPECT_EQ(PixelFormatInfo(PFMT_BGRA32).BaseFormat, PFMT_BGR24);
  EXPECT_EQ(PixelFormatInfo(PFMT_MONOBLACK).BaseFormat, PFMT_MONOWHITE);
  // An out-of-range format falls back to the unknown row.
  EXPECT_EQ(PixelFormatInfo(TPixFmt(200)).Name, PixelFormatInfo(PFMT_unknown).Name);
  // In every row, the alpha flag is set exactly when there are four components.
  for (int F = 0; F < PixelFormatCount; ++F) {
    const TPixelFormatInformation &I = PixelFormatInfo(TPixFmt(F));
    EXPECT_EQ(I.Alpha != 0, I.Components == 4) << I.Name;
  }
}
