#include "U_CarriedMetadata.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstring>

#include "U_JpegWriter.h"
#include "U_PngWriter.h"
#include "common/ExifToolSupport.h"
#include "common/LoaderTestSupport.h"

namespace qor::test {
namespace {

// What the tests compare between an input and the output that carries its
// metadata: camera, date, location, rating, keywords and caption.
const char *const KeptTags =
    "-EXIF:Make -EXIF:Model -EXIF:DateTimeOriginal -GPS:GPSLatitude -GPS:GPSLongitude "
    "-GPS:GPSAltitude -XMP:Rating -XMP:Subject -IPTC:Keywords -IPTC:Caption-Abstract";
// What must change: dimensions, orientation, thumbnail.
const char *const ChangedTags =
    "-EXIF:ExifImageWidth -EXIF:ExifImageHeight -EXIF:Orientation "
    "-ThumbnailImage -ImageWidth -ImageHeight -EXIF:Compression -EXIF:BitsPerSample";

// The output picture of the tests: its size differs from every input's.
constexpr int OutWidth = 40, OutHeight = 30;

std::vector<std::uint8_t> Encoded(const std::string &Extension) {
  TBitmap32 Bitmap(OutWidth, OutHeight);
  Bitmap.Clear(Color32(90, 120, 200));
  std::vector<std::uint8_t> Data;
  const bool Done = Extension == "png" ? EncodePng(Bitmap, Data) : EncodeJpeg(Bitmap, Data);
  EXPECT_TRUE(Done);
  return Data;
}

// Reads Input's metadata, adapts it to the test output, writes it into an
// output of the given extension under Folder and answers the output's path.
std::string Carry(const std::string &Input, const std::string &Extension, const TTempDir &Folder,
                  bool Upright = true, TMetadataStrip Strip = TMetadataStrip::msNone) {
  TCarriedMetadata Meta;
  std::string Why;
  EXPECT_TRUE(ReadCarriedMetadata(Input, Meta, Why)) << Why;
  AdaptCarriedMetadata(Meta, OutWidth, OutHeight, Upright, Strip);
  std::vector<std::uint8_t> Data = Encoded(Extension);
  EXPECT_TRUE(EmbedCarriedMetadata(Data, Meta, Why)) << Why;
  const std::string Output = Folder.File("out." + Extension);
  WriteBytes(Output, Data);
  return Output;
}

// An input of the corpus and the extension of the output.
using TCarryCase = std::pair<std::string, std::string>;

class CarriedMetadata : public ::testing::TestWithParam<TCarryCase> {
 protected:
  void SetUp() override {
    if (!ExifToolPresent()) GTEST_SKIP() << "exiftool is not installed (scripts/install-deps)";
  }
};

// The name and the profile of a PNG's iCCP chunk as libpng reads them;
// libpng drops a chunk it finds faulty (a name it refuses, a bad stream).
struct TLibpngProfile {
  bool Found = false;
  std::string Name, Profile;
};
TLibpngProfile LibpngProfile(const std::vector<std::uint8_t> &Data) {
  TLibpngProfile Back;
  const png_error_ptr Quiet = [](png_structp, png_const_charp) {};
  png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, Quiet);
  png_infop Info = png_create_info_struct(Png);
  struct TSource {
    const std::vector<std::uint8_t> *Data;
    std::size_t At;
  } Source{&Data, 0};
  png_set_read_fn(Png, &Source, [](png_structp P, png_bytep Out, png_size_t Count) {
    auto &S = *static_cast<TSource *>(png_get_io_ptr(P));
    if (Count > S.Data->size() - S.At) png_error(P, "short file");
    std::memcpy(Out, S.Data->data() + S.At, Count);
    S.At += Count;
  });
  if (setjmp(png_jmpbuf(Png)) == 0) {
    png_read_info(Png, Info);
    png_charp Name = nullptr;
    int Method = 0;
    png_bytep Profile = nullptr;
    png_uint_32 Length = 0;
    if (png_get_iCCP(Png, Info, &Name, &Method, &Profile, &Length) == PNG_INFO_iCCP) {
      Back.Found = true;
      Back.Name = Name;
      Back.Profile.assign(reinterpret_cast<const char *>(Profile), Length);
    }
  }
  png_destroy_read_struct(&Png, &Info, nullptr);
  return Back;
}

// Camera photographs with EXIF (and GPS and a thumbnail), an Adobe RGB or
// other profile, XMP ratings and IPTC keywords, into JPEG and PNG: exiftool
// reads in the output what it read in the input, the profile byte for
// byte, with the output's dimensions, orientation 1 and no thumbnail.
TEST_P(CarriedMetadata, ExifToolReadsTheInputsMetadataInTheOutput) {
  const std::string Input = CorpusPath(GetParam().first);
  TTempDir Folder;
  const std::string Output = Carry(Input, GetParam().second, Folder);
  const std::string Tags = std::string(KeptTags) + " " + ChangedTags;
  auto Before = ExifToolTags(Input, Tags), After = ExifToolTags(Output, Tags);
  const std::string Icc = ExifToolBinary(Input, "ICC_Profile");
  EXPECT_TRUE(ExifToolBinary(Output, "ICC_Profile") == Icc) << "the profile differs";
  if (GetParam().second == std::string("png") && !Icc.empty()) {
    // libpng keeps only a profile with a name that passes its checks.
    const TLibpngProfile Libpng = LibpngProfile(ReadBytes(Output));
    EXPECT_TRUE(Libpng.Found && !Libpng.Name.empty() && Libpng.Profile == Icc) << "libpng finds no profile";
  }

  // What must change.
  EXPECT_EQ(After["ImageWidth"], std::to_string(OutWidth));
  EXPECT_EQ(After["ImageHeight"], std::to_string(OutHeight));
  EXPECT_EQ(After.count("ThumbnailImage"), 0u);
  // How a TIFF input stored its pixels is no part of the output's EXIF.
  EXPECT_EQ(After.count("Compression"), 0u);
  EXPECT_EQ(After.count("BitsPerSample"), 0u);
  const std::map<std::string, std::string> Changed = {{"ExifImageWidth", std::to_string(OutWidth)},
                                                      {"ExifImageHeight", std::to_string(OutHeight)},
                                                      {"Orientation", "1"}};
  for (const auto &[Tag, Value] : Changed) {
    if (Before.count(Tag)) {
      EXPECT_EQ(After[Tag], Value) << Tag;
    } else {
      EXPECT_EQ(After.count(Tag), 0u) << Tag;
    }
  }
  // What must stay.
  for (const char *Tag : {"ImageWidth", "ImageHeight", "ThumbnailImage", "ExifImageWidth",
                          "ExifImageHeight", "Orientation", "Compression", "BitsPerSample"}) {
    Before.erase(Tag);
    After.erase(Tag);
  }
  EXPECT_FALSE(Before.empty() && Icc.empty());
  EXPECT_EQ(After, Before);
}

INSTANTIATE_TEST_SUITE_P(
    Photographs, CarriedMetadata,
    ::testing::Values(TCarryCase{"jpeg-xmp-iptc/ExifTool.jpg", "jpg"},
                      TCarryCase{"jpeg-xmp-iptc/ExifTool.jpg", "png"},
                      TCarryCase{"jpeg-xmp-iptc/ColorfulCups_2560x1600.jpg", "jpg"},
                      TCarryCase{"jpeg-xmp-iptc/IMG-20191006-WA0002_tagged.jpg", "jpg"},
                      TCarryCase{"jpeg-xmp-iptc/IMG-20191006-WA0002_tagged.jpg", "png"},
                      TCarryCase{"jpeg-xmp-iptc/iptc.jpg", "jpg"},
                      TCarryCase{"jpeg-xmp-iptc/PhotoMechanic.jpg", "png"},
                      TCarryCase{"photos/IMG_20200827_231612.jpg", "png"},
                      TCarryCase{"png/Nikon-D300-12bit_2020_g1_dt.png", "png"},
                      TCarryCase{"png/Nikon-D300-12bit_2020_g1_dt.png", "jpg"},
                      TCarryCase{"photos/chelsea.png", "jpg"},
                      TCarryCase{"tiff/ExifTool.tif", "jpg"}));

// Without turning the pixels, the orientation stays what it was.
TEST_F(CarriedMetadata, OrientationStaysWhenThePixelsWereNotTurned) {
  TTempDir Folder;
  const std::string Input = CorpusPath("jpeg-xmp-iptc/IMG-20191006-WA0002_tagged.jpg");
  const std::string Output = Carry(Input, "jpg", Folder, false);
  EXPECT_EQ(ExifToolTags(Output, "-EXIF:Orientation")["Orientation"], "8");
}

// Stripping the location drops the EXIF GPS directory and the XMP
// location and keeps the rest; stripping everything leaves the writer's
// bytes as they were.
TEST_F(CarriedMetadata, StripDropsTheLocationOrEverything) {
  for (const char *File : {"jpeg-xmp-iptc/ColorfulCups_2560x1600.jpg", "photos/IMG_20200827_231612.jpg"}) {
    SCOPED_TRACE(File);
    const std::string Input = CorpusPath(File);
    ASSERT_FALSE(ExifToolTags(Input, "-GPS:all -XMP-exif:GPSLatitude").empty());
    for (const char *Extension : {"jpg", "png"}) {
      TTempDir Folder;
      const std::string Output = Carry(Input, Extension, Folder, true, TMetadataStrip::msGps);
      EXPECT_TRUE(ExifToolTags(Output, "-GPS:all -XMP-exif:all").count("GPSLatitude") == 0);
      EXPECT_TRUE(ExifToolTags(Output, "-GPS:all").empty());
      EXPECT_EQ(ExifToolTags(Output, "-EXIF:Make -EXIF:DateTimeOriginal"),
                ExifToolTags(Input, "-EXIF:Make -EXIF:DateTimeOriginal"));
      EXPECT_EQ(ExifToolBinary(Output, "ICC_Profile") == ExifToolBinary(Input, "ICC_Profile"), true);
    }
  }
  for (const char *Extension : {"jpg", "png"}) {
    TCarriedMetadata Meta;
    std::string Why;
    ASSERT_TRUE(ReadCarriedMetadata(CorpusPath("jpeg-xmp-iptc/ExifTool.jpg"), Meta, Why)) << Why;
    AdaptCarriedMetadata(Meta, OutWidth, OutHeight, true, TMetadataStrip::msAll);
    EXPECT_TRUE(Meta.Empty());
    EXPECT_EQ(Meta.Orientation, 1);
    std::vector<std::uint8_t> Data = Encoded(Extension);
    const std::vector<std::uint8_t> Plain = Data;
    ASSERT_TRUE(EmbedCarriedMetadata(Data, Meta, Why));
    EXPECT_EQ(Data, Plain);
  }
}

// A profile larger than one JPEG segment holds is split over several APP2
// segments; exiftool joins them back to the same bytes. PNG keeps it in
// one compressed iCCP chunk.
TEST_F(CarriedMetadata, LargeProfileArrivesWhole) {
  TCarriedMetadata Meta;
  Meta.Icc.resize(150000);
  for (std::size_t I = 0; I < Meta.Icc.size(); ++I) Meta.Icc[I] = std::uint8_t(I * 7 + I / 251);
  // The header fields readers check: size, version, class, colour space,
  // connection space and the "acsp" signature.
  const std::uint32_t Size = std::uint32_t(Meta.Icc.size());
  for (int I = 0; I < 4; ++I) Meta.Icc[I] = std::uint8_t(Size >> (24 - 8 * I));
  std::memcpy(&Meta.Icc[8], "\x02\x10\x00\x00mntrRGB XYZ ", 16);
  std::memcpy(&Meta.Icc[36], "acsp", 4);
  for (const char *Extension : {"jpg", "png"}) {
    SCOPED_TRACE(Extension);
    std::vector<std::uint8_t> Data = Encoded(Extension);
    std::string Why;
    ASSERT_TRUE(EmbedCarriedMetadata(Data, Meta, Why)) << Why;
    TTempDir Folder;
    WriteBytes(Folder.File(std::string("out.") + Extension), Data);
    const std::string Back = ExifToolBinary(Folder.File(std::string("out.") + Extension), "ICC_Profile");
    EXPECT_TRUE(Back == std::string(Meta.Icc.begin(), Meta.Icc.end())) << Back.size() << " bytes";
  }
}

// A PNG's text chunks reach a PNG output unchanged, next to its EXIF from
// the eXIf chunk and its profile.
TEST_F(CarriedMetadata, PngTextChunksReachAPngOutput) {
  TTempDir Folder;
  const std::string Input = CorpusPath("png/Nikon-D300-12bit_2020_g1_dt.png");
  const std::string Output = Carry(Input, "png", Folder);
  const char *Texts = "-PNG:Datecreate -PNG:Datemodify -PNG:ExifMake -PNG:ExifMakerNote "
                      "-PNG:IccDescription -PNG:Unknown";
  const auto Before = ExifToolTags(Input, Texts);
  EXPECT_EQ(Before.size(), 6u);
  EXPECT_EQ(ExifToolTags(Output, Texts), Before);
  // A JPEG output has no place for them.
  const std::string Jpeg = Carry(Input, "jpg", Folder);
  EXPECT_TRUE(ExifToolTags(Jpeg, Texts).empty());
}

// The text chunks carried are those whose CRC holds, up to IEND;
// those exiv2 carries itself (the description here) are not taken twice.
TEST(CarriedMetadataRead, PngTextChunksSoundUpToTheEnd) {
  auto Chunk = [](const std::string &Type, const std::string &Text, bool GoodCrc = true) {
    std::vector<std::uint8_t> C;
    const std::uint32_t Length = std::uint32_t(Text.size());
    for (int K = 0; K < 4; ++K) C.push_back(std::uint8_t(Length >> (24 - 8 * K)));
    for (const char Ch : Type + Text) C.push_back(std::uint8_t(Ch));
    std::uint32_t Crc = std::uint32_t(crc32(0, C.data() + 4, uInt(4 + Text.size())));
    if (!GoodCrc) Crc ^= 1;
    for (int K = 0; K < 4; ++K) C.push_back(std::uint8_t(Crc >> (24 - 8 * K)));
    return C;
  };
  using namespace std::string_literals;
  const std::string Kept1 = "Author\0Someone"s, Kept2 = "Note\0\0\0\0\0x"s;
  const std::string Broken = "Title\0Broken"s, Own = "Description\0A caption"s;
  const std::string Late = "Late\0After the end"s;
  std::vector<std::uint8_t> Png = Encoded("png");
  const std::size_t End = Png.size() - 12;  // IEND
  std::vector<std::uint8_t> Before;
  for (const auto &C : {Chunk("tEXt", Kept1), Chunk("tEXt", Broken, false), Chunk("tEXt", Own), Chunk("iTXt", Kept2)})
    Before.insert(Before.end(), C.begin(), C.end());
  Png.insert(Png.begin() + std::ptrdiff_t(End), Before.begin(), Before.end());
  const std::vector<std::uint8_t> After = Chunk("tEXt", Late);
  Png.insert(Png.end(), After.begin(), After.end());
  TTempDir Folder;
  const std::string Path = Folder.File("texts.png");
  WriteBytes(Path, Png);
  TCarriedMetadata Meta;
  std::string Why;
  ASSERT_TRUE(ReadCarriedMetadata(Path, Meta, Why)) << Why;
  ASSERT_EQ(Meta.PngTexts.size(), 2u);
  EXPECT_EQ(Meta.PngTexts[0].Type, "tEXt");
  EXPECT_EQ(std::string(Meta.PngTexts[0].Data.begin(), Meta.PngTexts[0].Data.end()), Kept1);
  EXPECT_EQ(Meta.PngTexts[1].Type, "iTXt");
  EXPECT_EQ(std::string(Meta.PngTexts[1].Data.begin(), Meta.PngTexts[1].Data.end()), Kept2);
}

TEST(CarriedMetadataRead, OrientationOfEveryTagAndNoneWithoutIt) {
  for (int Tag = 0; Tag <= 8; ++Tag) {
    TCarriedMetadata Meta;
    std::string Why;
    ASSERT_TRUE(ReadCarriedMetadata(CorpusPath("jpeg-exif/orientation_" + std::to_string(Tag) + ".jpg"),
                                    Meta, Why))
        << Why;
    EXPECT_EQ(Meta.Orientation, Tag);
  }
}

// Files of kinds exiv2 does not know carry nothing and are no failure;
// a file that is not there is one, with a reason.
TEST(CarriedMetadataRead, UnknownKindsCarryNothing) {
  TCarriedMetadata Meta;
  std::string Why;
  for (const char *File : {"other-formats/hopper.ppm", "other-formats/PCX.pcx", "bmp/pal8.bmp"}) {
    EXPECT_TRUE(ReadCarriedMetadata(CorpusPath(File), Meta, Why)) << File << ": " << Why;
    EXPECT_TRUE(Meta.Empty()) << File;
  }
  EXPECT_FALSE(ReadCarriedMetadata(CorpusDir() + "/no-such-file.jpg", Meta, Why));
  EXPECT_FALSE(Why.empty());
}

}  // namespace
}  // namespace qor::test
