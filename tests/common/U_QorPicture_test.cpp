/*
 * Tests TQorPicture, which converts between TBitmap32 pixels and planar or packed picture buffers,
 * and the buffer functions beneath it (AllocPicture, PlaneLayout, WrapBitmap32, PixelPtr). Small
 * helpers push one pixel through a 1 x 1 picture in each direction. Exhaustive tests compare both
 * directions of the YUV 4:4:4 conversion with the formulas evaluated in long double. Other tests
 * pin down plane layouts and strides, null and empty inputs, reuse of planes on a same-size
 * Assign, and the assertion text raised when no conversion exists.
 */
#include "U_QorPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace qor;

namespace {

// The three plane bytes of one pixel: plane 0 in Y, plane 1 in U, plane 2 in V.
struct TYuv {
  int Y, U, V;
};

// Converts one pixel through a 1 x 1 bitmap and a YUV444P picture, then reads the byte at (0, 0)
// of each of the three planes.
TYuv ToYuv(std::uint8_t R, std::uint8_t G, std::uint8_t B, std::uint8_t A = 255) {
  TBitmap32 Bitmap(1, 1);
  Bitmap.Pixel(0, 0) = Color32(R, G, B, A);
  TQorPicture Picture(&Bitmap, PFMT_YUV444P);
  return {*Picture.PixelPtr(0, 0, 0), *Picture.PixelPtr(1, 0, 0), *Picture.PixelPtr(2, 0, 0)};
}

// Writes one YUV triple into a 1 x 1 picture and converts it into a 5 x 7 bitmap. The size checks
// show that AssignTo resizes the target to the picture's size.
TColor32 ToBgra(std::uint8_t Y, std::uint8_t U, std::uint8_t V) {
  TQorPicture Picture(1, 1, PFMT_YUV444P);
  *Picture.PixelPtr(0, 0, 0) = Y;
  *Picture.PixelPtr(1, 0, 0) = U;
  *Picture.PixelPtr(2, 0, 0) = V;
  TBitmap32 Bitmap(5, 7);
  Picture.AssignTo(&Bitmap);
  EXPECT_EQ(Bitmap.Width(), 1);
  EXPECT_EQ(Bitmap.Height(), 1);
  return Bitmap.Pixel(0, 0);
}

}  // namespace

// White gives 130 rather than 128 for U and V. With the coefficients below, the U terms for 255,
// 255, 255 are int(-37.86 + 0.5) = -37, int(-74.14 + 0.5) = -73 and int(112.0 + 0.5) = 112. These
// add up to 2, so U is 128 + 2 = 130. The alpha of 0 passed to ToYuv has no effect on the result.
TEST(TQorPicture, ConversionTableCases) {
  struct TCase {
    std::uint8_t R, G, B;
    TYuv Expected;
  };
  const TCase Cases[] = {
      {255, 255, 255, {235, 130, 130}},  // truncated negative terms do not cancel
      {0, 0, 0, {16, 128, 128}},
      {255, 0, 0, {81, 91, 240}},
  };
  for (const TCase &C : Cases) {
    const TYuv Got = ToYuv(C.R, C.G, C.B, 0);
    EXPECT_EQ(Got.Y, C.Expected.Y) << int(C.R) << "," << int(C.G) << "," << int(C.B);
    EXPECT_EQ(Got.U, C.Expected.U);
    EXPECT_EQ(Got.V, C.Expected.V);
  }
  // (235, 130, 130) still decodes to white. The Cr offset of 3 raises luma to 238, and (238 - 16)
  // * 255 / 219 is about 258.5, which is clamped to 255.
  EXPECT_EQ(ToBgra(16, 128, 128), 0xFF000000u);
  EXPECT_EQ(ToBgra(235, 128, 128), 0xFFFFFFFFu);
  EXPECT_EQ(ToBgra(235, 130, 130), 0xFFFFFFFFu);
}

// Every colour against the formulas evaluated without tables, in long double.
TEST(TQorPicture, EveryColourMatchesTheFormula) {
  // One coefficient per term, in the order Y(R, G, B), U(R, G, B), V(R, G, B). Term adds 0.5 and
  // then int() truncates toward zero, so a negative term rounds up instead of to nearest.
  const float K[9] = {0.2567882f,  0.5041294f,  0.09790588f, -0.1484549f, -0.2907608f,
                      0.4392157f,  0.4392157f,  -0.3680627f, -0.07115294f};
  auto Term = [&](int I, int V) { return int((long double)V * K[I] + 0.5L); };
  TBitmap32 Bitmap(256, 256);
  int Mismatches = 0;
  for (int B = 0; B < 256; ++B) {
    for (int G = 0; G < 256; ++G)
      for (int R = 0; R < 256; ++R) Bitmap.Pixel(R, G) = Color32(R, G, B, std::uint8_t(R ^ G));
    TQorPicture Picture(&Bitmap, PFMT_YUV444P);
    for (int G = 0; G < 256; ++G)
      for (int R = 0; R < 256; ++R) {
        // Masking with 255 wraps each sum to the byte the plane stores.
        const int Y = (Term(0, R) + Term(1, G) + Term(2, B) + 16) & 255;
        const int U = (Term(3, R) + Term(4, G) + Term(5, B) + 128) & 255;
        const int V = (Term(6, R) + Term(7, G) + Term(8, B) + 128) & 255;
        Mismatches += *Picture.PixelPtr(0, R, G) != Y || *Picture.PixelPtr(1, R, G) != U ||
                      *Picture.PixelPtr(2, R, G) != V;
      }
  }
  EXPECT_EQ(Mismatches, 0);

  // Luma spans 16..235 in video range, so decoding stretches it by 255 / 219.
  const long double Cy = 255.0L / 219.0L;
  auto Comp = [&](long double V) {
    // Comp rescales a luma value that already has its chroma offsets added, rounds it, and clamps
    // the result to 0..255.
    const long double T = std::trunc((V - 16) * Cy + 0.5L);
    return int(T < 0 ? 0 : T > 255 ? 255 : T);
  };
  // Each chroma offset is divided by Cy because Comp multiplies the whole sum by Cy again. For
  // example, Offset(255, 1.59602) = trunc(127 * 1.59602 / 1.16438 + 0.5) = 174.
  auto Offset = [&](int I, float C) { return int(std::trunc((I - 128) * (long double)C / Cy + 0.5L)); };
  TQorPicture Yuv(256, 256, PFMT_YUV444P);
  Mismatches = 0;
  // For each luma value, one 256 x 256 picture holds every Cb (row) and Cr (column) pair. The same
  // bitmap is reused as the AssignTo target each time.
  for (int L = 0; L < 256; ++L) {
    for (int Cb = 0; Cb < 256; ++Cb)
      for (int Cr = 0; Cr < 256; ++Cr) {
        *Yuv.PixelPtr(0, Cr, Cb) = std::uint8_t(L);
        *Yuv.PixelPtr(1, Cr, Cb) = std::uint8_t(Cb);
        *Yuv.PixelPtr(2, Cr, Cb) = std::uint8_t(Cr);
      }
    Yuv.AssignTo(&Bitmap);
    for (int Cb = 0; Cb < 256; ++Cb)
      for (int Cr = 0; Cr < 256; ++Cr) {
        const int R = Comp(L + Offset(Cr, 1.59602f));
        const int G = Comp(L + Offset(Cb, -0.39177f) + Offset(Cr, -0.81297f));
        const int B = Comp(L + Offset(Cb, 2.01723f));
        // The decoded alpha is always expected to be 255.
        Mismatches += Bitmap.Pixel(Cr, Cb) != Color32(R, G, B, 255);
      }
  }
  EXPECT_EQ(Mismatches, 0);
}

// The source is white with alpha 0, and it returns as 0xFFFFFFFF, so alpha is not carried through
// YUV444P. The default-constructed Back takes the picture's 3 x 2 size.
TEST(TQorPicture, WhiteRoundTripsAndAlphaIsOpaque) {
  TBitmap32 Bitmap(3, 2);
  Bitmap.Clear(0x00FFFFFFu);
  TQorPicture Picture(&Bitmap, PFMT_YUV444P);
  TBitmap32 Back;
  Picture.AssignTo(&Back);
  ASSERT_EQ(Back.Width(), 3);
  ASSERT_EQ(Back.Height(), 2);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 3; ++X) EXPECT_EQ(Back.Pixel(X, Y), 0xFFFFFFFFu);
}

// An unaligned 5 x 3 YUV444P picture has stride 5, and its three 15-byte planes follow each other
// in one block. PixelPtr(p, x, y) is Planes[p] + y * stride + x.
TEST(TQorPicture, LayoutOfYuv444) {
  TQorPicture Picture(5, 3, PFMT_YUV444P);
  const TPictureBuffer &D = *Picture.Data();
  EXPECT_EQ(D.Format, PFMT_YUV444P);
  EXPECT_EQ(D.Strides[0], 5);
  EXPECT_EQ(D.Strides[1], 5);
  EXPECT_EQ(D.Strides[2], 5);
  EXPECT_EQ(D.Planes[1] - D.Planes[0], 15);
  EXPECT_EQ(D.Planes[2] - D.Planes[0], 30);
  EXPECT_EQ(Picture.PixelPtr(2, 4, 2), D.Planes[2] + 2 * 5 + 4);
  EXPECT_TRUE(D.OwnsMemory);
}

// A null bitmap leaves the format unknown. An empty bitmap or a zero width gives no planes and
// zero size. AssignTo from an empty picture empties the target, and AssignTo(nullptr) must not
// throw.
TEST(TQorPicture, EmptyAndNullCases) {
  TQorPicture FromNull(static_cast<const TBitmap32 *>(nullptr), PFMT_YUV444P);
  EXPECT_EQ(FromNull.Data()->Format, PFMT_unknown);
  EXPECT_EQ(FromNull.Width(), 0);

  TBitmap32 Empty;
  TQorPicture FromEmpty(&Empty, PFMT_YUV444P);
  EXPECT_EQ(FromEmpty.Width(), 0);
  EXPECT_EQ(FromEmpty.Height(), 0);
  EXPECT_EQ(FromEmpty.Data()->Planes[0], nullptr);
  TBitmap32 Target(4, 4);
  FromEmpty.AssignTo(&Target);
  EXPECT_TRUE(Target.Empty());

  TQorPicture Zero(0, 7, PFMT_YUV444P);
  EXPECT_EQ(Zero.Data()->Planes[0], nullptr);
  EXPECT_EQ(Zero.Height(), 0);
  Zero.AssignTo(nullptr);
}

// Assigning a bitmap of the same size converts into the existing planes. After the bitmap is
// cleared to black, the last pixel's luma becomes 16.
TEST(TQorPicture, SameSizeBitmapReusesPlanes) {
  TBitmap32 Bitmap(4, 3);
  Bitmap.Clear(Color32(255, 0, 0));
  TQorPicture Picture(&Bitmap, PFMT_YUV444P);
  const std::uint8_t *Before = Picture.Data()->Planes[0];
  Bitmap.Clear(Color32(0, 0, 0));
  Picture.Assign(&Bitmap, PFMT_YUV444P);
  EXPECT_EQ(Picture.Data()->Planes[0], Before);
  EXPECT_EQ(*Picture.PixelPtr(0, 3, 2), 16);
}

// A BGRA32 picture holds the bitmap's 32-bit words as they are, alpha 0x80 included. Copying a YUV
// picture into another gives it planes of its own with equal bytes.
TEST(TQorPicture, PictureToPictureAndBgraCopies) {
  TBitmap32 Bitmap(2, 2);
  Bitmap.Pixel(1, 1) = 0x80112233u;
  TQorPicture Bgra(&Bitmap, PFMT_BGRA32);
  EXPECT_EQ(*reinterpret_cast<const std::uint32_t *>(Bgra.PixelPtr(0, 1, 1)), 0x80112233u);
  TQorPicture Yuv(&Bgra, PFMT_YUV444P);
  TQorPicture Copy(&Yuv, PFMT_YUV444P);
  EXPECT_NE(Copy.Data()->Planes[0], Yuv.Data()->Planes[0]);
  for (int P = 0; P < 3; ++P) EXPECT_EQ(*Copy.PixelPtr(P, 1, 1), *Yuv.PixelPtr(P, 1, 1));
  TBitmap32 Back;
  Bgra.AssignTo(&Back);
  EXPECT_EQ(Back.Pixel(1, 1), 0x80112233u);  // a "BGRA32" picture is copied as it is
}

// Both conversions without an implementation raise EAssertionFailed. The second one fails only
// after the target's planes are allocated, so Target keeps its width of 2.
TEST(TQorPicture, MissingConversionRaisesAssertion) {
  TBitmap32 Bitmap(2, 2);
  try {
    TQorPicture Picture(&Bitmap, PFMT_YUV420P);
    FAIL() << "no assertion";
  } catch (const EAssertionFailed &E) {
    EXPECT_STREQ(E.what(), "Assertion failure (common/U_QorPicture, line 182)");
  }
  TQorPicture Yuv(&Bitmap, PFMT_YUV444P);
  TQorPicture Target;
  try {
    Target.Assign(&Yuv, PFMT_RGB24);
    FAIL() << "no assertion";
  } catch (const EAssertionFailed &E) {
    EXPECT_STREQ(E.what(), "Assertion failure (common/U_QorPicture, line 218)");
  }
  EXPECT_EQ(Target.Width(), 2);  // the planes allocated so far stay
}

// S0 and S1 are the strides of planes 0 and 1, and Plane1 and Plane2 are their offsets from plane
// 0, where 0 means not checked. For YUV420P 5 x 5, plane 1 starts at 30 = 5 * 6, so the luma plane
// takes 6 rows. The two 3 x 3 chroma planes follow at 30 and 39, and the block ends at 48.
TEST(QorPictureBase, AllocationLayouts) {
  struct TCase {
    TPixFmt Format;
    int W, H;
    bool Align;
    int S0, S1;
    std::ptrdiff_t Plane1, Plane2, Block;
  };
  // 5 columns of 4:2:0 have 3 chroma samples a row: the chroma rows are 3
  // bytes wide (not 5 >> 1 = 2, which would put the last sample of each row
  // into the next one and the last one past the block).
  const TCase Cases[] = {
      {PFMT_YUV420P, 5, 5, false, 5, 3, 30, 39, 48},
      {PFMT_YUV420P, 6, 5, false, 6, 3, 36, 45, 54},
      {PFMT_YUV444P, 3, 2, true, 16, 16, 32, 64, 96},
      {PFMT_MONOWHITE, 10, 2, false, 2, 0, 0, 0, 4},
      {PFMT_RGBPAL8, 4, 4, false, 4, 1024, 16, 0, 1040},
      {PFMT_YUV420_NV12, 5, 3, false, 5, 6, 20, 0, 32},
      {PFMT_YUV4204P, 4, 2, false, 4, 2, 8, 10, 20},
  };
  for (const TCase &C : Cases) {
    TPictureBuffer B;
    // A zero Plane1 or Plane2 in the table skips that offset check, since the format has no such
    // plane or its offset is not pinned.
    EXPECT_TRUE(AllocPicture(B, C.W, C.H, C.Format, C.Align));
    EXPECT_EQ(B.Strides[0], C.S0) << PixelFormatInfo(C.Format).Name;
    EXPECT_EQ(B.Strides[1], C.S1) << PixelFormatInfo(C.Format).Name;
    if (C.Plane1) {
      EXPECT_EQ(B.Planes[1] - B.Planes[0], C.Plane1);
    }
    if (C.Plane2) {
      EXPECT_EQ(B.Planes[2] - B.Planes[0], C.Plane2);
    }
    EXPECT_EQ(B.Height, C.H);
    EXPECT_EQ(PlaneLayout(C.W, C.H, C.Format, C.Align).Block, C.Block) << PixelFormatInfo(C.Format).Name;
    // FreePicture clears the plane pointers but keeps the format.
    FreePicture(B);
    EXPECT_EQ(B.Planes[0], nullptr);
    EXPECT_EQ(B.Format, C.Format);
  }
  // An unknown format still counts as a successful allocation, but it allocates nothing.
  TPictureBuffer Fresh;
  EXPECT_TRUE(AllocPicture(Fresh, 4, 4, PFMT_unknown, false));
  EXPECT_EQ(Fresh.Planes[0], nullptr);
  EXPECT_EQ(std::string(PixelFormatInfo(PFMT_BGRA32).Name), "BGRA32");
  EXPECT_EQ(std::string(PixelFormatInfo(PFMT_YUV444P).Name), "YUV444P");
}

// WrapBitmap32 points the buffer at the bitmap's own pixels without owning them, with stride 3 * 4
// = 12. Draw mode dmBlend gives alpha mode 2, and a null bitmap raises an assertion.
TEST(QorPictureBase, WrapAndPlaneIndex) {
  TBitmap32 Bitmap(3, 2);
  Bitmap.DrawMode = TDrawMode::dmBlend;
  TPictureBuffer B;
  WrapBitmap32(&Bitmap, B);
  EXPECT_EQ(B.AlphaMode, 2);
  EXPECT_EQ(B.Strides[0], 12);
  EXPECT_FALSE(B.OwnsMemory);
  EXPECT_EQ(PixelPtr(B, 0, 2, 1), reinterpret_cast<std::uint8_t *>(&Bitmap.Pixel(2, 1)));
  EXPECT_THROW(WrapBitmap32(nullptr, B), EAssertionFailed);

  TPictureBuffer Yuv;
  AllocPicture(Yuv, 4, 4, PFMT_YUV444P, false);
  // Plane index 5 addresses the same plane as index 1.
  EXPECT_EQ(PixelPtr(Yuv, 5, 1, 1), PixelPtr(Yuv, 1, 1, 1));  // only the low two bits count
  FreePicture(Yuv);
}
