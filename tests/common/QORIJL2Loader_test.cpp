// The JPEG loader on our libjpeg-turbo binding: the corpus against
// EXPECTED.tsv (libjpeg-turbo decodes, so pixels match exactly), preview
// scale thresholds on generated photographs of the critical sizes, colour
// models, thumbnails, the EXIF reader and the metadata read.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "LoaderTestSupport.h"
#include "QORIJL2Loader.h"
#include "QORImageLoaderFactory.h"
#include "QORStdLoader.h"
#include "U_JpegWriter.h"
#include "ijl2/ijl2.h"

namespace qor {
namespace {

using test::CorpusPath;
using test::ProgramRegistry;
using test::Field;
using test::TTempDir;

// Writes a JPEG with libjpeg-turbo from rows supplied one at a time, so
// that pictures of a hundred million pixels need no picture in memory.
struct TJpegRecipe {
  int Width = 8;
  int Height = 8;
  int Components = 3;
  J_COLOR_SPACE Input = JCS_RGB;
  J_COLOR_SPACE Stored = JCS_YCbCr;
  bool AdobeMarker = true;
  int Quality = 90;
  std::function<void(int Y, std::uint8_t *Row)> Row;
};

void WriteJpeg(const TJpegRecipe &Recipe, const std::string &FileName) {
  std::FILE *File = std::fopen(FileName.c_str(), "wb");
  ASSERT_NE(File, nullptr);
  jpeg_compress_struct Info;
  jpeg_error_mgr Err;
  Info.err = jpeg_std_error(&Err);
  jpeg_create_compress(&Info);
  jpeg_stdio_dest(&Info, File);
  Info.image_width = JDIMENSION(Recipe.Width);
  Info.image_height = JDIMENSION(Recipe.Height);
  Info.input_components = Recipe.Components;
  Info.in_color_space = Recipe.Input;
  jpeg_set_defaults(&Info);
  jpeg_set_colorspace(&Info, Recipe.Stored);
  Info.write_Adobe_marker = Recipe.AdobeMarker;
  jpeg_set_quality(&Info, Recipe.Quality, TRUE);
  jpeg_start_compress(&Info, TRUE);
  std::vector<std::uint8_t> Row(std::size_t(Recipe.Width) * Recipe.Components);
  for (int Y = 0; Y < Recipe.Height; ++Y) {
    Recipe.Row(Y, Row.data());
    JSAMPROW P = Row.data();
    jpeg_write_scanlines(&Info, &P, 1);
  }
  jpeg_finish_compress(&Info);
  jpeg_destroy_compress(&Info);
  std::fclose(File);
}

std::function<void(int, std::uint8_t *)> Flat(std::vector<std::uint8_t> Pixel, int Width) {
  return [Pixel, Width](int, std::uint8_t *Row) {
    for (int X = 0; X < Width; ++X)
      for (std::size_t C = 0; C < Pixel.size(); ++C) Row[X * Pixel.size() + C] = Pixel[C];
  };
}

bool Near(TColor32 Pixel, int R, int G, int B, int Tolerance) {
  const auto Channel = [&](int Shift, int Want) {
    return std::abs(int((Pixel >> Shift) & 0xFF) - Want) <= Tolerance;
  };
  return Channel(16, R) && Channel(8, G) && Channel(0, B) && (Pixel >> 24) == 255;
}

TEST(JpegLoader, TakesJpgAndJpegInAnyCase) {
  TQORIJL2Loader Loader;
  for (const char *Name : {"a.jpg", "A.JPG", "b.jpeg", "c.JpEg", "/x.y/z.jpg"})
    EXPECT_TRUE(Loader.CanLoad(Name)) << Name;
  for (const char *Name : {"a.jpe", "a.jfif", "a.png", "jpg", "a.jpg/b", "a.jpgx", "a.jpg "})
    EXPECT_FALSE(Loader.CanLoad(Name)) << Name;
}

// Every JPEG of the corpus, whole and as a preview: size, pixels, mtImage.
TEST(JpegLoader, CorpusMatchesExpected) {
  int Files = 0;
  for (const test::TExpectedRow &Row : test::ExpectedRows()) {
    if (Field(Row, "format") != "JPEG") continue;
    ++Files;
    const std::string File = Field(Row, "file");
    SCOPED_TRACE(File);
    const int W = std::stoi(Field(Row, "width")), H = std::stoi(Field(Row, "height"));
    TBitmap32 Bitmap(50, 50);
    TQORMetaData Meta;
    ASSERT_EQ(ProgramRegistry().LoadFile(&Bitmap, &Meta, CorpusPath(File),
                                         mtAllButOrientation, LM_FULLVIEW),
              lrDone);
    EXPECT_EQ(Bitmap.Width(), W);
    EXPECT_EQ(Bitmap.Height(), H);
    EXPECT_EQ(test::HeaderSize(CorpusPath(File)), std::make_pair(W, H));
    EXPECT_EQ(test::RgbaSha256(Bitmap), Field(Row, "rgba8_sha256"));
    EXPECT_TRUE(Meta.MetaDataType.Contains(mtImage));
    EXPECT_EQ(Meta.ImageData.Width, W);
    EXPECT_EQ(Meta.ImageData.Height, H);

    // Previews above 4 x 1920 x 1200 pixels come at 1/2 (the corpus holds
    // none above 16 times the area). Where the halves are whole numbers the
    // pixels are libjpeg-turbo's own 1/2 scaled decode.
    ASSERT_EQ(ProgramRegistry().LoadFile(&Bitmap, nullptr, CorpusPath(File), {}, LM_PREVIEW),
              lrDone);
    const bool Halved = std::int64_t(W) * H > 4 * 1920 * 1200;
    EXPECT_EQ(Bitmap.Width(), Halved ? W / 2 : W);
    EXPECT_EQ(Bitmap.Height(), Halved ? H / 2 : H);
    if (Halved && W % 2 == 0 && H % 2 == 0) {
      EXPECT_EQ(test::RgbaSha256(Bitmap),
                test::SplitHashes(Field(Row, "jpeg_scaled_rgba8_sha256_djpeg")).at(0));
    }
  }
  EXPECT_GE(Files, 30);
}

// The orientation tag through the loader's own reader: where the reader's
// layout is met its value is the one exiftool reports; elsewhere the kind
// stays unread.
TEST(JpegLoader, CorpusOrientation) {
  struct TCase {
    const char *File;
    bool Read;        // mtOrientation counted as read
    int Orientation;  // stored value
  };
  const TCase Cases[] = {
      {"jpeg-exif/Pentax.jpg", true, 8},
      {"jpeg-exif/exiv2-nikon-d70.jpg", true, 6},
      {"jpeg-xmp-iptc/ExifTool.jpg", true, 1},  // APP1 before APP0
      {"photos/issue70.jpg", true, 1},
      {"photos/IMG_20200827_231612.jpg", true, 1},
      // Directory 0 stores the tag as a signed 32-bit number (type 9),
      // whose text is empty; the later directory's copy does not count.
      {"jpeg-exif/bug725582-testrotate.jpg", true, 0},
      // No EXIF directory pointer in directory 0.
      {"jpeg-exif/orientation_6.jpg", false, 0},
      {"jpeg-xmp-iptc/IMG-20191006-WA0002_tagged.jpg", false, 0},
      // Directory 0 is the last directory.
      {"sidecar/FurnaceCreekInn.jpg", false, 0},
      // First segment is neither APP0 nor APP1, or APP0 is not followed by APP1.
      {"jpeg-xmp-iptc/iptc.jpg", false, 0},
      {"photos/building.jpg", false, 0},
  };
  TQORIJL2Loader Loader;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.File);
    const test::TExpectedRow *Row = test::ExpectedRow(C.File);
    ASSERT_NE(Row, nullptr);
    if (C.Orientation != 0) {
      EXPECT_EQ(std::to_string(C.Orientation), Field(*Row, "orientation_0x112"));
    }
    TQORMetaData Meta;
    TMetaDataType Kinds = TMetaDataType(mtOrientation);
    EXPECT_EQ(Loader.LoadMetaData(Meta, CorpusPath(C.File), Kinds), lrFailed);
    EXPECT_EQ(!Kinds.Contains(mtOrientation), C.Read);
    EXPECT_EQ(Meta.ExifData.Orientation, C.Orientation);
  }
}

// Generated photographs at the sizes where the preview scale changes. The
// area is compared with 4, 16 and 64 times 1920 x 1200 pixels (strictly
// above), and the scaled size drops the remainder.
class JpegPreviewScale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    for (const auto &[W, H] : Sizes) {
      TJpegRecipe Recipe;
      Recipe.Width = W;
      Recipe.Height = H;
      Recipe.Row = Flat({200, 120, 40}, W);
      WriteJpeg(Recipe, Name(W, H));
    }
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  static std::string Name(int W, int H) {
    return Dir->File(std::to_string(W) + "x" + std::to_string(H) + ".jpg");
  }
  static inline TTempDir *Dir = nullptr;
  static inline const std::pair<int, int> Sizes[] = {
      {4000, 3000}, {4001, 3001}, {3000, 3072}, {12000, 9000}, {13000, 12000}};
};

TEST_F(JpegPreviewScale, DeliveredSizes) {
  struct TCase {
    int W, H, OutW, OutH;
  };
  const TCase Cases[] = {
      {4000, 3000, 2000, 1500},    // 12,000,000 > 4 A: 1/2
      {4001, 3001, 2000, 1500},    // odd sizes truncated
      {3000, 3072, 3000, 3072},    // exactly 4 A: whole
      {12000, 9000, 3000, 2250},   // 108,000,000 > 16 A: 1/4
      {13000, 12000, 1625, 1500},  // 156,000,000 > 64 A: 1/8
  };
  TQORIJL2Loader Loader;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(std::to_string(C.W) + "x" + std::to_string(C.H));
    for (TLoadMode Mode : {LM_PREVIEW, LM_EXCLUSIVE_PREVIEW}) {
      TBitmap32 Bitmap;
      ASSERT_EQ(Loader.LoadImage(&Bitmap, Name(C.W, C.H), Mode), lrDone);
      EXPECT_EQ(Bitmap.Width(), C.OutW);
      EXPECT_EQ(Bitmap.Height(), C.OutH);
      EXPECT_TRUE(Near(Bitmap.Pixel(C.OutW - 1, C.OutH - 1), 200, 120, 40, 3));
    }
    TQORMetaData Meta;
    TMetaDataType Kinds = TMetaDataType(mtImage);
    EXPECT_EQ(Loader.LoadMetaData(Meta, Name(C.W, C.H), Kinds), lrPartial);
    EXPECT_EQ(Meta.ImageData.Width, C.W);
    EXPECT_EQ(Meta.ImageData.Height, C.H);
  }
  TBitmap32 Whole;
  ASSERT_EQ(Loader.LoadImage(&Whole, Name(4001, 3001), LM_FULLVIEW), lrDone);
  EXPECT_EQ(Whole.Width(), 4001);
  EXPECT_EQ(Whole.Height(), 3001);
}

// Ink pictures: Adobe applications store CMYK inverted and say so in their
// APP14 segment; YCCK is the same inks colour-transformed. Without the
// segment the inks are stored plainly.
TEST(JpegLoader, ColourModels) {
  TTempDir Dir;
  struct TCase {
    const char *Name;
    int Components;
    J_COLOR_SPACE Input, Stored;
    bool Adobe;
    std::vector<std::uint8_t> Sample;
    int R, G, B;
  };
  const TCase Cases[] = {
      {"grey", 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, {90}, 90, 90, 90},
      {"rgb-stored", 3, JCS_RGB, JCS_RGB, true, {10, 200, 90}, 10, 200, 90},
      // Inverted inks: a channel is C * K / 255.
      {"cmyk-adobe", 4, JCS_CMYK, JCS_CMYK, true, {200, 100, 50, 255}, 200, 100, 50},
      {"cmyk-adobe-k", 4, JCS_CMYK, JCS_CMYK, true, {200, 100, 50, 128}, 100, 50, 25},
      {"ycck-adobe", 4, JCS_CMYK, JCS_YCCK, true, {200, 100, 50, 255}, 200, 100, 50},
      // Plain inks: (255 - C) * (255 - K) / 255.
      {"cmyk-plain", 4, JCS_CMYK, JCS_CMYK, false, {55, 155, 205, 0}, 200, 100, 50},
  };
  TQORIJL2Loader Loader;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TJpegRecipe Recipe;
    Recipe.Width = 24;
    Recipe.Height = 16;
    Recipe.Components = C.Components;
    Recipe.Input = C.Input;
    Recipe.Stored = C.Stored;
    Recipe.AdobeMarker = C.Adobe;
    Recipe.Quality = 100;
    Recipe.Row = Flat(C.Sample, Recipe.Width);
    const std::string File = Dir.File(std::string(C.Name) + ".jpg");
    WriteJpeg(Recipe, File);
    for (TLoadMode Mode : {LM_FULLVIEW, LM_PREVIEW}) {
      TBitmap32 Bitmap;
      ASSERT_EQ(Loader.LoadImage(&Bitmap, File, Mode), lrDone);
      ASSERT_EQ(Bitmap.Width(), 24);
      EXPECT_TRUE(Near(Bitmap.Pixel(5, 7), C.R, C.G, C.B, 2)) << std::hex << Bitmap.Pixel(5, 7);
    }
  }
}

// Other component counts: a preview of a two-component file delivers the
// raw components, packed, as the record asks ("other" colour); the whole
// view cannot convert them and fails.
TEST(JpegLoader, UnusualComponentCounts) {
  TTempDir Dir;
  TQORIJL2Loader Loader;
  for (int Components : {2}) {
    TJpegRecipe Recipe;
    Recipe.Width = 16;
    Recipe.Height = 8;
    Recipe.Components = Components;
    Recipe.Input = JCS_UNKNOWN;
    Recipe.Stored = JCS_UNKNOWN;
    Recipe.Quality = 100;
    Recipe.Row = Flat(std::vector<std::uint8_t>(std::size_t(Components), 77), Recipe.Width);
    const std::string File = Dir.File(std::to_string(Components) + "c.jpg");
    WriteJpeg(Recipe, File);
    TBitmap32 Bitmap;
    EXPECT_EQ(Loader.LoadImage(&Bitmap, File, LM_FULLVIEW), lrFailed);
    ASSERT_EQ(Loader.LoadImage(&Bitmap, File, LM_PREVIEW), lrDone);
    const auto *Bytes = reinterpret_cast<const std::uint8_t *>(Bitmap.Bits());
    for (int I = 0; I < 16 * 8 * 2; ++I) ASSERT_NEAR(Bytes[I], 77, 1) << I;
    for (int I = 16 * 8 * 2; I < 16 * 8 * 4; ++I) ASSERT_EQ(Bytes[I], 0) << I;
  }
}

// --- EXIF segments built byte by byte ---------------------------------------

class TTiffBuilder {
 public:
  explicit TTiffBuilder(bool Big) : FBig(Big) {}
  void U8(std::uint8_t V) { FBytes.push_back(V); }
  void U16(std::uint32_t V) {
    if (FBig) {
      U8(std::uint8_t(V >> 8));
      U8(std::uint8_t(V));
    } else {
      U8(std::uint8_t(V));
      U8(std::uint8_t(V >> 8));
    }
  }
  void U32(std::uint32_t V) {
    if (FBig) {
      U16(V >> 16);
      U16(V & 0xFFFF);
    } else {
      U16(V & 0xFFFF);
      U16(V >> 16);
    }
  }
  void Entry(std::uint16_t Tag, std::uint16_t Type, std::uint32_t Count, std::uint32_t Value) {
    U16(Tag);
    U16(Type);
    U32(Count);
    if (Type == 3 && Count <= 2) {
      U16(Value);
      U16(0);
    } else {
      U32(Value);
    }
  }
  std::size_t Size() const { return FBytes.size(); }
  std::vector<std::uint8_t> &Bytes() { return FBytes; }

 private:
  bool FBig;
  std::vector<std::uint8_t> FBytes;
};

struct TExifLayout {
  bool Big = true;
  int Orientation = 6;
  std::uint16_t OrientationType = 3;
  std::uint32_t OrientationCount = 1;
  bool ExifPointer = true;
  bool NextDirectory = true;
  std::uint32_t TextCount = 6;  // count of the 0x10f text ("Canon" + 0)
  std::vector<std::uint8_t> Thumbnail;
};

// TIFF structure: header, directory 0 (make, orientation, EXIF pointer),
// EXIF directory, directory 1 (compression, a second orientation 3 and the
// thumbnail's offset and length), then the make text and the thumbnail.
std::vector<std::uint8_t> ExifPayload(const TExifLayout &S) {
  TTiffBuilder T(S.Big);
  const std::uint32_t N0 = S.ExifPointer ? 3 : 2;
  const std::uint32_t Dir0 = 8, ExifDir = Dir0 + 2 + 12 * N0 + 4;
  const std::uint32_t N1 = S.Thumbnail.empty() ? 2 : 4;
  const std::uint32_t Dir1 = ExifDir + 2 + 2 * 12 + 4;
  const std::uint32_t Text = Dir1 + 2 + 12 * N1 + 4;
  const std::uint32_t Thumb = Text + 6;
  T.U8(S.Big ? 'M' : 'I');
  T.U8(S.Big ? 'M' : 'I');
  T.U16(42);
  T.U32(Dir0);
  T.U16(N0);
  T.Entry(0x10f, 2, S.TextCount, Text);
  T.Entry(0x112, S.OrientationType, S.OrientationCount, std::uint32_t(S.Orientation));
  if (S.ExifPointer) T.Entry(0x8769, 4, 1, ExifDir);
  T.U32(S.NextDirectory ? Dir1 : 0);
  T.U16(2);
  T.Entry(0x9000, 7, 4, 0x30323330);
  T.Entry(0xa002, 4, 1, 640);
  T.U32(0);
  T.U16(N1);
  T.Entry(0x103, 3, 1, 6);
  T.Entry(0x112, 3, 1, 3);
  if (!S.Thumbnail.empty()) {
    T.Entry(0x201, 4, 1, Thumb);
    T.Entry(0x202, 4, 1, std::uint32_t(S.Thumbnail.size()));
  }
  T.U32(0);
  for (char C : std::string("Canon", 6)) T.U8(std::uint8_t(C));
  for (std::uint8_t B : S.Thumbnail) T.U8(B);
  return T.Bytes();
}

std::vector<std::uint8_t> Segment(std::uint8_t Marker, const std::vector<std::uint8_t> &Payload) {
  std::vector<std::uint8_t> S(Payload.size() + 4);
  S[0] = 0xFF;
  S[1] = Marker;
  S[2] = std::uint8_t((Payload.size() + 2) >> 8);
  S[3] = std::uint8_t(Payload.size() + 2);
  std::copy(Payload.begin(), Payload.end(), S.begin() + 4);
  return S;
}

std::vector<std::uint8_t> EncodedPicture(int W, int H, TColor32 Color) {
  TBitmap32 Picture(W, H);
  Picture.Clear(Color);
  std::vector<std::uint8_t> Data;
  EXPECT_TRUE(EncodeJpeg(Picture, Data));
  return Data;
}

enum class TLead { App1, App0ThenApp1, App13ThenApp1 };

// A decodable JPEG whose segments start as Lead says.
std::vector<std::uint8_t> ExifJpeg(const TExifLayout &Recipe, TLead Lead) {
  const std::vector<std::uint8_t> Body = EncodedPicture(32, 24, Color32(0, 0, 255));
  // Our writer puts a 16-byte JFIF APP0 segment right after SOI.
  EXPECT_EQ(Body[3], 0xE0);
  EXPECT_EQ(Body[5], 16);
  const std::vector<std::uint8_t> App0(Body.begin() + 2, Body.begin() + 20);
  std::vector<std::uint8_t> Payload = {'E', 'x', 'i', 'f', 0, 0};
  const std::vector<std::uint8_t> Tiff = ExifPayload(Recipe);
  Payload.insert(Payload.end(), Tiff.begin(), Tiff.end());
  std::vector<std::uint8_t> File = {0xFF, 0xD8};
  if (Lead == TLead::App0ThenApp1) File.insert(File.end(), App0.begin(), App0.end());
  if (Lead == TLead::App13ThenApp1) {
    const auto S = Segment(0xED, {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', 0});
    File.insert(File.end(), S.begin(), S.end());
  }
  const auto App1 = Segment(0xE1, Payload);
  File.insert(File.end(), App1.begin(), App1.end());
  File.insert(File.end(), Body.begin() + 20, Body.end());
  return File;
}

std::vector<std::string> Lines(const std::vector<std::uint8_t> &File, bool &Ok) {
  std::istringstream In(std::string(File.begin(), File.end()));
  std::vector<std::string> L;
  Ok = ReadExifLines(In, L);
  return L;
}

TEST(JpegExifReader, DirectoriesAndValueTexts) {
  for (bool Big : {true, false})
    for (TLead Lead : {TLead::App1, TLead::App0ThenApp1}) {
      SCOPED_TRACE(std::string(Big ? "MM" : "II") + (Lead == TLead::App1 ? " APP1" : " APP0"));
      TExifLayout Recipe;
      Recipe.Big = Big;
      bool Ok;
      const std::vector<std::string> L = Lines(ExifJpeg(Recipe, Lead), Ok);
      EXPECT_TRUE(Ok);
      const std::vector<std::string> Expected = {"$10f=Canon", "$112=6", "$9000=",
                                                 "$a002=640", "$103=6", "$112=3"};
      EXPECT_EQ(L, Expected);
    }
}

TEST(JpegExifReader, LayoutsTheReaderRefuses) {
  bool Ok;
  TExifLayout Recipe;
  Lines(ExifJpeg(Recipe, TLead::App13ThenApp1), Ok);
  EXPECT_FALSE(Ok);

  Recipe.ExifPointer = false;
  std::vector<std::string> L = Lines(ExifJpeg(Recipe, TLead::App1), Ok);
  EXPECT_FALSE(Ok);
  EXPECT_EQ(L, (std::vector<std::string>{"$10f=Canon", "$112=6"}));  // directory 0 kept

  Recipe.ExifPointer = true;
  Recipe.NextDirectory = false;
  Lines(ExifJpeg(Recipe, TLead::App1), Ok);
  EXPECT_FALSE(Ok);

  std::vector<std::uint8_t> NotJpeg = ExifJpeg(TExifLayout(), TLead::App1);
  NotJpeg[1] = 0xD9;
  Lines(NotJpeg, Ok);
  EXPECT_FALSE(Ok);
}

// A text count far beyond the end of the file reads what is there, and a
// file cut inside a directory reads the entries before the cut.
TEST(JpegExifReader, NeverReadsPastTheEnd) {
  TExifLayout Recipe;
  Recipe.TextCount = 0x7FFFFFFF;
  bool Ok;
  std::vector<std::string> L = Lines(ExifJpeg(Recipe, TLead::App1), Ok);
  EXPECT_TRUE(Ok);
  ASSERT_FALSE(L.empty());
  EXPECT_EQ(L[0].rfind("$10f=Canon", 0), 0u);
  EXPECT_LT(L[0].size(), 10000u);

  // Values lie inside their APP1 segment, which holds at most 64 KiB: a
  // count beyond it reads no further, however much file follows (a text or
  // number list as long as the file, per entry, would grow without bound).
  Recipe.OrientationCount = 0xFFFFFFFF;  // 16-bit numbers from offset 0 on
  Recipe.Orientation = 0;
  std::vector<std::uint8_t> Long = ExifJpeg(Recipe, TLead::App1);
  Long.resize(Long.size() + (std::size_t(1) << 20), 'A');
  L = Lines(Long, Ok);
  ASSERT_GE(L.size(), 2u);
  EXPECT_LT(L[0].size(), 65536u);
  EXPECT_LT(L[1].size(), 6u * 32768u);

  std::vector<std::uint8_t> File = ExifJpeg(TExifLayout(), TLead::App1);
  File.resize(12 + 8 + 2 + 12 + 5);  // inside the second entry of directory 0
  L = Lines(File, Ok);
  EXPECT_FALSE(Ok);
  EXPECT_EQ(L, (std::vector<std::string>{"$10f="}));
}

TEST(JpegLoader, OrientationMetadata) {
  TTempDir Dir;
  TQORIJL2Loader Loader;
  struct TCase {
    int Value;
    std::uint16_t Type;
    TLead Lead;
    bool Read;
    int Stored;
  };
  const TCase Cases[] = {
      {6, 3, TLead::App1, true, 6},          {8, 3, TLead::App0ThenApp1, true, 8},
      {3, 4, TLead::App1, true, 3},          {1, 3, TLead::App1, true, 1},
      {5, 3, TLead::App1, true, 0},          {2, 3, TLead::App1, true, 0},  // 2, 4, 5, 7 not kept
      {6, 3, TLead::App13ThenApp1, false, 0},
  };
  for (const TCase &C : Cases) {
    TExifLayout Recipe;
    Recipe.Orientation = C.Value;
    Recipe.OrientationType = C.Type;
    const std::string File = Dir.File("o.jpg");
    test::WriteBytes(File, ExifJpeg(Recipe, C.Lead));
    TQORMetaData Meta;
    TMetaDataType Kinds = mtOrientation | mtImage;
    EXPECT_EQ(Loader.LoadMetaData(Meta, File, Kinds), lrPartial);
    EXPECT_FALSE(Kinds.Contains(mtImage));
    EXPECT_EQ(!Kinds.Contains(mtOrientation), C.Read) << C.Value;
    EXPECT_EQ(Meta.ExifData.Orientation, C.Stored) << C.Value;
    EXPECT_EQ(Meta.ImageData.Width, 32);

    // The loader never turns the pixels.
    TBitmap32 Bitmap;
    ASSERT_EQ(Loader.LoadImage(&Bitmap, File, LM_PREVIEW), lrDone);
    EXPECT_EQ(Bitmap.Width(), 32);
  }
}

TEST(JpegLoader, Thumbnails) {
  TTempDir Dir;
  TQORIJL2Loader Loader;
  TExifLayout Recipe;
  Recipe.Thumbnail = EncodedPicture(16, 12, Color32(250, 0, 0));
  const std::string With = Dir.File("thumb.jpg");
  test::WriteBytes(With, ExifJpeg(Recipe, TLead::App0ThenApp1));
  for (TLoadMode Mode : {LM_THUMBNAIL, LM_EXCLUSIVE_THUMBNAIL}) {
    TBitmap32 Bitmap;
    ASSERT_EQ(Loader.LoadImage(&Bitmap, With, Mode), lrDone);
    EXPECT_EQ(Bitmap.Width(), 16);
    EXPECT_EQ(Bitmap.Height(), 12);
    EXPECT_TRUE(Near(Bitmap.Pixel(8, 6), 250, 0, 0, 3));
  }
  TBitmap32 Main;
  ASSERT_EQ(Loader.LoadImage(&Main, With, LM_PREVIEW), lrDone);
  EXPECT_EQ(Main.Width(), 32);

  const std::string Without = Dir.File("plain.jpg");
  test::WriteBytes(Without, ExifJpeg(TExifLayout(), TLead::App1));
  TBitmap32 Bitmap(3, 3);
  EXPECT_EQ(Loader.LoadImage(&Bitmap, Without, LM_THUMBNAIL), lrFailed);
  EXPECT_EQ(Loader.LoadImage(&Bitmap, With, TLoadMode(5)), lrFailed);

  // A camera file with a real thumbnail.
  ASSERT_EQ(Loader.LoadImage(&Bitmap, CorpusPath("jpeg-exif/exiv2-nikon-d70.jpg"), LM_THUMBNAIL),
            lrDone);
  EXPECT_GT(Bitmap.Width(), 0);
  EXPECT_LT(Bitmap.Width(), 200);
}

TEST(JpegLoader, MetadataSizeLimits) {
  TTempDir Dir;
  TQORIJL2Loader Loader;
  // 64 bytes or less gives no dimensions, and stops before the orientation.
  std::vector<std::uint8_t> Small = ExifJpeg(TExifLayout(), TLead::App1);
  Small.resize(64);
  const std::string File = Dir.File("small.jpg");
  test::WriteBytes(File, Small);
  TQORMetaData Meta;
  TMetaDataType Kinds = mtImage | mtOrientation | mtSystem;
  EXPECT_EQ(Loader.LoadMetaData(Meta, File, Kinds), lrFailed);
  EXPECT_EQ(Kinds, mtImage | mtOrientation);

  // A file that is not a JPEG: the parameter read fails, the answer is 2.
  const std::string Text = Dir.File("text.jpg");
  test::WriteBytes(Text, std::vector<std::uint8_t>(100, 'x'));
  Kinds = TMetaDataType(mtImage);
  EXPECT_EQ(Loader.LoadMetaData(Meta, Text, Kinds), lrPartial);
  EXPECT_TRUE(Kinds.Contains(mtImage));
}

TEST(JpegLoader, LibraryAbsent) {
  const std::string File = CorpusPath("photos/building.jpg");
  TQORIJL2Loader Loader;
  IjlShutdown();
  TBitmap32 Bitmap(4, 4);
  TQORMetaData Meta;
  TMetaDataType Kinds = mtImage | mtSystem;
  const TLoadResult Image = Loader.LoadImage(&Bitmap, File, LM_PREVIEW);
  const TLoadResult MetaResult = Loader.LoadMetaData(Meta, File, Kinds);
  const TLoadResult Registry = ProgramRegistry().LoadFile(&Bitmap, nullptr, File, {}, LM_PREVIEW);
  IjlStartup();
  EXPECT_EQ(Image, lrNotHandled);
  EXPECT_EQ(MetaResult, lrNotHandled);
  EXPECT_EQ(Kinds, TMetaDataType(mtImage));
  EXPECT_EQ(Registry, lrNotHandled);
  EXPECT_TRUE(Bitmap.Empty());
}

// The binding's own contract: a prepared record, memory variants of every
// decode, and failures as negative codes.
TEST(JpegBinding, RecordAndCodes) {
  const std::vector<std::uint8_t> Data = test::ReadBytes(CorpusPath("photos/building.jpg"));
  TIjlProperties Props{};
  EXPECT_EQ(ijlRead(&Props, ijlBufferReadParams), ijlErrNotInitialised);
  ASSERT_EQ(ijlInit(&Props), ijlOk);
  Props.InputBytes = Data.data();
  Props.InputSize = Data.size();
  ASSERT_EQ(ijlRead(&Props, ijlBufferReadParams), ijlOk);
  EXPECT_EQ(Props.PictureWidth, 868);
  EXPECT_EQ(Props.PictureHeight, 600);
  EXPECT_EQ(Props.PictureChannels, 3);
  EXPECT_EQ(Props.PictureColor, ijlColorYCbCr);
  for (const auto &[Code, Divisor] : {std::pair{ijlBufferReadOneHalf, 2},
                                      std::pair{ijlBufferReadOneQuarter, 4},
                                      std::pair{ijlBufferReadOneEighth, 8}}) {
    TBitmap32 Bitmap(868 / Divisor, 600 / Divisor);
    Props.OutputBits = reinterpret_cast<std::uint8_t *>(Bitmap.Bits());
    Props.OutputWidth = Bitmap.Width();
    Props.OutputHeight = Bitmap.Height();
    Props.OutputChannels = 4;
    Props.OutputColor = ijlColorRGBA;
    EXPECT_EQ(ijlRead(&Props, Code), ijlOk) << Divisor;
    EXPECT_EQ(Bitmap.Pixel(0, 0) >> 24, 255u);
  }
  // An output larger than the scaled picture does not fit.
  TBitmap32 TooLarge(868 / 2 + 1, 300);
  Props.OutputBits = reinterpret_cast<std::uint8_t *>(TooLarge.Bits());
  Props.OutputWidth = TooLarge.Width();
  Props.OutputHeight = TooLarge.Height();
  EXPECT_EQ(ijlRead(&Props, ijlBufferReadOneHalf), ijlErrOutputMismatch);
  EXPECT_EQ(ijlRead(&Props, 99), ijlErrInvalidArgument);
  EXPECT_EQ(ijlWrite(&Props, 0), ijlErrNotImplemented);
  EXPECT_EQ(ijlFree(&Props), ijlOk);
  EXPECT_EQ(ijlFree(&Props), ijlOk);
  EXPECT_STRNE(ijlErrorStr(ijlErrTruncated), ijlErrorStr(ijlErrBadData));
  EXPECT_EQ(std::string(ijlGetLibVersion()).rfind("libjpeg-turbo ", 0), 0u);
}

}  // namespace
}  // namespace qor
