// The JPEG and PNG writers behind Save, read back through the program's
// own loaders and checked in their file structure.

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "LoaderTestSupport.h"
#include "QORIJL2Loader.h"
#include "QORStdLoader.h"
#include "U_BmpWriter.h"
#include "U_JpegWriter.h"
#include "U_PngFilter_p.h"
#include "U_PngWriter.h"

namespace qor {
namespace {

using test::TTempDir;
using TBytes = std::vector<std::uint8_t>;

TBitmap32 Gradient(int W, int H) {
  TBitmap32 Picture(W, H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X)
      Picture.Pixel(X, Y) = Color32(std::uint8_t(X * 255 / (W - 1)), std::uint8_t(Y * 255 / (H - 1)),
                                    std::uint8_t(128 + (X - Y) / 4), std::uint8_t((X * 7 + Y) & 255));
  return Picture;
}

// The marker segments of a JPEG up to its first scan.
std::vector<std::pair<std::uint8_t, TBytes>> JpegSegments(const TBytes &D) {
  std::vector<std::pair<std::uint8_t, TBytes>> Segments;
  std::size_t Pos = 2;
  while (Pos + 4 <= D.size() && D[Pos] == 0xFF) {
    const std::uint8_t Marker = D[Pos + 1];
    const std::size_t Length = std::size_t(D[Pos + 2]) << 8 | D[Pos + 3];
    Segments.emplace_back(Marker, TBytes(D.begin() + std::ptrdiff_t(Pos + 4),
                                         D.begin() + std::ptrdiff_t(Pos + 2 + Length)));
    if (Marker == 0xDA) break;
    Pos += 2 + Length;
  }
  return Segments;
}

TEST(JpegWriter, BaselineColourQualityNinety) {
  const TBitmap32 Picture = Gradient(67, 41);
  TBytes Data;
  ASSERT_TRUE(EncodeJpeg(Picture, Data));
  ASSERT_GT(Data.size(), 4u);
  EXPECT_EQ(Data[0], 0xFF);
  EXPECT_EQ(Data[1], 0xD8);
  const auto Segments = JpegSegments(Data);
  ASSERT_FALSE(Segments.empty());
  EXPECT_EQ(Segments[0].first, 0xE0);  // JFIF
  EXPECT_EQ(std::string(Segments[0].second.begin(), Segments[0].second.begin() + 5),
            std::string("JFIF\0", 5));
  bool Baseline = false;
  for (const auto &[Marker, Body] : Segments) {
    EXPECT_NE(Marker, 0xC2) << "progressive";
    if (Marker == 0xC0) {
      Baseline = true;
      EXPECT_EQ(Body[5], 3);  // three colour components
    }
    // libjpeg's standard luminance table starts at 16 and quality 90
    // scales it by 20 %: 3. Quality 75 would give 8.
    if (Marker == 0xDB && (Body[0] & 0x0F) == 0) {
      EXPECT_EQ(Body[1], 3);
    }
  }
  EXPECT_TRUE(Baseline);
  TBytes Explicit;
  ASSERT_TRUE(EncodeJpeg(Picture, Explicit, 90));
  EXPECT_EQ(Data, Explicit);
  ASSERT_TRUE(EncodeJpeg(Picture, Explicit, 40));
  EXPECT_LT(Explicit.size(), Data.size());
}

// Colour, never greyscale, even for a grey picture; alpha is dropped.
TEST(JpegWriter, RoundTripThroughTheJpegLoader) {
  TTempDir Dir;
  TBitmap32 Grey(40, 30);
  Grey.Clear(Color32(100, 100, 100, 0));
  const std::string File = Dir.File("grey.jpg");
  ASSERT_TRUE(SaveJpegToFile(Grey, File));
  const auto Segments = JpegSegments(test::ReadBytes(File));
  for (const auto &[Marker, Body] : Segments) {
    if (Marker == 0xC0) {
      EXPECT_EQ(Body[5], 3);
    }
  }

  const TBitmap32 Picture = Gradient(67, 41);
  ASSERT_TRUE(SaveJpegToFile(Picture, File));
  TQORIJL2Loader Loader;
  TBitmap32 Back;
  ASSERT_EQ(Loader.LoadImage(&Back, File, LM_FULLVIEW), lrDone);
  ASSERT_EQ(Back.Width(), 67);
  ASSERT_EQ(Back.Height(), 41);
  int Worst = 0;
  for (int Y = 0; Y < 41; ++Y)
    for (int X = 0; X < 67; ++X) {
      const TColor32 A = Picture.Pixel(X, Y), B = Back.Pixel(X, Y);
      EXPECT_EQ(B >> 24, 255u);
      for (int Shift : {0, 8, 16})
        Worst = std::max(Worst, std::abs(int((A >> Shift) & 255) - int((B >> Shift) & 255)));
    }
  EXPECT_LE(Worst, 12);
}

TEST(JpegWriter, Refusals) {
  TTempDir Dir;
  TBytes Data = {1, 2, 3};
  EXPECT_FALSE(EncodeJpeg(TBitmap32(), Data));
  EXPECT_TRUE(Data.empty());
  EXPECT_FALSE(EncodeJpeg(TBitmap32(65501, 1), Data));
  EXPECT_FALSE(SaveJpegToFile(Gradient(8, 8), Dir.File("missing/folder/x.jpg")));
  // The name is used as given: no extension is added.
  ASSERT_TRUE(SaveJpegToFile(Gradient(8, 8), Dir.File("result")));
  EXPECT_FALSE(test::ReadBytes(Dir.File("result")).empty());
}

// Each refusal says why in one line.
TEST(ImageWriters, RefusalsSayWhy) {
  TTempDir Dir;
  TBytes Data;
  std::string Why;
  EXPECT_FALSE(EncodeJpeg(TBitmap32(), Data, 90, &Why));
  EXPECT_EQ(Why, "the picture is empty");
  EXPECT_FALSE(EncodeJpeg(TBitmap32(65501, 1), Data, 90, &Why));
  EXPECT_EQ(Why, "JPEG pictures are at most 65500 pixels wide and high");
  EXPECT_FALSE(EncodePng(TBitmap32(), Data, &Why));
  EXPECT_EQ(Why, "the picture is empty");
  EXPECT_FALSE(EncodeBmp(TBitmap32(), Data, &Why));
  EXPECT_EQ(Why, "the picture is empty");
  // libpng's own limit: at most a million rows unless told otherwise.
  EXPECT_FALSE(EncodePng(TBitmap32(1, 1000001), Data, &Why));
  EXPECT_EQ(Why.rfind("the PNG encoder failed: ", 0), 0u) << Why;
  EXPECT_FALSE(SavePngToFile(Gradient(8, 8), Dir.File("missing/x.png"), &Why));
  EXPECT_NE(Why.find("No such file or directory"), std::string::npos) << Why;
  EXPECT_FALSE(SaveBmpToFile(Gradient(8, 8), Dir.Path(), &Why));
  EXPECT_NE(Why.find("is a folder"), std::string::npos) << Why;
}

// The predictor the writer filters with and the fast reader unfilters with,
// over every triple of bytes, against PNG's own statement of it.
TEST(PngFilter, PaethPredictorOverEveryTriple) {
  int Wrong = 0;
  for (int A = 0; A < 256; ++A)
    for (int B = 0; B < 256; ++B)
      for (int C = 0; C < 256; ++C) {
        const int P = A + B - C, Pa = std::abs(P - A), Pb = std::abs(P - B), Pc = std::abs(P - C);
        const int Expected = Pa <= Pb && Pa <= Pc ? A : Pb <= Pc ? B : C;
        Wrong += PaethPredictor(A, B, C) != Expected;
      }
  EXPECT_EQ(Wrong, 0);
}

// The writer's row filter, over every triple of bytes: 256 bytes per pixel,
// so lane I of a row has the left neighbour A = I, and the rows run through
// every upper (B) and upper-left (C) neighbour.
TEST(PngFilter, RowFilterOverEveryTriple) {
  constexpr std::size_t Bpp = 256;
  std::uint8_t Cur[2 * Bpp], Prev[2 * Bpp], Out[2 * Bpp];
  int Wrong = 0;
  for (int B = 0; B < 256; ++B)
    for (int C = 0; C < 256; ++C) {
      for (std::size_t I = 0; I < Bpp; ++I) {
        Cur[I] = std::uint8_t(I);
        Cur[Bpp + I] = std::uint8_t(I * 7 + std::size_t(B) * 3 + std::size_t(C));
        Prev[I] = std::uint8_t(C);
        Prev[Bpp + I] = std::uint8_t(B);
      }
      PaethFilterRow(Cur, Prev, Bpp, 2 * Bpp, Out);
      for (std::size_t I = 0; I < Bpp; ++I)
        Wrong += Out[Bpp + I] != std::uint8_t(Cur[Bpp + I] - PaethPredictor(int(I), B, C));
    }
  EXPECT_EQ(Wrong, 0);
}

TEST(PngWriter, KeepsAlphaAndColour) {
  const TBitmap32 Picture = Gradient(29, 17);
  TBytes Data;
  ASSERT_TRUE(EncodePng(Picture, Data));
  EXPECT_EQ(Data[25], 6);  // colour type RGBA
  EXPECT_EQ(Data[24], 8);  // 8 bits per sample
  TBitmap32 Back;
  ASSERT_EQ(TQORStdLoader::Decode(Data, Back), lrDone);
  ASSERT_EQ(Back.Width(), 29);
  for (int Y = 0; Y < 17; ++Y)
    for (int X = 0; X < 29; ++X) ASSERT_EQ(Back.Pixel(X, Y), Picture.Pixel(X, Y)) << X << "," << Y;
}

TEST(PngWriter, OpaquePicturesAreWrittenAsColour) {
  TTempDir Dir;
  TBitmap32 Picture = Gradient(16, 9);
  Picture.ResetAlpha();
  const std::string File = Dir.File("opaque.png");
  ASSERT_TRUE(SavePngToFile(Picture, File));
  const TBytes Data = test::ReadBytes(File);
  EXPECT_EQ(Data[25], 2);  // colour type RGB
  TBitmap32 Back;
  ASSERT_EQ(TQORStdLoader::Decode(Data, Back), lrDone);
  for (int Y = 0; Y < 9; ++Y)
    for (int X = 0; X < 16; ++X) ASSERT_EQ(Back.Pixel(X, Y), Picture.Pixel(X, Y));
  TBytes Empty = {1};
  EXPECT_FALSE(EncodePng(TBitmap32(), Empty));
  EXPECT_TRUE(Empty.empty());
  EXPECT_FALSE(SavePngToFile(Picture, Dir.File("missing/x.png")));
}

// libpng's reading of PNG data as the bitmap's B, G, R, A bytes; an empty
// bitmap when it fails.
TBitmap32 LibpngRead(const TBytes &Data) {
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  TBitmap32 Back;
  if (!png_image_begin_read_from_memory(&Image, Data.data(), Data.size())) return Back;
  Image.format = PNG_FORMAT_BGRA;
  Back.SetSize(int(Image.width), int(Image.height));
  if (!png_image_finish_read(&Image, nullptr, Back.Bits(), 0, nullptr)) Back.Delete();
  return Back;
}

// libpng with every default (per-row filter search, zlib level 6): the
// encoder the fast writer is measured against.
TBytes LibpngDefaultEncode(const TBitmap32 &Picture) {
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  Image.width = png_uint_32(Picture.Width());
  Image.height = png_uint_32(Picture.Height());
  Image.format = PNG_FORMAT_BGR;
  std::vector<std::uint8_t> Bgr;
  for (int Y = 0; Y < Picture.Height(); ++Y)
    for (int X = 0; X < Picture.Width(); ++X) {
      const TColor32 P = Picture.Pixel(X, Y);
      Bgr.insert(Bgr.end(), {std::uint8_t(P), std::uint8_t(P >> 8), std::uint8_t(P >> 16)});
    }
  png_alloc_size_t Size = 0;
  png_image_write_get_memory_size(Image, Size, 0, Bgr.data(), 0, nullptr);
  TBytes Data(Size);
  if (!png_image_write_to_memory(&Image, Data.data(), &Size, 0, Bgr.data(), 0, nullptr))
    Data.clear();
  Data.resize(Size);
  return Data;
}

// Random colours and alpha: nothing for the filters to predict.
TBitmap32 Noise(int W, int H) {
  TBitmap32 Picture(W, H);
  std::uint32_t State = 12345;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      State = State * 1664525 + 1013904223;
      Picture.Pixel(X, Y) = State;
    }
  return Picture;
}

TBitmap32 Photograph(const std::string &File) {
  TBitmap32 Picture;
  EXPECT_EQ(test::ProgramRegistry().LoadFile(&Picture, nullptr, test::CorpusPath(File), {},
                                             LM_FULLVIEW),
            lrDone)
      << File;
  return Picture;
}

// Every level writes pictures that libpng and ImageMagick read back to the
// byte, alpha included, whatever the shape: one pixel, one row or column
// (no left or upper neighbour for the filter), odd sizes, photographs. The
// default level packs large pictures in two parts, on a helper thread when
// allowed: the bytes are the same either way.
TEST(PngWriter, EveryLevelReadsBackIdenticallyInLibpngAndImageMagick) {
  TTempDir Dir;
  TBitmap32 Transparent(1, 1);
  Transparent.Clear(Color32(10, 20, 30, 0));
  TBitmap32 Opaque = Gradient(37, 23);
  Opaque.ResetAlpha();
  const TBitmap32 Large = Photograph("photos/IMG-20191006-WA0002.jpg");
  TBitmap32 Translucent = Large;
  for (int Y = 0; Y < Translucent.Height(); ++Y)
    for (int X = 0; X < Translucent.Width(); ++X)
      Translucent.Pixel(X, Y) = (Translucent.Pixel(X, Y) & 0xFFFFFF) | TColor32((X + Y) & 255) << 24;
  const std::pair<const char *, TBitmap32> Pictures[] = {
      {"transparent pixel", Transparent}, {"alpha gradient", Gradient(29, 17)},
      {"opaque gradient", Opaque},        {"one row", Noise(61, 1)},
      {"one column", Noise(1, 45)},       {"photograph", Photograph("photos/chelsea.png")},
      {"alpha photograph", Photograph("png/basn6a08.png")},
      {"large photograph", Large},        {"large translucent photograph", Translucent},
  };
  for (const auto &[Name, Picture] : Pictures) {
    for (int Level : {PngLevelFastest, PngLevelDefault, 2, 6, PngLevelSmallest}) {
      SCOPED_TRACE(std::string(Name) + ", level " + std::to_string(Level));
      TBytes Data, Alone;
      ASSERT_TRUE(EncodePng(Picture, Data, nullptr, Level));
      AllowPngHelperThread(false);
      ASSERT_TRUE(EncodePng(Picture, Alone, nullptr, Level));
      AllowPngHelperThread(true);
      EXPECT_EQ(Data, Alone);
      const bool Opaque = std::all_of(Picture.Bits(), Picture.Bits() + Picture.Width() * Picture.Height(),
                                      [](TColor32 P) { return P >> 24 == 255; });
      EXPECT_EQ(Data[25], Opaque ? 2 : 6);  // colour type RGB or RGBA
      const TBitmap32 Back = LibpngRead(Data);
      ASSERT_EQ(Back.Width(), Picture.Width());
      ASSERT_EQ(Back.Height(), Picture.Height());
      EXPECT_TRUE(std::equal(Back.Bits(), Back.Bits() + std::size_t(Back.Width()) * Back.Height(),
                             Picture.Bits()));
      const std::string File = Dir.File("back.png");
      test::WriteBytes(File, Data);
      EXPECT_EQ(test::MagickRgba(File), test::RgbaBytes(Picture));
    }
  }
}

// The default level writes photographs at most 10 % larger than libpng's
// defaults; higher levels write smaller files, level 0 the largest.
TEST(PngWriter, DefaultLevelStaysNearLibpngsDefaultSize) {
  for (const char *File : {"photos/chelsea.png", "photos/building.jpg", "photos/flower2.jpg"}) {
    SCOPED_TRACE(File);
    TBitmap32 Picture = Photograph(File);
    Picture.ResetAlpha();
    const TBytes Reference = LibpngDefaultEncode(Picture);
    ASSERT_FALSE(Reference.empty());
    TBytes Stored, Default, Smallest;
    ASSERT_TRUE(EncodePng(Picture, Stored, nullptr, PngLevelFastest));
    ASSERT_TRUE(EncodePng(Picture, Default));
    ASSERT_TRUE(EncodePng(Picture, Smallest, nullptr, PngLevelSmallest));
    EXPECT_LE(Default.size(), Reference.size() * 110 / 100);
    EXPECT_LE(Smallest.size(), Default.size());
    EXPECT_GT(Stored.size(), std::size_t(Picture.Width()) * Picture.Height() * 3);
    // Levels outside 0-9 are the nearest end.
    TBytes Clamped;
    ASSERT_TRUE(EncodePng(Picture, Clamped, nullptr, 42));
    EXPECT_EQ(Clamped, Smallest);
    ASSERT_TRUE(EncodePng(Picture, Clamped, nullptr, -1));
    EXPECT_EQ(Clamped, Stored);
  }
}

}  // namespace
}  // namespace qor
