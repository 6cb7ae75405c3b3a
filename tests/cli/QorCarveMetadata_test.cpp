// What qor-carve's outputs carry: photographs turned upright by their EXIF
// orientation, and their EXIF, profile, XMP and IPTC in JPEG and PNG
// outputs, checked with exiftool and ImageMagick; --strip, --strip=gps and
// --no-auto-orient.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "cli/CliTestSupport.h"
#include "common/ExifToolSupport.h"

namespace qor::test {
namespace {

class QorCarveMetadata : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ExifToolPresent()) GTEST_SKIP() << "exiftool is not installed (scripts/install-deps)";
  }
  // Runs qor-carve and expects success without a word on standard error.
  void Carve(const std::vector<std::string> &Args) {
    std::vector<std::string> All = {"-q"};
    All.insert(All.end(), Args.begin(), Args.end());
    const TRunResult R = RunQorCarve(All);
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
  }
  TTempDir Folder;
};

// A picture as a 5 x 7 grey thumbnail by ImageMagick, after Options (such
// as -auto-orient).
std::vector<int> GreyThumbnail(const std::string &Path, const std::string &Options = "") {
  const std::string Grey = CommandOutput("convert " + ShellQuoted(Path) + " " + Options +
                                         " -resize '5x7!' -colorspace Gray -depth 8 gray:- 2>/dev/null");
  return std::vector<int>(Grey.begin(), Grey.end());
}

int MeanDifference(const std::vector<int> &A, const std::vector<int> &B) {
  if (A.size() != B.size() || A.empty()) return 256;
  int Sum = 0;
  for (std::size_t I = 0; I < A.size(); ++I) Sum += std::abs(std::uint8_t(A[I]) - std::uint8_t(B[I]));
  return Sum / int(A.size());
}

// The eight orientation files hold an F stored as each tag asks. Carved to
// a size given as the picture is shown (50 x 70 upright), each output has
// that size, orientation 1, and looks like the input turned upright by
// ImageMagick, not like the stored pixels.
TEST_F(QorCarveMetadata, OrientationFilesAreCarvedUpright) {
  for (int Tag = 1; Tag <= 8; ++Tag) {
    SCOPED_TRACE(Tag);
    const std::string Input = CorpusPath("jpeg-exif/orientation_" + std::to_string(Tag) + ".jpg");
    const std::string Output = Folder.File("o" + std::to_string(Tag) + ".png");
    // Two seams each way: the F stays recognisable at 5 x 7 pixels.
    Carve({"--size", "48x68", Input, "-o", Output});
    const auto Tags = ExifToolTags(Output, "-ImageWidth -ImageHeight -EXIF:Orientation");
    EXPECT_EQ(Tags.at("ImageWidth"), "48");
    EXPECT_EQ(Tags.at("ImageHeight"), "68");
    EXPECT_EQ(Tags.at("Orientation"), "1");
    const std::vector<int> Carved = GreyThumbnail(Output);
    const int ToUpright = MeanDifference(Carved, GreyThumbnail(Input, "-auto-orient"));
    // Measured: 9 from the upright picture; 37 to 73 from the stored one.
    EXPECT_LE(ToUpright, 15);
    if (Tag != 1) {
      EXPECT_GT(MeanDifference(Carved, GreyThumbnail(Input)), ToUpright + 20);
    }
  }
}

// --no-auto-orient carves the stored pixels (70 x 50 for tag 6) and keeps
// the tag; a conversion then gives the stored pixels exactly.
TEST_F(QorCarveMetadata, NoAutoOrientKeepsStoredPixelsAndTag) {
  const std::string Input = CorpusPath("jpeg-exif/orientation_6.jpg");
  const std::string Carved = Folder.File("carved.jpg"), Converted = Folder.File("converted.png");
  Carve({"--no-auto-orient", "--size", "60x", Input, "-o", Carved});
  const auto Tags = ExifToolTags(Carved, "-ImageWidth -ImageHeight -EXIF:Orientation");
  EXPECT_EQ(Tags.at("ImageWidth"), "60");
  EXPECT_EQ(Tags.at("ImageHeight"), "50");
  EXPECT_EQ(Tags.at("Orientation"), "6");
  Carve({"--no-auto-orient", Input, "-o", Converted});
  EXPECT_TRUE(SamePixels(DecodeFile(Converted), LoadAsProgram(Input)));
  EXPECT_EQ(ExifToolTags(Converted, "-EXIF:Orientation").at("Orientation"), "6");
}

// Pictures without an orientation to apply carve to the same pixels as
// with --no-auto-orient, and a picture that carries nothing gives the
// same bytes whatever the metadata options.
TEST_F(QorCarveMetadata, PicturesWithoutOrientationAreUntouched) {
  for (const char *File : {"photos/building.jpg", "jpeg-xmp-iptc/iptc.jpg", "photos/chelsea.png"}) {
    SCOPED_TRACE(File);
    const std::string Input = CorpusPath(File);
    const std::string A = Folder.File("a.png"), B = Folder.File("b.png");
    Carve({"--size", "200x150", Input, "-o", A});
    Carve({"--size", "200x150", "--no-auto-orient", "--strip", Input, "-o", B});
    EXPECT_TRUE(SamePixels(DecodeFile(A), DecodeFile(B)));
  }
  const std::string Input = CorpusPath("photos/building.jpg");
  const std::string A = Folder.File("a.jpg"), B = Folder.File("b.jpg");
  Carve({"--size", "800x", Input, "-o", A});
  Carve({"--size", "800x", "--no-auto-orient", "--strip", Input, "-o", B});
  EXPECT_EQ(ReadBytes(A), ReadBytes(B));
}

// A photograph with EXIF, an Adobe RGB profile, XMP and IPTC keywords,
// carved into JPEG and converted into PNG: exiftool reads the same camera,
// keywords and profile; the dimensions are the output's; no thumbnail.
TEST_F(QorCarveMetadata, CarvedAndConvertedOutputsKeepThePhotographsMetadata) {
  const std::string Input = CorpusPath("jpeg-xmp-iptc/ExifTool.jpg");  // 8 x 8
  const char *Kept = "-EXIF:Make -EXIF:Model -EXIF:ExifVersion -IPTC:Keywords -IPTC:By-line "
                     "-XMP:Subject -ProfileDescription";
  const auto Before = ExifToolTags(Input, Kept);
  ASSERT_EQ(Before.at("ProfileDescription"), "Adobe RGB (1998)");
  const std::string Icc = ExifToolBinary(Input, "ICC_Profile");
  for (const char *Name : {"carved.jpg", "converted.png"}) {
    SCOPED_TRACE(Name);
    const std::string Output = Folder.File(Name);
    if (std::string(Name) == "carved.jpg")
      Carve({"--size", "6x5", Input, "-o", Output});
    else
      Carve({Input, "-o", Output});
    EXPECT_EQ(ExifToolTags(Output, Kept), Before);
    EXPECT_TRUE(ExifToolBinary(Output, "ICC_Profile") == Icc);
    const auto Size = ExifToolTags(Output, "-ImageWidth -EXIF:ExifImageWidth -ThumbnailImage");
    EXPECT_EQ(Size.at("ImageWidth"), std::string(Name) == "carved.jpg" ? "6" : "8");
    EXPECT_EQ(Size.count("ThumbnailImage"), 0u);
  }
}

// --strip leaves no EXIF, XMP, IPTC or profile; --strip=gps leaves
// everything but the location.
TEST_F(QorCarveMetadata, StripDropsEverythingOrTheLocation) {
  const std::string All = "-EXIF:all -XMP:all -IPTC:all -ICC_Profile:all -PNG:Datecreate";
  for (const char *File : {"jpeg-xmp-iptc/ExifTool.jpg", "png/Nikon-D300-12bit_2020_g1_dt.png"})
    for (const char *Name : {"s.jpg", "s.png"}) {
      SCOPED_TRACE(std::string(File) + " -> " + Name);
      const std::string Output = Folder.File(Name);
      Carve({"--strip", CorpusPath(File), "-o", Output});
      EXPECT_TRUE(ExifToolTags(Output, All).empty());
    }
  const std::string Photo = CorpusPath("jpeg-xmp-iptc/ColorfulCups_2560x1600.jpg");
  const std::string Output = Folder.File("nogps.jpg");
  Carve({"--strip=gps", Photo, "-o", Output});
  EXPECT_TRUE(ExifToolTags(Output, "-GPS:all -XMP-exif:all").empty());
  const char *Kept = "-EXIF:Make -EXIF:Model -EXIF:DateTimeOriginal -ProfileDescription";
  const auto Before = ExifToolTags(Photo, Kept);
  EXPECT_EQ(Before.size(), 4u);
  EXPECT_EQ(ExifToolTags(Output, Kept), Before);
}

// EXIF that exiv2 cannot read (its first directory said to lie 2 GB
// away): the picture is still written, without metadata, and a warning
// says why; the status stays 0.
TEST(QorCarveMetadataDamaged, UnreadableExifIsAWarning) {
  TTempDir Folder;
  std::vector<std::uint8_t> Data = ReadBytes(CorpusPath("jpeg-exif/orientation_6.jpg"));
  const std::string Header("Exif\0\0", 6);
  const auto At = std::search(Data.begin(), Data.end(), Header.begin(), Header.end());
  ASSERT_NE(At, Data.end());
  const std::size_t Offset = std::size_t(At - Data.begin()) + 6 + 4;
  for (int I = 0; I < 4; ++I) Data[Offset + I] = I == 0 ? 0x7F : 0xFF;
  const std::string Input = Folder.File("damaged.jpg"), Output = Folder.File("out.png");
  WriteBytes(Input, Data);
  const TRunResult R = RunQorCarve({"-q", Input, "-o", Output});
  EXPECT_EQ(R.Status, 0);
  const auto Lines = R.ErrLines();
  ASSERT_EQ(Lines.size(), 1u) << R.Err;
  EXPECT_EQ(Lines[0].rfind("qor-carve: warning: " + Input + ": its metadata cannot be read: ", 0), 0u)
      << Lines[0];
  EXPECT_TRUE(SamePixels(DecodeFile(Output), LoadAsProgram(Input)));
}

TEST(QorCarveMetadataUsage, StripTakesOnlyGps) {
  const TRunResult R = RunQorCarve({"--strip=camera", Chelsea(), "-o", "x.png"});
  EXPECT_EQ(R.Status, 2);
  EXPECT_NE(R.Err.find("--strip: 'camera' is not gps"), std::string::npos) << R.Err;
}

}  // namespace
}  // namespace qor::test
