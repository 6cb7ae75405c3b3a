// The standard loader: extension rules, every non-JPEG picture of the
// corpus against EXPECTED.tsv, the PNG transparency rules, decoding by
// content under misleading names, GIF and icon files, metadata kinds and
// writing Windows bitmaps.

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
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
using test::Field;
using test::TTempDir;

bool AllOpaque(const TBitmap32 &Bitmap) {
  const TColor32 *P = Bitmap.Bits();
  return std::all_of(P, P + std::size_t(Bitmap.Width()) * Bitmap.Height(),
                     [](TColor32 C) { return (C >> 24) == 255; });
}

TEST(StdLoader, ExtensionsTaken) {
  TQORStdLoader Loader;
  for (const char *Ext : {".BMP", ".PNG", ".TIF", ".GIF", ".ICO", ".RPF", ".BGA", ".PIC", ".SGI",
                          ".CUT", ".PAL", ".PSD", ".EPS"}) {
    EXPECT_TRUE(Loader.CanLoad(std::string("a") + Ext)) << Ext;
    std::string Lower = Ext;
    std::transform(Lower.begin(), Lower.end(), Lower.begin(), ::tolower);
    EXPECT_TRUE(Loader.CanLoad("dir/b" + Lower)) << Lower;
  }
  for (const char *Name : {"a.jpg", "a.jpeg", "a.tiff", "a.tga", "a.pcx", "a.ppm", "a.emf",
                           "png", "a.png.txt", "dir.png/file"})
    EXPECT_FALSE(Loader.CanLoad(Name)) << Name;
}

// The file's own name when the loader takes its extension, otherwise a copy
// under ".pic": the loader decodes by content.
std::string TakenName(const TTempDir &Dir, const std::string &File) {
  TQORStdLoader Loader;
  const std::string Path = CorpusPath(File);
  if (Loader.CanLoad(Path)) return Path;
  return Dir.CopyAs(Path, std::filesystem::path(File).stem().string() + ".pic");
}

// Where the loader's own rules decide differently from the decoders that
// EXPECTED.tsv records.
bool BitmapRuleCase(const std::string &File) { return File == "bmp/rgba32.bmp"; }

TEST(StdLoader, CorpusMatchesExpected) {
  TTempDir Dir;
  int Files = 0;
  for (const test::TExpectedRow &Row : test::ExpectedRows()) {
    const std::string Format = Field(Row, "format");
    if (Format == "JPEG" || Format == "XMP") continue;
    ++Files;
    const std::string File = Field(Row, "file");
    SCOPED_TRACE(File);
    const std::string Path = TakenName(Dir, File);
    for (TLoadMode Mode : {LM_PREVIEW, LM_FULLVIEW, LM_THUMBNAIL}) {
      TBitmap32 Bitmap(50, 50);
      ASSERT_EQ(ProgramRegistry().LoadFile(&Bitmap, nullptr, Path, {}, Mode), lrDone);
      ASSERT_EQ(Bitmap.Width(), std::stoi(Field(Row, "width")));
      ASSERT_EQ(Bitmap.Height(), std::stoi(Field(Row, "height")));
      EXPECT_EQ(Bitmap.ResamplerName, "TNearestResampler");
      if (Mode != LM_PREVIEW) continue;
      EXPECT_EQ(test::HeaderSize(Path), std::make_pair(Bitmap.Width(), Bitmap.Height()));

      const std::string Hash = test::RgbaSha256(Bitmap);
      std::set<std::string> Accepted = {Field(Row, "rgba8_sha256")};
      for (const std::string &H : test::SplitHashes(Field(Row, "rgba8_sha256_other_acceptable")))
        Accepted.insert(H);
      if (BitmapRuleCase(File)) {
        // Windows bitmaps are read opaque.
        EXPECT_TRUE(AllOpaque(Bitmap));
        EXPECT_EQ(Accepted.count(Hash), 0u);
      } else {
        EXPECT_EQ(Accepted.count(Hash), 1u) << Hash;
      }
    }
  }
  EXPECT_GE(Files, 70);
}

// The header checks recognise each corpus file as what it is, in the
// order in which they are tried (a weak check early in the order must not
// take a later format's files).
TEST(StdLoader, ContentTestRecognisesEveryFormat) {
  const std::pair<const char *, TStdFormat> Formats[] = {
      {"BMP", TStdFormat::sfBitmap}, {"BMP2", TStdFormat::sfBitmap},
      {"BMP3", TStdFormat::sfBitmap}, {"PNG", TStdFormat::sfPng},
      {"TGA", TStdFormat::sfTarga},  {"TIFF", TStdFormat::sfTiff},
      {"PCX", TStdFormat::sfPcx},    {"SGI", TStdFormat::sfSgi},
      {"PSD", TStdFormat::sfPsd},    {"PPM", TStdFormat::sfPnm},
      {"PGM", TStdFormat::sfPnm},    {"PBM", TStdFormat::sfPnm},
  };
  for (const test::TExpectedRow &Row : test::ExpectedRows()) {
    const std::string Format = Field(Row, "format");
    if (Format == "JPEG" || Format == "XMP") continue;
    const auto It = std::find_if(std::begin(Formats), std::end(Formats),
                                 [&](const auto &F) { return Format == F.first; });
    ASSERT_NE(It, std::end(Formats)) << Format;
    const std::vector<std::uint8_t> Data = test::ReadBytes(CorpusPath(Field(Row, "file")));
    EXPECT_EQ(StdFormatName(DetectStdFormat(Data.data(), Data.size())), StdFormatName(It->second))
        << Field(Row, "file");
  }
}

// The signature decides, not the name.
TEST(StdLoader, MisleadingNames) {
  TTempDir Dir;
  TBitmap32 Bitmap;
  const std::string PngAsBmp = Dir.CopyAs(CorpusPath("png/basn6a08.png"), "alpha.BMP");
  ASSERT_EQ(ProgramRegistry().LoadFile(&Bitmap, nullptr, PngAsBmp, {}, LM_PREVIEW), lrDone);
  EXPECT_EQ(test::RgbaSha256(Bitmap), Field(*test::ExpectedRow("png/basn6a08.png"), "rgba8_sha256"));
  const std::string BmpAsPng = Dir.CopyAs(CorpusPath("bmp/rgb24.bmp"), "colour.PNG");
  ASSERT_EQ(ProgramRegistry().LoadFile(&Bitmap, nullptr, BmpAsPng, {}, LM_PREVIEW), lrDone);
  EXPECT_EQ(test::RgbaSha256(Bitmap), Field(*test::ExpectedRow("bmp/rgb24.bmp"), "rgba8_sha256"));
  // A JPEG named .png is no Windows bitmap; a JPEG named .tga is taken by
  // neither loader.
  const std::string JpegAsPng = Dir.CopyAs(CorpusPath("photos/building.jpg"), "photo.png");
  Bitmap.SetSize(9, 9);
  EXPECT_EQ(ProgramRegistry().LoadFile(&Bitmap, nullptr, JpegAsPng, {}, LM_PREVIEW), lrFailed);
  EXPECT_TRUE(Bitmap.Empty());
  const std::string JpegAsTga = Dir.CopyAs(CorpusPath("photos/building.jpg"), "photo.tga");
  EXPECT_EQ(ProgramRegistry().LoadFile(&Bitmap, nullptr, JpegAsTga, {}, LM_PREVIEW), lrNotHandled);
  // A PNG named .jpg: the JPEG loader fails (0), the standard loader
  // refuses the name (4).
  const std::string PngAsJpg = Dir.CopyAs(CorpusPath("png/basn2c08.png"), "picture.jpg");
  EXPECT_EQ(ProgramRegistry().LoadFile(&Bitmap, nullptr, PngAsJpg, {}, LM_PREVIEW), lrNotHandled);
}

TEST(StdLoader, EpsThroughItsTiffPreview) {
  TTempDir Dir;
  const std::string File = Dir.File("drawing.eps");
  test::WriteBytes(File, test::MakeEps(test::ReadBytes(CorpusPath("tiff/rgb-3c-8b.tiff"))));
  TBitmap32 Bitmap;
  ASSERT_EQ(ProgramRegistry().LoadFile(&Bitmap, nullptr, File, {}, LM_PREVIEW), lrDone);
  EXPECT_EQ(test::RgbaSha256(Bitmap), Field(*test::ExpectedRow("tiff/rgb-3c-8b.tiff"), "rgba8_sha256"));
  EXPECT_EQ(test::HeaderSize(File), std::make_pair(Bitmap.Width(), Bitmap.Height()));
  test::WriteBytes(File, test::MakeEps({}));
  EXPECT_EQ(ProgramRegistry().LoadFile(&Bitmap, nullptr, File, {}, LM_PREVIEW), lrFailed);
  EXPECT_EQ(test::HeaderSize(File), std::make_pair(-1, -1));
}

// --- PNG transparency --------------------------------------------------------

struct TPngRecipe {
  int Width = 4;
  int Height = 2;
  int ColorType = PNG_COLOR_TYPE_PALETTE;
  int BitDepth = 8;
  std::vector<png_color> Palette;
  std::vector<png_byte> PaletteAlpha;
  bool HasTransparentColor = false;
  png_color_16 TransparentColor{};
  std::vector<std::vector<png_byte>> Rows;
};

void PngAppend(png_structp Png, png_bytep Data, png_size_t Size) {
  auto *Out = static_cast<std::vector<std::uint8_t> *>(png_get_io_ptr(Png));
  Out->insert(Out->end(), Data, Data + Size);
}
void PngNoFlush(png_structp) {}

std::vector<std::uint8_t> WritePng(const TPngRecipe &S) {
  std::vector<std::uint8_t> Out;
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = png_create_info_struct(Png);
  if (setjmp(png_jmpbuf(Png))) {
    png_destroy_write_struct(&Png, &Info);
    ADD_FAILURE() << "libpng refused the test picture";
    return {};
  }
  png_set_write_fn(Png, &Out, PngAppend, PngNoFlush);
  png_set_IHDR(Png, Info, png_uint_32(S.Width), png_uint_32(S.Height), S.BitDepth, S.ColorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!S.Palette.empty()) png_set_PLTE(Png, Info, S.Palette.data(), int(S.Palette.size()));
  if (!S.PaletteAlpha.empty())
    png_set_tRNS(Png, Info, S.PaletteAlpha.data(), int(S.PaletteAlpha.size()), nullptr);
  if (S.HasTransparentColor) png_set_tRNS(Png, Info, nullptr, 0, &S.TransparentColor);
  png_write_info(Png, Info);
  for (const auto &Row : S.Rows) png_write_row(Png, Row.data());
  png_write_end(Png, Info);
  png_destroy_write_struct(&Png, &Info);
  return Out;
}

std::vector<std::uint8_t> Alphas(const TBitmap32 &Bitmap) {
  std::vector<std::uint8_t> A;
  for (int Y = 0; Y < Bitmap.Height(); ++Y)
    for (int X = 0; X < Bitmap.Width(); ++X) A.push_back(std::uint8_t(Bitmap.Pixel(X, Y) >> 24));
  return A;
}

TEST(StdLoaderPng, TransparencyModes) {
  struct TCase {
    const char *Name;
    TPngRecipe Recipe;
    std::vector<std::uint8_t> Alpha;
  };
  const png_color Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255};
  std::vector<TCase> Cases;
  {
    // Entry 0 fully transparent: every pixel of its colour loses its alpha,
    // also those painted with entry 2, which has the same colour.
    TCase C{"palette one colour", {}, {0, 255, 0, 255, 255, 0, 255, 0}};
    C.Recipe.Palette = {Red, Green, Red};
    C.Recipe.PaletteAlpha = {0, 255, 255};
    C.Recipe.Rows = {{0, 1, 2, 1}, {1, 2, 1, 0}};
    Cases.push_back(C);
  }
  {
    // A partly transparent entry: the picture stays opaque.
    TCase C{"palette partial", {}, std::vector<std::uint8_t>(8, 255)};
    C.Recipe.Palette = {Red, Green, Blue};
    C.Recipe.PaletteAlpha = {0, 128};
    C.Recipe.Rows = {{0, 1, 2, 1}, {1, 2, 1, 0}};
    Cases.push_back(C);
  }
  {
    TCase C{"rgb colour", {}, {255, 0, 255, 255, 0, 255, 255, 255}};
    C.Recipe.ColorType = PNG_COLOR_TYPE_RGB;
    C.Recipe.HasTransparentColor = true;
    C.Recipe.TransparentColor.red = 0;
    C.Recipe.TransparentColor.green = 255;
    C.Recipe.TransparentColor.blue = 0;
    C.Recipe.Rows = {{255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255},
                   {0, 255, 0, 9, 9, 9, 0, 255, 1, 255, 255, 255}};
    Cases.push_back(C);
  }
  {
    // 2-bit grey: the tRNS value 1 is grey 85.
    TCase C{"grey 2-bit colour", {}, {255, 0, 255, 255, 0, 0, 255, 255}};
    C.Recipe.ColorType = PNG_COLOR_TYPE_GRAY;
    C.Recipe.BitDepth = 2;
    C.Recipe.HasTransparentColor = true;
    C.Recipe.TransparentColor.gray = 1;
    C.Recipe.Rows = {{0b00011011}, {0b01010011}};
    Cases.push_back(C);
  }
  {
    TCase C{"grey alpha", {}, {10, 20, 30, 40, 50, 60, 70, 80}};
    C.Recipe.ColorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    C.Recipe.Rows = {{1, 10, 2, 20, 3, 30, 4, 40}, {5, 50, 6, 60, 7, 70, 8, 80}};
    Cases.push_back(C);
  }
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::vector<std::uint8_t> Data = WritePng(C.Recipe);
    TBitmap32 Bitmap;
    ASSERT_EQ(TQORStdLoader::Decode(Data, Bitmap), lrDone);
    EXPECT_EQ(Alphas(Bitmap), C.Alpha);
  }
  // The colour bytes stay under a cleared alpha.
  TBitmap32 Bitmap;
  ASSERT_EQ(TQORStdLoader::Decode(WritePng(Cases[0].Recipe), Bitmap), lrDone);
  EXPECT_EQ(Bitmap.Pixel(0, 0), 0x00FF0000u);
  EXPECT_EQ(Bitmap.Pixel(1, 0), 0xFF00FF00u);
}

// --- GIF and icon files ------------------------------------------------------

TEST(StdLoader, GifGivesItsFirstFrame) {
  TTempDir Dir;
  const int W = 20, H = 15;
  std::vector<std::uint8_t> First(W * H, 1), Second(W * H, 3);
  First[0] = 2;
  First[1] = 0;  // transparent
  const std::string File = Dir.File("anim.gif");
  test::WriteBytes(File, test::MakeGif(W, H, {First, Second}, 0));
  TBitmap32 Bitmap;
  ASSERT_EQ(ProgramRegistry().LoadFile(&Bitmap, nullptr, File, {}, LM_PREVIEW), lrDone);
  ASSERT_EQ(Bitmap.Width(), W);
  ASSERT_EQ(Bitmap.Height(), H);
  EXPECT_EQ(Bitmap.Pixel(0, 0), Color32(0, 255, 0));
  EXPECT_EQ(Bitmap.Pixel(1, 0) >> 24, 0u);
  EXPECT_EQ(Bitmap.Pixel(W - 1, H - 1), Color32(255, 0, 0));
  EXPECT_EQ(test::HeaderSize(File), std::make_pair(W, H));
  // On a logical screen larger than its frames the first frame is shown
  // on the whole screen.
  std::vector<std::uint8_t> Wide = test::MakeGif(W, H, {First, Second}, 0);
  Wide[6] = W + 10;
  Wide[8] = H + 5;
  test::WriteBytes(File, Wide);
  ASSERT_EQ(ProgramRegistry().LoadFile(&Bitmap, nullptr, File, {}, LM_PREVIEW), lrDone);
  EXPECT_EQ(std::make_pair(Bitmap.Width(), Bitmap.Height()), std::make_pair(W + 10, H + 5));
  EXPECT_EQ(test::HeaderSize(File), std::make_pair(W + 10, H + 5));
}

// An icon with a 16 x 16 bitmap image and a 32 x 32 PNG image.
TEST(StdLoader, IconGivesItsLargestImage) {
  std::vector<std::uint8_t> Dib;
  const auto U16 = [](std::vector<std::uint8_t> &V, std::uint32_t X) {
    V.push_back(std::uint8_t(X));
    V.push_back(std::uint8_t(X >> 8));
  };
  const auto U32 = [&](std::vector<std::uint8_t> &V, std::uint32_t X) {
    U16(V, X & 0xFFFF);
    U16(V, X >> 16);
  };
  U32(Dib, 40);
  U32(Dib, 16);
  U32(Dib, 32);  // colour rows and mask rows
  U16(Dib, 1);
  U16(Dib, 32);
  for (int I = 0; I < 6; ++I) U32(Dib, 0);
  for (int I = 0; I < 16 * 16; ++I) Dib.insert(Dib.end(), {0, 0, 255, 255});
  Dib.insert(Dib.end(), 16 * 4, 0);

  TBitmap32 Large(32, 32);
  for (int Y = 0; Y < 32; ++Y)
    for (int X = 0; X < 32; ++X) Large.Pixel(X, Y) = Color32(std::uint8_t(X * 8), 0, 200, std::uint8_t(Y * 8));
  std::vector<std::uint8_t> Png;
  ASSERT_TRUE(EncodePng(Large, Png));

  std::vector<std::uint8_t> Ico = {0, 0, 1, 0, 2, 0};
  const std::uint32_t First = 6 + 2 * 16;
  Ico.insert(Ico.end(), {16, 16, 0, 0, 1, 0, 32, 0});
  U32(Ico, std::uint32_t(Dib.size()));
  U32(Ico, First);
  Ico.insert(Ico.end(), {32, 32, 0, 0, 1, 0, 32, 0});
  U32(Ico, std::uint32_t(Png.size()));
  U32(Ico, First + std::uint32_t(Dib.size()));
  Ico.insert(Ico.end(), Dib.begin(), Dib.end());
  Ico.insert(Ico.end(), Png.begin(), Png.end());

  TTempDir Dir;
  const std::string File = Dir.File("two.ico");
  test::WriteBytes(File, Ico);
  TBitmap32 Bitmap;
  ASSERT_EQ(ProgramRegistry().LoadFile(&Bitmap, nullptr, File, {}, LM_PREVIEW), lrDone);
  ASSERT_EQ(Bitmap.Width(), 32);
  ASSERT_EQ(Bitmap.Height(), 32);
  EXPECT_EQ(test::HeaderSize(File), std::make_pair(32, 32));
  EXPECT_EQ(Bitmap.Pixel(3, 5), Large.Pixel(3, 5));
  EXPECT_EQ(Bitmap.Pixel(31, 31), Large.Pixel(31, 31));
}

// --- Metadata ------------------------------------------------------------------

TEST(StdLoader, MetadataKinds) {
  TTempDir Dir;
  TQORStdLoader Loader;
  const std::string Png = Dir.CopyAs(CorpusPath("photos/chelsea.png"), "cat.png");
  TQORMetaData Meta;

  TMetaDataType Kinds = TMetaDataType(mtSystem);
  EXPECT_EQ(Loader.LoadMetaData(Meta, Png, Kinds), lrDone);
  EXPECT_TRUE(Kinds.Empty());
  EXPECT_EQ(Meta.SystemData.Size, 240512);

  // No metadata stream: mtQOR still counts as read, the answer is 2.
  Kinds = TMetaDataType(mtQOR);
  EXPECT_EQ(Loader.LoadMetaData(Meta, Png, Kinds), lrPartial);
  EXPECT_TRUE(Kinds.Empty());
  EXPECT_EQ(Meta.Interest, 0);

  // A PNG has XMP only through a sidecar of the same name.
  Kinds = mtXMP | mtIPTC;
  EXPECT_EQ(Loader.LoadMetaData(Meta, Png, Kinds), lrPartial);
  EXPECT_EQ(Kinds, mtXMP | mtIPTC);
  Dir.CopyAs(CorpusPath("sidecar/FurnaceCreekInn.xmp"), "cat.xmp");
  Kinds = TMetaDataType(mtXMP);
  EXPECT_EQ(Loader.LoadMetaData(Meta, Png, Kinds), lrPartial);
  EXPECT_TRUE(Kinds.Empty());
  EXPECT_EQ(Meta.XmpData.XmpRating, 3);

  // The standard loader reads metadata for any name, a JPEG included.
  const std::string Jpeg = CorpusPath("jpeg-xmp-iptc/IMG-20191006-WA0002_tagged.jpg");
  EXPECT_FALSE(Loader.CanLoadMetaData(Jpeg));
  TQORMetaData JpegMeta;
  Kinds = mtXMP | mtIPTC | mtImage;
  EXPECT_EQ(Loader.ReadMetaData(&JpegMeta, Jpeg, Kinds), lrPartial);
  EXPECT_EQ(Kinds, TMetaDataType(mtImage));
  EXPECT_EQ(JpegMeta.XmpData.XmpRating, 2);
  EXPECT_FALSE(JpegMeta.IptcData.Items.empty());
  EXPECT_EQ(Loader.ReadMetaData(nullptr, Jpeg, Kinds), lrNotHandled);
}

// --- Writing Windows bitmaps ---------------------------------------------------

TEST(StdLoader, SavesWindowsBitmaps) {
  TTempDir Dir;
  TQORStdLoader Loader;
  TBitmap32 Picture(13, 7);
  for (int Y = 0; Y < 7; ++Y)
    for (int X = 0; X < 13; ++X)
      Picture.Pixel(X, Y) = Color32(std::uint8_t(X * 19), std::uint8_t(Y * 36), 77, std::uint8_t(X * 9));

  const std::string File = Dir.File("new/folders/out.bmp");
  ASSERT_EQ(Loader.SaveToFile(Picture, File, {}), lrDone);
  const std::vector<std::uint8_t> Data = test::ReadBytes(File);
  ASSERT_GT(Data.size(), 54u);
  EXPECT_EQ(Data[0], 'B');
  EXPECT_EQ(Data[1], 'M');
  EXPECT_EQ(Data[28], 24);  // bits per pixel: 24-bit colour, alpha dropped
  TBitmap32 Back;
  ASSERT_EQ(TQORStdLoader::Decode(Data, Back), lrDone);
  ASSERT_EQ(Back.Width(), 13);
  for (int Y = 0; Y < 7; ++Y)
    for (int X = 0; X < 13; ++X) ASSERT_EQ(Back.Pixel(X, Y), Picture.Pixel(X, Y) | 0xFF000000u);

  std::ostringstream Stream;
  EXPECT_EQ(Loader.SaveToStream(Picture, {}, Stream), lrDone);
  EXPECT_EQ(Stream.str().size(), Data.size());
  EXPECT_EQ(Loader.SaveToStream(TBitmap32(), {}, Stream), lrFailed);

  // A folder that cannot be made: nothing is written.
  const std::string Blocked = Dir.File("plain");
  test::WriteBytes(Blocked, {1});
  EXPECT_EQ(Loader.SaveToFile(Picture, Blocked + "/out.bmp", {}), lrFailed);
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

// A Windows bitmap of W x H pixels, uncompressed, 24 or 32 bits, stored
// from the bottom or (negative height) from the top; the fourth byte of a
// 32-bit pixel holds noise the loader must not take for alpha.
std::vector<std::uint8_t> MakeBitmap(int W, int H, int Bits, bool TopDown) {
  const std::size_t Stride = (std::size_t(W) * Bits + 31) / 32 * 4;
  std::vector<std::uint8_t> D(54 + Stride * std::size_t(H), 0);
  const auto Put32 = [&](std::size_t At, std::uint32_t V) {
    for (int I = 0; I < 4; ++I) D[At + I] = std::uint8_t(V >> (8 * I));
  };
  D[0] = 'B';
  D[1] = 'M';
  Put32(2, std::uint32_t(D.size()));
  Put32(10, 54);
  Put32(14, 40);
  Put32(18, std::uint32_t(W));
  Put32(22, std::uint32_t(TopDown ? -H : H));
  D[26] = 1;
  D[28] = std::uint8_t(Bits);
  std::uint32_t State = 99;
  for (std::size_t I = 54; I < D.size(); ++I) {
    State = State * 1103515245 + 12345;
    D[I] = std::uint8_t(State >> 16);
  }
  return D;
}

// The fast paths for uncompressed bitmaps and for 8-bit RGB and RGBA PNG
// give exactly what ImageMagick reads from the same files: bitmaps of odd
// widths (row padding), either row order and both depths; PNG written by
// ImageMagick (every filter type, adaptive), by libpng's defaults and by
// our writer.
TEST(StdLoader, FastPathsGiveImageMagicksPixels) {
  TTempDir Dir;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> Files;
  for (const auto &[W, H, Bits, TopDown] :
       {std::tuple{1, 1, 24, false}, {7, 5, 24, false}, {13, 9, 24, true}, {6, 4, 32, false},
        {5, 3, 32, true}})
    Files.emplace_back(std::string(TopDown ? "down" : "up") + std::to_string(W) + "x" +
                           std::to_string(Bits) + ".bmp",
                       MakeBitmap(W, H, Bits, TopDown));
  TBitmap32 Photo;
  ASSERT_EQ(ProgramRegistry().LoadFile(&Photo, nullptr, CorpusPath("photos/flower2.jpg"), {}, LM_FULLVIEW),
            lrDone);
  std::vector<std::uint8_t> Png;
  for (int Level : {0, 2, 9}) {
    ASSERT_TRUE(EncodePng(Photo, Png, nullptr, Level));
    Files.emplace_back("ours" + std::to_string(Level) + ".png", Png);
  }
  TBitmap32 Alpha = Photo;
  for (int Y = 0; Y < Alpha.Height(); ++Y)
    for (int X = 0; X < Alpha.Width(); ++X) Alpha.Pixel(X, Y) = (Alpha.Pixel(X, Y) & 0xFFFFFF) | TColor32(X * Y % 256) << 24;
  ASSERT_TRUE(EncodePng(Alpha, Png));
  Files.emplace_back("alpha.png", Png);
  for (auto &[Name, Data] : Files) test::WriteBytes(Dir.File(Name), Data);
  const std::string Source = CorpusPath("photos/flower2.jpg");
  for (const char *Args : {"-define png:compression-filter=5", "-define png:compression-filter=1",
                           "-define png:compression-filter=3 -alpha set -channel A -fx 'i/w'"}) {
    const std::string Name = "magick" + std::to_string(Files.size()) + ".png";
    ASSERT_EQ(std::system(("convert '" + Source + "' " + Args + " PNG32:'" + Dir.File(Name) + "'").c_str()), 0);
    Files.emplace_back(Name, test::ReadBytes(Dir.File(Name)));
  }
  for (const auto &[Name, Data] : Files) {
    SCOPED_TRACE(Name);
    TBitmap32 Back;
    ASSERT_EQ(TQORStdLoader::Decode(Data, Back), lrDone);
    std::string Expected = test::MagickRgba(Dir.File(Name));
    ASSERT_FALSE(Expected.empty());
    if (Name.ends_with(".bmp"))
      for (std::size_t I = 3; I < Expected.size(); I += 4) Expected[I] = char(255);
    EXPECT_EQ(test::RgbaBytes(Back), Expected);
  }
  // A bitmap shorter than its header says, or a PNG with a damaged chunk,
  // is left to the general decoders, which fail it as before.
  const std::vector<std::uint8_t> Whole = MakeBitmap(7, 5, 24, false);
  const std::vector<std::uint8_t> Short(Whole.begin(), Whole.end() - 10);
  TBitmap32 Back;
  EXPECT_EQ(TQORStdLoader::Decode(Short, Back), lrFailed);
  ASSERT_TRUE(EncodePng(Photo, Png));
  Png[Png.size() / 2] ^= 0x55;
  EXPECT_EQ(TQORStdLoader::Decode(Png, Back), lrFailed);
}

}  // namespace
}  // namespace qor
