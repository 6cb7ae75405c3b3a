#include "U_ColorSpaceConversion.h"

#include "LoaderTestSupport.h"
#include "U_QorPicture.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace qor;

namespace {

const char *ClassOf(TPixFmt S, TPixFmt D) {
  const TConverterClass *C = ColorConverters().FindClass(S, D);
  return C ? C->Name : "none";
}

// A converted copy of Source in Format, through the registry.
TQorPicture Converted(const TQorPicture &Source, TPixFmt Format) {
  return TQorPicture(&Source, Format);
}

}  // namespace

TEST(ColorSpaceConversion, AcceptanceTable) {
  struct TCase {
    TPixFmt S, D;
    const char *Class;
    bool Valid;
  };
  const TCase Cases[] = {
      {PFMT_BGRA32, PFMT_YUV444P, "TRGBToYUVTable", true},
      {PFMT_YUV444P, PFMT_BGRA32, "TYUVToRGBTable", true},
      {PFMT_YUV444P, PFMT_YUV422P, "none", false},
      {PFMT_YUVJ420P, PFMT_RGB565LE, "TYUVToRGBTable", true},
      {PFMT_YUV420P, PFMT_RGBPAL8, "none", false},  // no class writes YUV into a palette
      {PFMT_YUV16J422P, PFMT_BGRA32, "TYUVToRGBTable", false},    // accepted, no 16-bit routine
      {PFMT_GRAY8, PFMT_YUV420P, "TRGBToYUVTable", true},
      {PFMT_RGBPAL8, PFMT_YUV420P, "none", false},  // RGB family, but palettes are refused
      {PFMT_RGB24, PFMT_BGR565BE, "TRGBtoRGBConverter", true},
      {PFMT_RGBPAL4, PFMT_BGRA32, "TRGBtoRGBConverter", true},
      {PFMT_BGRA32, PFMT_RGBPAL8, "TRGBtoRGBConverter", false},
      {PFMT_YUVJ422P, PFMT_YUV420P, "TYUVtoYUVConverter", true},
      {PFMT_YUV444P, PFMT_YUV420P, "TYUVtoYUVConverter", false},  // accepted, no plane routine
      {PFMT_GRAY8, PFMT_BGRA32, "none", false},
      {PFMT_unknown, PFMT_BGRA32, "TRGBtoRGBConverter", false},
  };
  for (const TCase &C : Cases) {
    const std::string Pair = std::string(PixelFormatInfo(C.S).Name) + " -> " + PixelFormatInfo(C.D).Name;
    EXPECT_STREQ(ClassOf(C.S, C.D), C.Class) << Pair;
    auto Converter = ColorConverters().FindConverter(C.S, C.D);
    EXPECT_EQ(Converter && Converter->IsValid(), C.Valid) << Pair;
  }
  EXPECT_FALSE(ColorConverters().RegisterConverter(&TYUVToRGBTable));  // already there
  ASSERT_EQ(ColorConverters().Classes().size(), 4u);
  EXPECT_EQ(ColorConverters().Classes()[0], &TYUVToRGBTable);
  EXPECT_EQ(ColorConverters().Classes()[3], &TYUVtoYUVConverter);
}

TEST(ColorSpaceConversion, RangeTablesAndCoefficients) {
  const TRangeTables &T = RangeTables();
  EXPECT_EQ(T.LumaFullToVideo[0], 16);
  EXPECT_EQ(T.LumaFullToVideo[255], 235);
  EXPECT_EQ(T.LumaVideoToFull[15], 0);
  EXPECT_EQ(T.LumaVideoToFull[16], 0);
  EXPECT_EQ(T.LumaVideoToFull[235], 255);
  EXPECT_EQ(T.LumaVideoToFull[236], 255);
  EXPECT_EQ(T.ChromaFullToVideo[0], 16);     // trunc(-112.4) + 128
  EXPECT_EQ(T.ChromaFullToVideo[255], 239);  // trunc(111.6) + 128
  EXPECT_EQ(T.ChromaVideoToFull[240], 255);  // trunc(127.5) + 128
  EXPECT_EQ(T.ChromaVideoToFull[241], 255);
  EXPECT_EQ(T.ChromaVideoToFull[15], 0);
  EXPECT_FLOAT_EQ(RgbToYuvCoefficients(3, false).K[8], -0.07115294f);
  EXPECT_FLOAT_EQ(RgbToYuvCoefficients(2, false).K[8], -0.07141647f);
  EXPECT_FLOAT_EQ(RgbToYuvCoefficients(3, true).K[8], -0.0813f);
  EXPECT_FLOAT_EQ(YuvToRgbCoefficients(0, true).Cgv, 0.46783f);
}

// The examples of the fixed pair, through the converters themselves, into
// every 32-bit order and the 24-, 16- and 8-bit ones.
TEST(ColorSpaceConversion, FixedPairExamplesInEveryPacking) {
  TQorPicture Yuv(3, 1, PFMT_YUV444P);
  const std::uint8_t Samples[3][3] = {{16, 128, 128}, {235, 128, 128}, {81, 91, 240}};
  for (int X = 0; X < 3; ++X)
    for (int P = 0; P < 3; ++P) *Yuv.PixelPtr(P, X, 0) = Samples[X][P];
  const TQorPicture Bgra = Converted(Yuv, PFMT_BGRA32);
  const auto *Px = reinterpret_cast<const std::uint32_t *>(Bgra.Data()->Planes[0]);
  EXPECT_EQ(Px[0], 0xFF000000u);
  EXPECT_EQ(Px[1], 0xFFFFFFFFu);
  EXPECT_EQ(Px[2] >> 24, 0xFFu);
  const std::uint8_t R = std::uint8_t(Px[2] >> 16), G = std::uint8_t(Px[2] >> 8), B = std::uint8_t(Px[2]);
  EXPECT_GE(R, 250);  // (81, 91, 240) is the red of (255, 0, 0)

  struct TCase {
    TPixFmt Format;
    std::vector<std::uint8_t> Red;  // the bytes of pixel 2
  };
  const TCase Cases[] = {
      {PFMT_ARGB32, {255, R, G, B}},
      {PFMT_RGBA32, {R, G, B, 255}},
      {PFMT_ABGR32, {255, B, G, R}},
      {PFMT_RGB24, {R, G, B}},
      {PFMT_BGR24, {B, G, R}},
      {PFMT_RGB565LE, {std::uint8_t(((G >> 2) << 5) | (B >> 3)), std::uint8_t(((R >> 3) << 3) | (G >> 5))}},
      {PFMT_RGB555BE, {std::uint8_t(((R >> 3) << 2) | (G >> 6)), std::uint8_t(((G >> 3) << 5) | (B >> 3))}},
      {PFMT_BGR555LE,
       {std::uint8_t(((G >> 3) << 5) | (R >> 3)), std::uint8_t(0x80 | ((B >> 3) << 2) | (G >> 6))}},
      {PFMT_RGB8, {std::uint8_t(((R / 36) << 5) | ((G / 36) << 2) | (B / 85))}},
  };
  for (const TCase &C : Cases) {
    const TQorPicture Out = Converted(Yuv, C.Format);
    const int Size = PixelFormatInfo(C.Format).BitsPerPixel / 8;
    const std::uint8_t *P = Out.Data()->Planes[0] + 2 * Size;
    EXPECT_EQ(std::vector<std::uint8_t>(P, P + Size), C.Red) << PixelFormatInfo(C.Format).Name;
    // Back to 32 bits: the fields widen by repeating their top bits.
    const TQorPicture Back = Converted(Out, PFMT_BGRA32);
    const std::uint32_t Black = reinterpret_cast<const std::uint32_t *>(Back.Data()->Planes[0])[0];
    const std::uint32_t White = reinterpret_cast<const std::uint32_t *>(Back.Data()->Planes[0])[1];
    EXPECT_EQ(Black, 0xFF000000u) << PixelFormatInfo(C.Format).Name;
    EXPECT_EQ(White, 0xFFFFFFFFu) << PixelFormatInfo(C.Format).Name;
  }

  // "BGRA32" -> "YUV444P": white, black, red.
  TBitmap32 Bitmap(3, 1);
  Bitmap.Pixel(0, 0) = Color32(255, 255, 255, 0);
  Bitmap.Pixel(1, 0) = Color32(0, 0, 0, 7);
  Bitmap.Pixel(2, 0) = Color32(255, 0, 0);
  const TQorPicture Back(&Bitmap, PFMT_YUV444P);
  const int Want[3][3] = {{235, 130, 130}, {16, 128, 128}, {81, 91, 240}};
  for (int X = 0; X < 3; ++X)
    for (int P = 0; P < 3; ++P) EXPECT_EQ(*Back.PixelPtr(P, X, 0), Want[X][P]) << X << "," << P;
}

// Rows of every width from 0 to 67 (the vector body and every tail) give
// the bytes of the same pixels converted one at a time.
TEST(ColorSpaceConversion, EveryRowWidthMatchesSinglePixels) {
  std::mt19937 Rng(5);
  for (int W = 1; W <= 67; ++W) {
    TBitmap32 Bitmap(W, 2);
    for (int I = 0; I < W * 2; ++I) Bitmap.Bits()[I] = Rng();
    const TQorPicture Yuv(&Bitmap, PFMT_YUV444P);
    TBitmap32 Back;
    Yuv.AssignTo(&Back);
    for (int Y = 0; Y < 2; ++Y)
      for (int X = 0; X < W; ++X) {
        TBitmap32 One(1, 1);
        One.Pixel(0, 0) = Bitmap.Pixel(X, Y);
        const TQorPicture OneYuv(&One, PFMT_YUV444P);
        for (int P = 0; P < 3; ++P) ASSERT_EQ(*Yuv.PixelPtr(P, X, Y), *OneYuv.PixelPtr(P, 0, 0)) << W << " " << X;
        TBitmap32 OneBack;
        OneYuv.AssignTo(&OneBack);
        ASSERT_EQ(Back.Pixel(X, Y), OneBack.Pixel(0, 0)) << W << " " << X;
      }
  }
  TQorPicture Empty(0, 0, PFMT_YUV444P);
  TBitmap32 Target(3, 3);
  Empty.AssignTo(&Target);
  EXPECT_TRUE(Target.Empty());
}

TEST(ColorSpaceConversion, SubsampledAndPackedLayouts) {
  // Odd sizes: the last chroma column and row cover one pixel only.
  TBitmap32 Bitmap(5, 3);
  for (int Y = 0; Y < 3; ++Y)
    for (int X = 0; X < 5; ++X) Bitmap.Pixel(X, Y) = X == 4 ? Color32(255, 0, 0) : Color32(0, 0, 0);
  const TQorPicture P420(&Bitmap, PFMT_YUV420P);
  EXPECT_EQ(*P420.PixelPtr(0, 4, 2), 81);
  EXPECT_EQ(*P420.PixelPtr(1, 4, 2), 91);   // the red pixel alone
  EXPECT_EQ(*P420.PixelPtr(2, 4, 0), 240);  // red over both rows of its block
  EXPECT_EQ(*P420.PixelPtr(2, 0, 0), 128);
  const TQorPicture Yuyv(&Bitmap, PFMT_YUYV422);
  const std::uint8_t *Row = Yuyv.Data()->Planes[0];
  EXPECT_EQ(Yuyv.Data()->Strides[0], 10);
  EXPECT_EQ(Row[8], 81);  // Y4, then its U; V has no room in a 5-pixel row
  EXPECT_EQ(Row[9], 91);
  const TQorPicture Nv12(&Bitmap, PFMT_YUV420_NV12);
  EXPECT_EQ(Nv12.Data()->Planes[1][4], 91);
  EXPECT_EQ(Nv12.Data()->Planes[1][5], 240);
  const TQorPicture Uyyvyy(&Bitmap, PFMT_UYYVYY411);
  EXPECT_EQ(Uyyvyy.Data()->Planes[0][1], 16);  // Y0 after Cb
  EXPECT_EQ(Uyyvyy.Data()->Planes[0][7], 81);  // Y4 after the second group's Cb

  // YUV -> "YUV420P": full range mapped, 4:2:2 chroma rows averaged.
  TQorPicture J422(4, 2, PFMT_YUVJ422P);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 4; ++X) *J422.PixelPtr(0, X, Y) = 255;
  for (int P = 1; P <= 2; ++P) {
    *J422.PixelPtr(P, 0, 0) = 0;
    *J422.PixelPtr(P, 0, 1) = 255;
    *J422.PixelPtr(P, 2, 0) = *J422.PixelPtr(P, 2, 1) = 128;
  }
  const TQorPicture Video(&J422, PFMT_YUV420P);
  EXPECT_EQ(*Video.PixelPtr(0, 3, 1), 235);
  EXPECT_EQ(*Video.PixelPtr(1, 0, 0), RangeTables().ChromaFullToVideo[128]);  // (0 + 255 + 1) / 2
  EXPECT_EQ(*Video.PixelPtr(2, 2, 0), 128);
}

// Conversions from "BGRA32" into four YUV layouts and back, against
// libswscale's conversions of the same pictures (BT.601, video range;
// going to YUV its chroma is box-averaged at full horizontal resolution
// first, as ours; coming back it is replicated as ours, with its accurate
// rounding).
//
// Our tables are fixed to the bit, and two of their properties show up as a
// bias against an exactly rounding converter: the two negative terms of U
// (and of V) are truncated toward zero, which adds 1 each on average (white
// becomes U = V = 130, not 128), and the negative chroma offsets of the way
// back are truncated toward zero too. Luma is held to the plain bounds
// (every sample within 2, mean below 0.5); chroma is compared after taking
// off its documented +2; the way back, whose bias comes from the same
// truncations, is held to bounds measured once on this photograph (every
// sample within 4 for 4:4:4, mean below 1; subsampled chroma differs at
// edges where the two replicate chroma from differently sited samples, so
// only its mean is bounded).
TEST(ColorSpaceConversion, AgreesWithLibswscaleOnAPhotograph) {
  TBitmap32 Photo;
  ASSERT_EQ(test::ProgramRegistry().LoadFile(&Photo, nullptr, test::CorpusPath("photos/building.jpg"), {},
                                             LM_FULLVIEW),
            lrDone);
  const int W = Photo.Width(), H = Photo.Height();
  ASSERT_GT(W, 100);
  struct TCase {
    TPixFmt Ours;
    AVPixelFormat Theirs;
    int BackWorst;  // 0: not bounded per sample
    double BackMean;
  };
  const TCase Cases[] = {{PFMT_YUV420P, AV_PIX_FMT_YUV420P, 0, 2.5},
                         {PFMT_YUV444P, AV_PIX_FMT_YUV444P, 4, 1.0},
                         {PFMT_YUYV422, AV_PIX_FMT_YUYV422, 0, 2.5},
                         {PFMT_YUV420_NV12, AV_PIX_FMT_NV12, 0, 2.5}};
  auto Scale = [&](AVPixelFormat From, const TPictureBuffer &Source, AVPixelFormat To, TPictureBuffer &Dest) {
    const bool FromRgb = From == AV_PIX_FMT_BGRA;
    SwsContext *Ctx = sws_getContext(W, H, From, W, H, To, FromRgb ? SWS_AREA | SWS_FULL_CHR_H_INT : SWS_POINT | SWS_ACCURATE_RND,
                                     nullptr, nullptr, nullptr);
    ASSERT_NE(Ctx, nullptr);
    const int *Bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(Ctx, Bt601, FromRgb ? 1 : 0, Bt601, FromRgb ? 0 : 1, 0, 1 << 16, 1 << 16);
    const std::uint8_t *const Src[4] = {Source.Planes[0], Source.Planes[1], Source.Planes[2], nullptr};
    std::uint8_t *const Dst[4] = {Dest.Planes[0], Dest.Planes[1], Dest.Planes[2], nullptr};
    sws_scale(Ctx, Src, Source.Strides, 0, H, Dst, Dest.Strides);
    sws_freeContext(Ctx);
  };
  struct TStats {
    int Worst = 0;
    double Sum = 0, N = 0;
    void Add(int D) {
      Worst = std::max(Worst, std::abs(D));
      Sum += std::abs(D);
      ++N;
    }
    double Mean() const { return Sum / N; }
  };
  // Every stored sample of the two pictures, luma and chroma apart.
  auto CompareYuv = [&](const TQorPicture &Ours, const TQorPicture &Theirs, const std::string &What) {
    TStats Luma, Chroma;
    const TPlaneLayout L = PlaneLayout(W, H, Ours.Data()->Format, false);
    const bool Packed = PixelFormatInfo(Ours.Data()->Format).Planes == 1;
    for (int P = 0; P < L.Planes; ++P) {
      const int VShift = PixelFormatInfo(Ours.Data()->Format).ChromaShiftV;
      const int Rows = P == 0 ? H : (H + (1 << VShift) - 1) >> VShift;
      const int Bytes = P == 0 && Packed ? 2 * W : P == 0 ? W : int(L.Strides[P]);
      for (int Y = 0; Y < Rows; ++Y) {
        const std::uint8_t *Ra = Ours.Data()->Planes[P] + std::ptrdiff_t(Y) * Ours.Data()->Strides[P];
        const std::uint8_t *Rb = Theirs.Data()->Planes[P] + std::ptrdiff_t(Y) * Theirs.Data()->Strides[P];
        for (int X = 0; X < Bytes; ++X) {
          // Which samples are chroma: planes 1 and 2, the pairs of plane 1
          // of NV12, the odd bytes of YUYV.
          const bool IsChroma = P > 0 || (Packed && (X & 1));
          if (IsChroma)
            Chroma.Add(Ra[X] - 2 - Rb[X]);
          else
            Luma.Add(Ra[X] - Rb[X]);
        }
      }
    }
    std::printf("%-24s luma max %d mean %.3f; chroma - 2 max %d mean %.3f\n", What.c_str(), Luma.Worst,
                Luma.Mean(), Chroma.Worst, Chroma.Mean());
    EXPECT_LE(Luma.Worst, 2) << What;
    EXPECT_LT(Luma.Mean(), 0.5) << What;
    EXPECT_LE(Chroma.Worst, 3) << What;
    EXPECT_LT(Chroma.Mean(), 0.5) << What;
  };
  TPictureBuffer Source;
  WrapBitmap32(&Photo, Source);
  for (const TCase &C : Cases) {
    const std::string Name = PixelFormatInfo(C.Ours).Name;
    const TQorPicture Ours(&Photo, C.Ours);
    TQorPicture Theirs(W, H, C.Ours);
    Scale(AV_PIX_FMT_BGRA, Source, C.Theirs, *Theirs.Data());
    CompareYuv(Ours, Theirs, "BGRA32 -> " + Name);
    // Back from our YUV picture, both ways.
    TBitmap32 OursBack, TheirsBack(W, H);
    Ours.AssignTo(&OursBack);
    TPictureBuffer Wrapped;
    WrapBitmap32(&TheirsBack, Wrapped);
    Scale(C.Theirs, *Ours.Data(), AV_PIX_FMT_BGRA, Wrapped);
    TStats Back;
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X)
        for (int K = 0; K < 24; K += 8)
          Back.Add(int((OursBack.Pixel(X, Y) >> K) & 255) - int((TheirsBack.Pixel(X, Y) >> K) & 255));
    std::printf("%-24s max %d mean %.3f\n", (Name + " -> BGRA32").c_str(), Back.Worst, Back.Mean());
    if (C.BackWorst) {
      EXPECT_LE(Back.Worst, C.BackWorst) << Name;
    }
    EXPECT_LT(Back.Mean(), C.BackMean) << Name;
  }
}
