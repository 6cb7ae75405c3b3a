// qor-carve --info: one JSON object per input with the loaders' names,
// checked against what independent tools read from the corpus
// (EXPECTED.tsv), through the rules the loaders follow.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "QORMetaStream.h"
#include "cli/CliTestSupport.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// Ratings that differ from exiftool's by the XMP reading rules (see the XMP
// reader's tests): a rating counts only as a child element of a description
// that declares its namespace, and the Microsoft Photo namespace is the one
// with the trailing slash.
struct TRatingException {
  const char *File;
  int XmpRating, MsRating;
};
const TRatingException RatingExceptions[] = {
    {"jpeg-xmp-iptc/exiv2-bug937.jpg", -1, -1},  // ratings as attributes
    {"sidecar/FurnaceCreekInn.xmp", 3, -1},      // namespace without slash
    {"jpeg-xmp-iptc/IMG-20191006-WA0002_tagged.jpg", 2, -1},
};

int Rating(const std::string &Text) { return Text.empty() ? -1 : std::stoi(Text); }

// The datasets as EXPECTED.tsv writes them: "2:N=value" joined with " | ",
// ordered by number (file order kept within a number), dataset 0 as the
// number its bytes make.
std::string DataSetsText(const TJson &Iptc) {
  std::vector<std::pair<long long, std::string>> Items;
  for (const TJson &Item : Iptc.Array())
    Items.emplace_back(Item["DataSetNumber"].Int(), Item["DataSetValue"].Str());
  std::stable_sort(Items.begin(), Items.end(),
                   [](const auto &A, const auto &B) { return A.first < B.first; });
  std::string Text;
  for (const auto &[Number, Value] : Items) {
    Text += Text.empty() ? "" : " | ";
    Text += "2:" + std::to_string(Number) + "=";
    if (Number == 0) {
      unsigned Version = 0;
      for (unsigned char C : Value) Version = Version * 256 + C;
      Text += std::to_string(Version);
    } else {
      Text += Value;
    }
  }
  return Text;
}

std::vector<std::string> Kinds(const TJson &Object) {
  std::vector<std::string> Names;
  for (const TJson &Kind : Object["MetaDataType"].Array()) Names.push_back(Kind.Str());
  return Names;
}

bool HasKind(const TJson &Object, const std::string &Kind) {
  const auto Names = Kinds(Object);
  return std::find(Names.begin(), Names.end(), Kind) != Names.end();
}

TEST(QorCarveInfo, JpegCorpusMatchesExpected) {
  std::vector<std::string> Files;
  std::vector<std::string> Args = {"--info"};
  for (const TExpectedRow &Row : ExpectedRows())
    if (Field(Row, "format") == "JPEG") {
      Files.push_back(Field(Row, "file"));
      Args.push_back(CorpusPath(Files.back()));
    }
  ASSERT_GT(Files.size(), 30u);
  const TRunResult R = RunQorCarve(Args);
  ASSERT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  bool AllRead = false;
  const std::vector<TJson> Objects = ReadJsonLines(R.Out, AllRead);
  ASSERT_TRUE(AllRead) << R.Out;
  ASSERT_EQ(Objects.size(), Files.size());

  int Orientations = 0, Ratings = 0, IptcLists = 0;
  for (std::size_t I = 0; I < Files.size(); ++I) {
    const std::string &File = Files[I];
    SCOPED_TRACE(File);
    const TExpectedRow &Row = *ExpectedRow(File);
    const TJson &J = Objects[I];
    EXPECT_EQ(J["File"].Str(), CorpusPath(File));
    EXPECT_EQ(J["LoadResult"].Int(), 1);
    // Full size, also for photographs far beyond the preview area.
    EXPECT_EQ(std::to_string(J["Width"].Int()), Field(Row, "width"));
    EXPECT_EQ(std::to_string(J["Height"].Int()), Field(Row, "height"));
    EXPECT_EQ(std::to_string(J["SystemData"]["Size"].Int()), Field(Row, "bytes"));
    EXPECT_EQ(J["ImageData"]["Width"].Int(), J["Width"].Int());
    EXPECT_EQ(J["ImageData"]["Height"].Int(), J["Height"].Int());
    // mtExif is never read; mtSystem, mtImage and mtQOR always are.
    EXPECT_FALSE(HasKind(J, "mtExif"));
    for (const char *Kind : {"mtSystem", "mtImage", "mtQOR"}) EXPECT_TRUE(HasKind(J, Kind)) << Kind;
    EXPECT_EQ(J.Has("Interest"), HasKind(J, "mtQOR"));

    // Each kind's keys appear exactly when the kind was read.
    EXPECT_EQ(J.Has("ExifData"), HasKind(J, "mtOrientation"));
    EXPECT_EQ(J.Has("Xmp"), HasKind(J, "mtXMP"));
    EXPECT_EQ(J.Has("Iptc"), HasKind(J, "mtIPTC"));

    if (J.Has("ExifData")) {
      const long long Orientation = J["ExifData"]["Orientation"].Int();
      // This file stores the tag as a signed number, which the loader's
      // EXIF reader does not take.
      if (File == "jpeg-exif/bug725582-testrotate.jpg") {
        EXPECT_EQ(Orientation, 0);
      } else if (Orientation != 0 || Field(Row, "orientation_0x112") != "-") {
        EXPECT_EQ(std::to_string(Orientation), Field(Row, "orientation_0x112"));
      }
      Orientations += Orientation > 1;
    }

    int WantXmp = Rating(Field(Row, "xmp_rating")), WantMs = Rating(Field(Row, "ms_photo_rating"));
    for (const auto &E : RatingExceptions)
      if (File == E.File) {
        WantXmp = E.XmpRating;
        WantMs = E.MsRating;
      }
    if (J.Has("Xmp")) {
      EXPECT_EQ(J["Xmp"]["XmpRating"].Int(), WantXmp);
      EXPECT_EQ(J["Xmp"]["MsRating"].Int(), WantMs);
      EXPECT_EQ(J["Xmp"]["RdfPrefix"].Str(), "rdf");
      Ratings += WantXmp >= 0;
    } else {
      EXPECT_EQ(WantXmp, -1);
      EXPECT_EQ(WantMs, -1);
    }

    std::string WantIptc = Field(Row, "iptc_record2");
    const std::string Latin1Flag = " [bytes not UTF-8; shown as Latin-1]";
    if (WantIptc.find(Latin1Flag) != std::string::npos) WantIptc.erase(WantIptc.find(Latin1Flag), Latin1Flag.size());
    if (J.Has("Iptc")) {
      EXPECT_EQ(DataSetsText(J["Iptc"]), WantIptc);
      IptcLists += !WantIptc.empty();
    } else {
      EXPECT_EQ(WantIptc, "");
    }
  }
  // Pentax (8) and the Nikon D70 (6); ColorfulCups, the tagged copy and
  // bug884a carry ratings; eleven files carry IPTC datasets.
  EXPECT_GE(Orientations, 2);
  EXPECT_GE(Ratings, 3);
  EXPECT_EQ(IptcLists, 11);
}

TEST(QorCarveInfo, KindsNotReadAreLeftOut) {
  TTempDir Dir;
  // A PNG beside an XMP sidecar: the standard loader reads the sidecar, no
  // loader reads the JPEG kinds.
  const std::string Png = Dir.CopyAs(Chelsea(), "FurnaceCreekInn.png");
  Dir.CopyAs(CorpusPath("sidecar/FurnaceCreekInn.xmp"), "FurnaceCreekInn.xmp");
  const TRunResult R = RunQorCarve({"--info", Png, Dir.File("missing.jpg")});
  EXPECT_EQ(R.Status, 3);
  ASSERT_EQ(R.ErrLines().size(), 1u);
  EXPECT_NE(R.Err.find("qor-carve: " + Dir.File("missing.jpg") + ": no such file (load result 3)"),
            std::string::npos);
  bool AllRead = false;
  const std::vector<TJson> Objects = ReadJsonLines(R.Out, AllRead);
  ASSERT_TRUE(AllRead) << R.Out;
  ASSERT_EQ(Objects.size(), 2u);
  EXPECT_EQ(Objects[0].Keys(), (std::vector<std::string>{"File", "LoadResult", "Width", "Height",
                                                          "MetaDataType", "SystemData", "Xmp",
                                                          "Interest", "Comment"}));
  EXPECT_EQ(Kinds(Objects[0]), (std::vector<std::string>{"mtSystem", "mtQOR", "mtXMP"}));
  EXPECT_EQ(Objects[0]["Xmp"]["XmpRating"].Int(), 3);
  EXPECT_EQ(Objects[0]["Width"].Int(), 451);
  // The missing file: nothing was read.
  EXPECT_EQ(Objects[1].Keys(), (std::vector<std::string>{"File", "LoadResult", "Width", "Height",
                                                          "MetaDataType"}));
  EXPECT_EQ(Objects[1]["LoadResult"].Int(), 3);
  EXPECT_EQ(Objects[1]["Width"].Int(), 0);
}

TEST(QorCarveInfo, FileTimesAndOwnMetadata) {
  TTempDir Dir;
  const std::string File = Dir.CopyAs(CorpusPath("photos/flower2.jpg"), "flower \"2\".jpg");
  // Last written 4 March 2021, 05:06:07.250, local time.
  std::tm Local{};
  Local.tm_year = 121;
  Local.tm_mon = 2;
  Local.tm_mday = 4;
  Local.tm_hour = 5;
  Local.tm_min = 6;
  Local.tm_sec = 7;
  Local.tm_isdst = -1;
  const std::time_t When = std::mktime(&Local);
  const timespec Times[2] = {{When, 250000000}, {When, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, File.c_str(), Times, 0), 0);
  TQORMetaData Own;
  Own.Interest = 3;
  Own.Comment = "Tom & Jerry";
  const bool Stored = WriteMetaDataStream(Own, File);

  const TRunResult R = RunQorCarve({"--info", File});
  ASSERT_EQ(R.Status, 0) << R.Err;
  bool AllRead = false;
  const std::vector<TJson> Objects = ReadJsonLines(R.Out, AllRead);
  ASSERT_TRUE(AllRead) << R.Out;
  ASSERT_EQ(Objects.size(), 1u);
  const TJson &J = Objects[0];
  EXPECT_EQ(J["File"].Str(), File);  // quotes escaped and read back
  EXPECT_EQ(J["SystemData"]["DateModified"].Str(), "2021-03-04T05:06:07.250");
  if (Stored) {
    EXPECT_EQ(J["Interest"].Int(), 3);
    EXPECT_EQ(J["Comment"].Str(), "Tom & Jerry");
  } else {
    // A file system without user extended attributes keeps no stream.
    EXPECT_EQ(J["Interest"].Int(), 0);
  }
  // Bytes that are not UTF-8 are escaped one by one, so the line stays
  // valid JSON: smiley1.jpg's copyright sign is a single Latin-1 byte.
  const TRunResult Smiley = RunQorCarve({"--info", CorpusPath("jpeg-xmp-iptc/smiley1.jpg")});
  EXPECT_NE(Smiley.Out.find("\"\\u00A9 2004 Nobody\""), std::string::npos) << Smiley.Out;
}

}  // namespace
}  // namespace qor::test
