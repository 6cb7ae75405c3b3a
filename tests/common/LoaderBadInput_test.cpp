// Bad input through the program's registry (JPEG loader, then standard
// loader): files of every format cut in the header, cut in the pixel data,
// with a wrong signature or with absurd dimensions load with result 0 or 4
// and an empty bitmap. Randomly damaged files may still decode, but never
// crash and never answer success with an empty bitmap. Every fixture is
// made from a corpus file at run time.

#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LoaderTestSupport.h"
#include "QORIJL2Loader.h"
#include "QORImageLoaderFactory.h"
#include "QORStdLoader.h"
#include "U_PngWriter.h"

namespace qor {
namespace {

using test::CorpusPath;
using test::ProgramRegistry;
using test::TTempDir;
using TBytes = std::vector<std::uint8_t>;

// Low byte first; at() throws std::out_of_range for a position past the end, so a fixture too
// short fails the test instead of writing outside it. Bits above 16 are dropped by the uint8_t
// casts.
void PutLe16(TBytes &D, std::size_t At, std::uint32_t V) {
  D.at(At) = std::uint8_t(V);
  D.at(At + 1) = std::uint8_t(V >> 8);
}
// Two 16-bit halves, low half first: 0x12345678 is written as 78 56 34 12.
void PutLe32(TBytes &D, std::size_t At, std::uint32_t V) {
  PutLe16(D, At, V & 0xFFFF);
  PutLe16(D, At + 2, V >> 16);
}
// High byte first, as PNG, JPEG, SGI and PSD headers store their numbers.
void PutBe16(TBytes &D, std::size_t At, std::uint32_t V) {
  D.at(At) = std::uint8_t(V >> 8);
  D.at(At + 1) = std::uint8_t(V);
}
// High half first: 0x12345678 is written as 12 34 56 78.
void PutBe32(TBytes &D, std::size_t At, std::uint32_t V) {
  PutBe16(D, At, V >> 16);
  PutBe16(D, At + 2, V & 0xFFFF);
}

// PNG: IHDR sizes, with the chunk's CRC made right again so that the size
// itself is what the loader meets.
void PngSize(TBytes &D, std::uint32_t W, std::uint32_t H) {
  // Width sits at byte 16 and height at 20: after the 8-byte signature, the chunk's 4-byte length
  // and its 4-byte type "IHDR" starting at 12.
  PutBe32(D, 16, W);
  PutBe32(D, 20, H);
  // The CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and is stored
  // right after them at 12 + 17 = 29.
  PutBe32(D, 29, std::uint32_t(crc32(0, D.data() + 12, 17)));
}

// JPEG: the frame header's height and width.
void JpegSize(TBytes &D, std::uint32_t W, std::uint32_t H) {
  // From byte 2, past the start marker, searches for a frame marker FF C0, C1 or C2; in that
  // segment the marker and the length take 4 bytes and the precision 1, so height is at I + 5 and
  // width at I + 7. The bound I + 9 < size keeps the width's second byte, at I + 8, in the file.
  for (std::size_t I = 2; I + 9 < D.size(); ++I)
    if (D[I] == 0xFF && (D[I + 1] == 0xC0 || D[I + 1] == 0xC1 || D[I + 1] == 0xC2)) {
      PutBe16(D, I + 5, H);
      PutBe16(D, I + 7, W);
      return;
    }
  // Without a frame header the fixture is left unchanged and the failure is recorded; the test
  // goes on.
  ADD_FAILURE() << "no frame header";
}

// TIFF: the ImageWidth and ImageLength entries of the first directory.
void TiffSize(TBytes &D, std::uint32_t W, std::uint32_t H) {
  // "MM" marks a big-endian TIFF; anything else is read as little-endian.
  const bool Big = D[0] == 'M';
  // Reads N bytes at At in the file's own byte order, so the offsets and counts below are read as
  // the file stores them.
  const auto Get = [&](std::size_t At, int N) {
    std::uint32_t V = 0;
    for (int I = 0; I < N; ++I)
      V = Big ? V << 8 | D.at(At + I) : V | std::uint32_t(D.at(At + I)) << (8 * I);
    return V;
  };
  // The first directory's offset is at byte 4; it starts with a 2-byte entry count, and each entry
  // is 12 bytes.
  const std::uint32_t Dir = Get(4, 4);
  for (std::uint32_t I = 0, N = Get(Dir, 2); I < N; ++I) {
    const std::size_t E = Dir + 2 + 12 * I;
    const std::uint32_t Tag = Get(E, 2), Type = Get(E + 2, 2);
    // 0x100 is ImageWidth and 0x101 ImageLength; other entries are left alone.
    if (Tag != 0x100 && Tag != 0x101) continue;
    const std::uint32_t V = Tag == 0x100 ? W : H;
    // Type 3 (SHORT) keeps the value in the first 2 bytes of the entry's value field at E + 8, so
    // only the low 16 bits fit: 100000 becomes 34464. Other types get all 4 bytes.
    if (Type == 3)
      Big ? PutBe16(D, E + 8, V & 0xFFFF) : PutLe16(D, E + 8, V & 0xFFFF);
    else
      Big ? PutBe32(D, E + 8, V) : PutLe32(D, E + 8, V);
  }
}

// Swaps a PNM header for Header and keeps the pixel bytes that followed the original one.
TBytes PnmWithHeader(const TBytes &Source, const std::string &Header) {
  // Skips the magic and three numbers of the original header.
  std::size_t Pos = 2;
  // Steps over the three header numbers (width, height, maximum value), each after any non-digits
  // such as whitespace.
  for (int Number = 0; Number < 3; ++Number) {
    while (Pos < Source.size() && !std::isdigit(Source[Pos])) ++Pos;
    while (Pos < Source.size() && std::isdigit(Source[Pos])) ++Pos;
  }
  TBytes D(Header.begin(), Header.end());
  // Pos + 1 also skips the single whitespace byte that ends the original header, since Header
  // brings its own.
  D.insert(D.end(), Source.begin() + std::ptrdiff_t(Pos + 1), Source.end());
  return D;
}

// A one-image ICO: a 6-byte header with type 1 and count 1, then one 16-byte entry with width and
// height bytes, 1 plane and 32 bits per pixel. The image's size goes at 14 and its offset, 22 (6 +
// 16), at 18, and the image follows right there.
TBytes IconWithEntry(const TBytes &Image, int W, int H) {
  TBytes Ico = {0, 0, 1, 0, 1, 0, std::uint8_t(W), std::uint8_t(H), 0, 0, 1, 0, 32, 0};
  Ico.resize(22);
  PutLe32(Ico, 14, std::uint32_t(Image.size()));
  PutLe32(Ico, 18, 22);
  Ico.insert(Ico.end(), Image.begin(), Image.end());
  return Ico;
}

// An 8x8 picture filled with one half-transparent colour; EXPECT rather than ASSERT because the
// helper returns a value.
TBytes SmallPng() {
  TBitmap32 Picture(8, 8);
  Picture.Clear(Color32(10, 20, 30, 128));
  TBytes Png;
  EXPECT_TRUE(EncodePng(Picture, Png));
  return Png;
}

// 12 by 10 makes 120 pixels, matching the one frame of 120 bytes.
TBytes SmallGif() { return test::MakeGif(12, 10, {TBytes(120, 1)}, -1); }

// One format under test: how to make the intact file, the name to save it under, a byte whose
// spoiling must make the file unreadable, and how to write impossible dimensions into it.
struct TSource {
  const char *Name;
  std::function<TBytes()> Make;  // the intact file
  const char *Extension;        // a name the program's loaders take
  std::size_t MagicAt;          // a signature (or type) byte to spoil
  std::function<void(TBytes &)> Absurd;
};

TBytes Corpus(const char *File) { return test::ReadBytes(CorpusPath(File)); }

// Built once on the first call; each Make reads its corpus file or builds its file when a test
// runs.
const std::vector<TSource> &Sources() {
  static const std::vector<TSource> List = {
      {"png", [] { return Corpus("png/basn6a08.png"); }, ".png", 1,
       [](TBytes &D) { PngSize(D, 100000, 100000); }},
      {"png-interlaced", [] { return Corpus("png/ibasn3p08.png"); }, ".png", 2,
       [](TBytes &D) { PngSize(D, 0x7FFFFFFF, 3); }},
      {"png-photo", [] { return Corpus("photos/chelsea.png"); }, ".png", 3,
       [](TBytes &D) { PngSize(D, 45100, 30000); }},
      {"bmp", [] { return Corpus("bmp/rgb24.bmp"); }, ".bmp", 0,
       [](TBytes &D) {
         // BMP width at 18 and height at 22: the 14-byte file header, then the info header's
         // 4-byte size.
         PutLe32(D, 18, 100000);
         PutLe32(D, 22, 100000);
       }},
      {"bmp-rle", [] { return Corpus("bmp/pal8rle.bmp"); }, ".bmp", 1,
       [](TBytes &D) {
         PutLe32(D, 18, 60000);
         // 0x80000001 is negative as a signed 32-bit height, with a magnitude near 2^31.
         PutLe32(D, 22, 0x80000001);
       }},
      {"jpeg", [] { return Corpus("photos/building.jpg"); }, ".jpg", 1,
       [](TBytes &D) { JpegSize(D, 65500, 65500); }},
      {"jpeg-progressive", [] { return Corpus("photos/IMG-20191006-WA0002.jpg"); }, ".jpeg", 1,
       [](TBytes &D) { JpegSize(D, 65500, 40000); }},
      {"targa", [] { return Corpus("other-formats/200x32_rgb_bl_raw.tga"); }, ".pic", 2,
       [](TBytes &D) {
         // TGA width at 12 and height at 14, low byte first.
         PutLe16(D, 12, 65535);
         PutLe16(D, 14, 65535);
       }},
      {"targa-rle", [] { return Corpus("other-formats/200x32_rgba_tl_rle.tga"); }, ".pic", 2,
       [](TBytes &D) {
         PutLe16(D, 12, 65535);
         PutLe16(D, 14, 65535);
       }},
      {"targa-grey-alpha", [] { return Corpus("other-formats/200x32_la_bl_raw.tga"); }, ".pic", 2,
       [](TBytes &D) { PutLe16(D, 14, 40000); }},
      {"tiff", [] { return Corpus("tiff/rgb-3c-8b.tiff"); }, ".tif", 2,
       [](TBytes &D) { TiffSize(D, 100000, 100000); }},
      {"tiff-lzw", [] { return Corpus("tiff/quad-lzw-compat.tiff"); }, ".tif", 0,
       [](TBytes &D) { TiffSize(D, 30000, 30000); }},
      {"eps", [] { return test::MakeEps(Corpus("tiff/rgb-3c-8b.tiff")); }, ".eps", 0,
       [](TBytes &D) {
         // The sizes are spoiled in the TIFF before test::MakeEps wraps it, so the impossible
         // dimensions sit inside the EPS.
         TBytes Tiff = Corpus("tiff/rgb-3c-8b.tiff");
         TiffSize(Tiff, 100000, 100000);
         D = test::MakeEps(Tiff);
       }},
      {"pcx", [] { return Corpus("other-formats/odd_stride.pcx"); }, ".pic", 0,
       [](TBytes &D) {
         // PCX window end X at 8 and Y at 10, and bytes per line at 66, all set to the 16-bit
         // maximum.
         PutLe16(D, 8, 65535);
         PutLe16(D, 10, 65535);
         PutLe16(D, 66, 65535);
       }},
      {"sgi", [] { return Corpus("other-formats/transparent.sgi"); }, ".sgi", 0,
       [](TBytes &D) {
         // SGI width at 6 and height at 8, high byte first.
         PutBe16(D, 6, 65535);
         PutBe16(D, 8, 65535);
       }},
      {"sgi-rle", [] { return Corpus("other-formats/hopper.sgi"); }, ".sgi", 1,
       [](TBytes &D) {
         PutBe16(D, 6, 65535);
         PutBe16(D, 8, 65535);
       }},
      {"psd", [] { return Corpus("other-formats/hopper.psd"); }, ".psd", 0,
       [](TBytes &D) {
         // PSD rows at 14 and columns at 18, after signature, version, reserved bytes and channel
         // count.
         PutBe32(D, 14, 100000);
         PutBe32(D, 18, 100000);
       }},
      {"pnm", [] { return Corpus("other-formats/hopper.ppm"); }, ".pic", 1,
       [](TBytes &D) { D = PnmWithHeader(D, "P6\n100000 100000\n255\n"); }},
      {"pnm-plain", [] { return Corpus("other-formats/hopper_8bit_plain.ppm"); }, ".pic", 1,
       [](TBytes &D) { D = PnmWithHeader(D, "P3\n100000 100000\n255\n"); }},
      {"gif", SmallGif, ".gif", 3,
       [](TBytes &D) {
         // The GIF's screen width and height at 6 and 8.
         PutLe16(D, 6, 65535);
         PutLe16(D, 8, 65535);
         PutLe16(D, 38, 65535);  // the frame's width and height
         PutLe16(D, 40, 65535);
       }},
      {"icon", [] { return IconWithEntry(SmallPng(), 8, 8); }, ".ico", 2,
       [](TBytes &D) {
         // The PNG inside gets sizes of 100000 while the entry says 0 by 0, which ICO reads as
         // 256.
         TBytes Png = SmallPng();
         PngSize(Png, 100000, 100000);
         D = IconWithEntry(Png, 0, 0);
       }},
  };
  return List;
}

// GoogleTest calls this to print a parameter, so failures show the source's name instead of its
// raw bytes.
void PrintTo(const TSource &Source, std::ostream *Out) { *Out << Source.Name; }

class LoaderBadInput : public ::testing::TestWithParam<TSource> {
 protected:
  // Loads Data under the source's extension in preview and whole view and
  // answers the results (bitmaps checked on the way).
  void ExpectRefused(const TBytes &Data, const std::string &What) {
    SCOPED_TRACE(What);
    const std::string File = FDir.File(std::string("bad") + GetParam().Extension);
    test::WriteBytes(File, Data);
    for (TLoadMode Mode : {LM_PREVIEW, LM_FULLVIEW}) {
      // The bitmap starts 40x30, not empty, so the check below proves the loader empties it on
      // failure rather than leaving it untouched.
      TBitmap32 Bitmap(40, 30);
      TQORMetaData Meta;
      const TLoadResult R =
          ProgramRegistry().LoadFile(&Bitmap, &Meta, File, TMetaDataType::FromByte(127), Mode);
      EXPECT_TRUE(R == lrFailed || R == lrNotHandled) << int(R);
      EXPECT_TRUE(Bitmap.Empty());
    }
  }

  TTempDir FDir;
};

// The intact file must load, so the refusals in the other tests come from the damage and not from
// an unreadable fixture.
TEST_P(LoaderBadInput, IntactFileLoads) {
  const std::string File = FDir.File(std::string("good") + GetParam().Extension);
  test::WriteBytes(File, GetParam().Make());
  TBitmap32 Bitmap;
  EXPECT_EQ(ProgramRegistry().LoadFile(&Bitmap, nullptr, File, {}, LM_PREVIEW), lrDone);
}

TEST_P(LoaderBadInput, CutInTheHeader) {
  const TBytes Data = GetParam().Make();
  // The sizes fall inside the header; std::min keeps a cut within a file shorter than the size.
  for (std::size_t Size : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(7),
                           std::size_t(13), std::size_t(17), std::size_t(40)})
    ExpectRefused(TBytes(Data.begin(), Data.begin() + std::ptrdiff_t(std::min(Size, Data.size()))),
                  "cut at " + std::to_string(Size));
}

TEST_P(LoaderBadInput, CutInThePixelData) {
  const TBytes Data = GetParam().Make();
  // For a 1000-byte file the cuts are at 500, 800 and 960 bytes.
  for (std::size_t Size : {Data.size() / 2, Data.size() * 4 / 5, Data.size() - 40})
    ExpectRefused(TBytes(Data.begin(), Data.begin() + std::ptrdiff_t(Size)),
                  "cut at " + std::to_string(Size) + " of " + std::to_string(Data.size()));
}

TEST_P(LoaderBadInput, WrongSignature) {
  TBytes Data = GetParam().Make();
  // XOR with the nonzero 0x5A always changes the byte.
  Data.at(GetParam().MagicAt) ^= 0x5A;
  ExpectRefused(Data, "spoiled byte " + std::to_string(GetParam().MagicAt));
}

TEST_P(LoaderBadInput, AbsurdDimensions) {
  TBytes Data = GetParam().Make();
  GetParam().Absurd(Data);
  ExpectRefused(Data, "absurd size");
}

// Bytes overwritten at random places: any answer but a crash, and success
// only with a picture.
TEST_P(LoaderBadInput, RandomDamage) {
  const TBytes Intact = GetParam().Make();
  ASSERT_FALSE(Intact.empty());
  // A fixed seed makes every run damage the same places the same way.
  std::mt19937 Random(12345);
  const std::string File = FDir.File(std::string("damaged") + GetParam().Extension);
  for (int Round = 0; Round < 25; ++Round) {
    TBytes Data = Intact;
    // 1 to 8 bytes per round, repeating: round 0 hits 1, round 7 hits 8, round 8 hits 1 again.
    const int Hits = 1 + Round % 8;
    for (int I = 0; I < Hits; ++I)
      Data[std::uniform_int_distribution<std::size_t>(0, Data.size() - 1)(Random)] =
          std::uint8_t(Random());
    test::WriteBytes(File, Data);
    TBitmap32 Bitmap(3, 3);
    const TLoadResult R = ProgramRegistry().LoadFile(&Bitmap, nullptr, File, {}, LM_PREVIEW);
    ASSERT_TRUE(R == lrDone || R == lrFailed || R == lrNotHandled) << int(R);
    // lrDone must come with a picture, and any other answer with an empty bitmap.
    ASSERT_EQ(R == lrDone, !Bitmap.Empty()) << Round;
  }
}

// Test names take only letters, digits and underscores, so "png-interlaced" becomes
// "png_interlaced".
INSTANTIATE_TEST_SUITE_P(Formats, LoaderBadInput, ::testing::ValuesIn(Sources()),
                         [](const ::testing::TestParamInfo<TSource> &Info) {
                           std::string Name = Info.param.Name;
                           for (char &C : Name)
                             if (C == '-') C = '_';
                           return Name;
                         });

// The same 3000 random bytes (seed 7) saved under every extension; none may load, and each bitmap
// must end up empty.
TEST(LoaderBadInputMisc, GarbageUnderEveryName) {
  TTempDir Dir;
  std::mt19937 Random(7);
  TBytes Garbage(3000);
  for (auto &B : Garbage) B = std::uint8_t(Random());
  for (const char *Ext : {".jpg", ".png", ".bmp", ".tif", ".gif", ".ico", ".psd", ".sgi", ".eps",
                          ".pic", ".cut", ".rpf"}) {
    const std::string File = Dir.File(std::string("noise") + Ext);
    test::WriteBytes(File, Garbage);
    TBitmap32 Bitmap(5, 5);
    const TLoadResult R = ProgramRegistry().LoadFile(&Bitmap, nullptr, File, {}, LM_PREVIEW);
    EXPECT_TRUE(R == lrFailed || R == lrNotHandled) << Ext;
    EXPECT_TRUE(Bitmap.Empty()) << Ext;
  }
}

// A named pipe is no picture file: opening one for reading would wait for
// a writer for ever. The registry counts only regular files (and links to
// them) as existing, and each loader refuses anything else before opening.
TEST(LoaderBadInputMisc, PipesAreNotPictureFiles) {
  TTempDir Dir;
  for (const char *Name : {"pipe.png", "pipe.jpg"}) {
    const std::string File = Dir.File(Name);
    // The pipe has mode 0600 and must be created for the test to mean anything.
    ASSERT_EQ(mkfifo(File.c_str(), 0600), 0);
    EXPECT_FALSE(ProgramRegistry().CanLoadFile(File)) << Name;
    TBitmap32 Bitmap(5, 5);
    TQORMetaData Meta;
    EXPECT_EQ(ProgramRegistry().LoadFile(&Bitmap, &Meta, File, TMetaDataType::FromByte(127),
                                         LM_PREVIEW),
              lrFileNotFound)
        << Name;
    // Each loader is called directly as well, past the registry's check, so its own refusal is
    // tested.
    EXPECT_FALSE(TQORStdLoader().LoadImage(&Bitmap, File, LM_PREVIEW) == lrDone) << Name;
    EXPECT_FALSE(TQORIJL2Loader().LoadImage(&Bitmap, File, LM_PREVIEW) == lrDone) << Name;
    // Metadata reading must refuse the pipe too.
    TMetaDataType Kinds = mtImage | mtOrientation;
    EXPECT_NE(TQORIJL2Loader().ReadMetaData(&Meta, File, Kinds), lrDone) << Name;
  }
}

}  // namespace
}  // namespace qor
