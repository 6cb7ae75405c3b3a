// The scaler table and ResizeBitmap32, against libswscale and against
// properties any resize must keep.

#include <gtest/gtest.h>

#include <cmath>

#include "U_AllResamplers.h"
#include "carving/PhotoTestSupport.h"
#include "common/RandomBitmap.h"

namespace qor {
namespace {

using test::RandomBitmap;

// Index, Id and back end are independent: index 6 has Id 5, and so does IPP index 18.
TEST(ScalerTable, Rows) {
  struct TRow {
    int Index;
    const char *Short;
    const char *Long;
    int Id;
    TScalerBackEnd BackEnd;
  };
  const TRow Rows[] = {
      {0, "Box (QOR)", "Box (QOR)", 0, TScalerBackEnd::sbOwn},
      {6, "Mitchell (QOR)", "Mitchell (QOR)", 5, TScalerBackEnd::sbOwn},
      {9, "Lanczos (QOR)", "Windowed sinc Lanczos (QOR)", 9, TScalerBackEnd::sbOwn},
      {10, "Gaussian (QOR)", "Windowed sinc Gaussian (QOR)", 10, TScalerBackEnd::sbOwn},
      {14, "SinSh (QOR)", "Hyperbolic sine (QOR)", 14, TScalerBackEnd::sbOwn},
      {17, "Cubic (IPP)", "Cubic (Intel Performance Primitives)", 4, TScalerBackEnd::sbIpp},
      {18, "Cubic (IPP)", "Cubic 2 parameters (B=1, C=0) (Intel Performance Primitives)", 5, TScalerBackEnd::sbIpp},
      {22, "Lanczos (IPP)", "Lanczos (Intel Performance Primitives)", 16, TScalerBackEnd::sbIpp},
      {23, "Fast bilinear (SWS)", "Fast bilinear (GNU Libswscale)", 1, TScalerBackEnd::sbSwscale},
      {29, "Bicublin (SWS)", "Bicubic Y, Bilinear UV (GNU Libswscale)", 64, TScalerBackEnd::sbSwscale},
      {33, "Spline (SWS)", "Spline (GNU Libswscale)", 1024, TScalerBackEnd::sbSwscale},
  };
  for (const TRow &R : Rows) {
    const TScalerInformation &S = ScalerTable[R.Index];
    EXPECT_STREQ(S.ShortName, R.Short);
    EXPECT_STREQ(S.LongName, R.Long);
    EXPECT_EQ(S.Id, R.Id);
    EXPECT_EQ(S.BackEnd, R.BackEnd);
  }
  // Indices 0-14 must be the program's own scalers, 15-22 IPP, and from 23 on libswscale. For the
  // libswscale rows the Id is a power of two counted from index 23, so index 29 gives 1 << 6 = 64
  // and index 33 gives 1024. Every IPP row must report itself unavailable.
  for (int i = 0; i < ScalerCount; ++i) {
    const TScalerBackEnd Expected = i < 15 ? TScalerBackEnd::sbOwn : i < 23 ? TScalerBackEnd::sbIpp
                                                                            : TScalerBackEnd::sbSwscale;
    EXPECT_EQ(ScalerTable[i].BackEnd, Expected) << i;
    if (i >= 23) {
      EXPECT_EQ(ScalerTable[i].Id, 1 << (i - 23)) << i;
    }
    EXPECT_EQ(ScalerAvailable(i), Expected != TScalerBackEnd::sbIpp) << i;
  }
  EXPECT_FALSE(ScalerAvailable(34));
}

TEST(ResizeBitmap32, MissingLibraryOrIndexLeavesTheDestination) {
  const TBitmap32 Source = RandomBitmap(40, 30, 1);
  // 15, 18, 21 and 22 are IPP rows; 34 and 255 lie past the table. Failing must leave the
  // destination's 0x12345678 fill untouched.
  for (int Scaler : {15, 18, 21, 22, 34, 255}) {
    TBitmap32 Dest(20, 15);
    Dest.Clear(0x12345678);
    const TBitmap32 Before = Dest;
    EXPECT_FALSE(ResizeBitmap32(Source, Dest, std::uint8_t(Scaler), nullptr, 1)) << Scaler;
    EXPECT_TRUE(SamePixels(Dest, Before)) << Scaler;
  }
}

TEST(ResizeBitmap32, EqualSizesCopy) {
  const TBitmap32 Source = RandomBitmap(37, 23, 2);
  // With equal sizes, every own scaler (0-14) must give the source's exact pixels.
  for (int Scaler = 0; Scaler < 15; ++Scaler) {
    TBitmap32 Dest(37, 23);
    ASSERT_TRUE(ResizeBitmap32(Source, Dest, std::uint8_t(Scaler), nullptr, 2));
    EXPECT_TRUE(SamePixels(Source, Dest)) << Scaler;
  }
}

TEST(ResizeBitmap32, ConstantPictureStaysConstant) {
  TBitmap32 Source(53, 41);
  // The constant colour includes a half alpha (0x80). The sizes cover shrinking, growing, 1 x 1,
  // and one axis kept while the other grows; every pixel, alpha included, must stay exactly
  // 0x80FF2A07.
  Source.Clear(0x80FF2A07);
  for (int Scaler = 0; Scaler < 15; ++Scaler)
    for (auto [W, H] : {std::pair{17, 9}, {120, 70}, {1, 1}, {53, 100}}) {
      TBitmap32 Dest(W, H);
      ASSERT_TRUE(ResizeBitmap32(Source, Dest, std::uint8_t(Scaler), nullptr, 1));
      for (int i = 0; i < W * H; ++i) ASSERT_EQ(Dest.Bits()[i], 0x80FF2A07u) << Scaler << " " << W << "x" << H;
    }
}

TEST(ResizeBitmap32, OneColumnStretchesToEveryColumn) {
  const TBitmap32 Source = RandomBitmap(1, 30, 3);
  TBitmap32 Dest(25, 30);
  // Scaler 9 is the own Lanczos. Widening one column to 25 must copy each row's pixel exactly into
  // all 25 columns.
  ASSERT_TRUE(ResizeBitmap32(Source, Dest, 9, nullptr, 1));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 25; ++x) ASSERT_EQ(Dest.Pixel(x, y), Source.Pixel(0, y));
}

TEST(ResizeBitmap32, ThreadsGiveTheSameBytes) {
  const TBitmap32 Source = RandomBitmap(301, 203, 4);
  // One and two threads must give identical bytes, so splitting the work may not change rounding.
  // The 301 x 7 size gives the threads only 7 rows.
  for (int Scaler : {0, 2, 7, 9, 10, 14})
    for (auto [W, H] : {std::pair{97, 61}, {640, 410}, {301, 7}}) {
      TBitmap32 One(W, H), Two(W, H);
      ASSERT_TRUE(ResizeBitmap32(Source, One, std::uint8_t(Scaler), nullptr, 1));
      ASSERT_TRUE(ResizeBitmap32(Source, Two, std::uint8_t(Scaler), nullptr, 2));
      EXPECT_TRUE(SamePixels(One, Two)) << Scaler << " " << W << "x" << H;
    }
}

TEST(ResizeBitmap32, ParamsHoldForOneCall) {
  const TBitmap32 Source = RandomBitmap(60, 40, 5);
  TBitmap32 Plain(25, 17), Changed(25, 17), Again(25, 17);
  const TStrings Params{"TQorCubicKernel.Coeff=-1"};
  // The cubic coefficient passed to the second call affects only that call: the third call,
  // without parameters, must again match the first.
  ASSERT_TRUE(ResizeBitmap32(Source, Plain, 7, nullptr, 1));
  ASSERT_TRUE(ResizeBitmap32(Source, Changed, 7, &Params, 1));
  ASSERT_TRUE(ResizeBitmap32(Source, Again, 7, nullptr, 1));
  EXPECT_FALSE(SamePixels(Plain, Changed));
  EXPECT_TRUE(SamePixels(Plain, Again));
  // A line for another kernel changes nothing.
  const TStrings Other{"TQorLanczosKernel.Width=2"};
  ASSERT_TRUE(ResizeBitmap32(Source, Changed, 7, &Other, 1));
  EXPECT_TRUE(SamePixels(Plain, Changed));
}

TEST(ResizeBitmap32, EmptyPictures) {
  TBitmap32 Empty, Dest(5, 5);
  // Both an empty source and an empty destination are refused, by the own scaler 9 and by the
  // libswscale row 32 alike.
  EXPECT_FALSE(ResizeBitmap32(Empty, Dest, 9, nullptr, 1));
  TBitmap32 Source = RandomBitmap(5, 5, 6), None;
  EXPECT_FALSE(ResizeBitmap32(Source, None, 9, nullptr, 1));
  EXPECT_FALSE(ResizeBitmap32(Source, None, 32, nullptr, 1));
}

TEST(ResizeBitmap32, SwscaleRowsRun) {
  const TBitmap32 Source = RandomBitmap(64, 48, 7);
  // Every libswscale row, 23 to 33, must run on a 64 x 48 to 32 x 24 reduction.
  for (int Scaler = 23; Scaler < 34; ++Scaler) {
    TBitmap32 Dest(32, 24);
    EXPECT_TRUE(ResizeBitmap32(Source, Dest, std::uint8_t(Scaler), nullptr, 1)) << Scaler;
  }
  // Parameters: one number per line; lines that are no number count as 0.
  const TStrings Params{"x"};  // one line: the second parameter takes its default
  TBitmap32 Dest(32, 24);
  EXPECT_TRUE(ResizeBitmap32(Source, Dest, 25, &Params, 1));
}

// Our Lanczos reduction of a real photograph against libswscale's.
TEST(ResizeBitmap32, LanczosCloseToLibswscale) {
  TBitmap32 Photo;
  ASSERT_TRUE(test::DecodeJpegPhoto(test::CorpusPhoto("IMG_20200827_231612.jpg"), 1, Photo));
  ASSERT_EQ(Photo.Width(), 4000);
  // The 4000-wide photo is reduced by a factor of 5 with own scaler 9 and with libswscale row 32.
  // The threaded run must match the single-threaded run byte for byte.
  TBitmap32 Ours(800, 600), Theirs(800, 600), Threaded(800, 600);
  ASSERT_TRUE(ResizeBitmap32(Photo, Ours, 9, nullptr, 1));
  ASSERT_TRUE(ResizeBitmap32(Photo, Theirs, 32, nullptr, 1));
  ASSERT_TRUE(ResizeBitmap32(Photo, Threaded, 9, nullptr, 2));
  EXPECT_TRUE(SamePixels(Ours, Threaded));
  double Sum = 0;
  int Max = 0;
  const auto *A = reinterpret_cast<const std::uint8_t *>(Ours.Bits());
  const auto *B = reinterpret_cast<const std::uint8_t *>(Theirs.Bits());
  // All four channels are compared, so the mean runs over 800 * 600 * 4 = 1,920,000 bytes.
  for (int i = 0; i < 800 * 600 * 4; ++i) {
    const int D = std::abs(A[i] - B[i]);
    Sum += D;
    Max = std::max(Max, D);
  }
  const double Mean = Sum / (800.0 * 600 * 4);
  // RecordProperty adds the mean to GoogleTest's XML report. Max is only printed, never asserted;
  // the only limit is a mean below 0.75 per byte.
  RecordProperty("MeanDifference", std::to_string(Mean));
  std::printf("mean |ours - libswscale| = %.3f, max %d\n", Mean, Max);
  EXPECT_LT(Mean, 0.75);
}

}  // namespace
}  // namespace qor
