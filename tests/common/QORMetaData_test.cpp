// The metadata container: its reset, its copy, the GPS texts and the set of
// metadata kinds.

#include "QORMetaData.h"

#include <gtest/gtest.h>

#include <string>

namespace qor {
namespace {

// Each kind is one bit of a single byte: mtSystem is bit 0 (1) and mtOrientation is bit 6 (64).
// The other six kinds fill bits 0 to 5, which gives 63.
TEST(MetaDataTypeTest, KindsAreTheBitsOfOneByte) {
  static_assert(sizeof(TMetaDataType) == 1);
  EXPECT_EQ(TMetaDataType(mtSystem).Byte(), 1);
  EXPECT_EQ(TMetaDataType(mtOrientation).Byte(), 64);
  EXPECT_EQ((mtSystem | mtImage | mtQOR | mtExif | mtIPTC | mtXMP), mtAllButOrientation);
  EXPECT_EQ(mtAllButOrientation.Byte(), 63);

  // A load removes what it has read from the wanted kinds.
  TMetaDataType Remaining = mtAllButOrientation;
  // Exclude and -= both remove kinds. The - operator gives the kinds of the left set that are
  // missing from the right one.
  Remaining.Exclude(mtXMP);
  Remaining -= mtSystem | mtQOR;
  EXPECT_EQ(Remaining, mtImage | mtExif | mtIPTC);
  EXPECT_EQ(mtAllButOrientation - Remaining, mtSystem | mtQOR | mtXMP);
  EXPECT_TRUE(Remaining.Contains(mtExif));
  EXPECT_FALSE(Remaining.Contains(mtXMP));
  EXPECT_TRUE(TMetaDataType().Empty());
  // FromByte keeps only the low seven bits, so 0xFF becomes 0x7F.
  EXPECT_EQ(TMetaDataType::FromByte(0xFF).Byte(), 0x7F);
}

// A container with every field away from its reset value.
void Fill(TQORMetaData &Meta) {
  Meta.SystemData = {45000.5, 45001.25, 45002.75, 123456789012};
  Meta.ImageData = {640, 480};
  TExifData &Exif = Meta.ExifData;
  Exif.ImageWidth = 6000;
  Exif.ImageHeight = 4000;
  Exif.Description = "d";
  Exif.Date = Exif.DateOriginal = Exif.DateDigitized = 40000;
  Exif.CameraModel = Exif.Software = Exif.Artist = Exif.Copyright = "x";
  Exif.Aperture = Exif.FNumber = Exif.ExposureTime = 2.8L;
  Exif.ExposureProgram = 2;
  Exif.Flash = true;
  Exif.IsoSpeed = 200;
  Exif.ShutterSpeed = Exif.FocalLength = Exif.SubjectDistance = 1.5L;
  Exif.SubjectDistanceRange = Exif.SceneCapture = Exif.Sharpness = Exif.Saturation = "y";
  Exif.WhiteBalance = Exif.LensName = Exif.GpsLatitudeRef = Exif.GpsLongitudeRef = "z";
  Exif.Orientation = 6;
  Exif.OrgOrientation = 8;
  Exif.ColorSpace = 1;
  Exif.Rating = 3;
  Exif.MsRating = 50;
  Exif.DpiX = Exif.DpiY = 300;
  Exif.SetGpsLatitudeStr("48|51|24.5");
  Exif.SetGpsLongitudeStr("2|21|3.25");
  Meta.MetaDataType = mtSystem | mtXMP;
  Meta.HasEXIF = true;
  // A stream name other than the default, to show that Reset restores the default and Assign
  // copies this one.
  Meta.QorMetaDataStreamName = ":other:$DATA";
  Meta.Interest = 7;
  Meta.Comment = "c";
  Meta.ExifList.push_back({0x112, 3, 1, std::int64_t(6)});
  // An ASSERT inside this void helper only returns from Fill. The calling test goes on with a
  // partly filled container.
  ASSERT_TRUE(Meta.XmpData.ParsePacket(
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:Rating>5</xmp:Rating>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>"));
  // This IPTC dataset is one of the parts ResetKeepsImageDataAndIptc expects to survive.
  Meta.IptcData.Items.push_back({25, "keyword"});
}

TEST(QORMetaDataTest, CreateStartsReset) {
  TQORMetaData Meta;
  EXPECT_EQ(Meta.ExifData.Rating, -1);
  EXPECT_EQ(Meta.ExifData.MsRating, -1);
  EXPECT_EQ(Meta.XmpData.XmpRating, -1);
  // A fresh container already holds the default stream name that Reset later restores.
  EXPECT_EQ(Meta.QorMetaDataStreamName, std::string(":\x05QorSummaryInformation:$DATA"));
  EXPECT_EQ(Meta.ImageData, TImageData());
  EXPECT_TRUE(Meta.MetaDataType.Empty());
}

TEST(QORMetaDataTest, ResetKeepsImageDataAndIptc) {
  TQORMetaData Meta;
  Fill(Meta);
  Meta.Reset();

  EXPECT_EQ(Meta.Interest, 0);
  EXPECT_EQ(Meta.Comment, "");
  EXPECT_FALSE(Meta.HasEXIF);
  EXPECT_EQ(Meta.QorMetaDataStreamName, DefaultQorMetaDataStreamName);
  EXPECT_EQ(Meta.SystemData, TSystemData());
  EXPECT_TRUE(Meta.MetaDataType.Empty());
  EXPECT_TRUE(Meta.ExifList.empty());
  // XMP is cleared too: the rating goes back to -1 and no RDF element is left in the document.
  EXPECT_EQ(Meta.XmpData.XmpRating, -1);
  EXPECT_FALSE(Meta.XmpData.RdfElement());

  const TExifData &Exif = Meta.ExifData;
  EXPECT_EQ(Exif.Rating, -1);
  EXPECT_EQ(Exif.MsRating, -1);
  EXPECT_EQ(Exif.GpsLatitudeStr(), "0|0|0");
  EXPECT_EQ(Exif.GpsLongitudeStr(), "0|0|0");
  EXPECT_EQ(Exif.ImageWidth, 0);
  EXPECT_EQ(Exif.Description, "");
  EXPECT_EQ(Exif.FNumber, 0);
  EXPECT_FALSE(Exif.Flash);
  EXPECT_EQ(Exif.Orientation, 0);
  EXPECT_EQ(Exif.DpiX, 0);
  EXPECT_EQ(Exif.LensName, "");
  // Every field, not only the ones named above.
  TExifData Cleared;
  Cleared.Rating = Cleared.MsRating = -1;
  EXPECT_EQ(Exif, Cleared);

  // The size of the previous picture and its IPTC datasets survive.
  EXPECT_EQ(Meta.ImageData, (TImageData{640, 480}));
  EXPECT_EQ(Meta.IptcData.Items, (TIptcList{{25, "keyword"}}));
}

TEST(QORMetaDataTest, AssignCopiesEveryPart) {
  TQORMetaData Source, Target;
  Fill(Source);
  Target.Assign(Source);
  EXPECT_EQ(Target.SystemData, Source.SystemData);
  EXPECT_EQ(Target.ImageData, Source.ImageData);
  EXPECT_EQ(Target.ExifData, Source.ExifData);
  EXPECT_EQ(Target.ExifData.GpsLatitudeStr(), "48|51|24.5");
  EXPECT_EQ(Target.MetaDataType, Source.MetaDataType);
  EXPECT_TRUE(Target.HasEXIF);
  EXPECT_EQ(Target.QorMetaDataStreamName, ":other:$DATA");
  EXPECT_EQ(Target.Interest, 7);
  EXPECT_EQ(Target.Comment, "c");
  EXPECT_EQ(Target.ExifList, Source.ExifList);
  EXPECT_EQ(Target.IptcData.Items, Source.IptcData.Items);
  EXPECT_EQ(Target.XmpData.XmpRating, 5);
  EXPECT_EQ(Target.XmpData.DocumentText(), Source.XmpData.DocumentText());
  // The holders keep belonging to their own container and document.
  EXPECT_EQ(&Target.XmpData.Owner(), &Target);
  EXPECT_EQ(&Target.IptcData.Owner(), &Target);
  Source.Reset();
  EXPECT_EQ(Target.XmpData.PropertyValue(XmpBasicNamespace, "Rating"), "5");
}

// When Changes is false the setter must leave the old values in place and Values is ignored.
struct TGpsCase {
  const char *Text;
  bool Changes;
  long double Values[3];
};

// The setter takes effect only when the text splits into exactly three parts. Spaces and '|' both
// separate parts, and quotes around a part are dropped. A part that is not a plain decimal becomes
// 0 while the others still count, so "1|2|x" gives {1, 2, 0}.
TEST(ExifGpsTest, SetterSplitsDelimitedText) {
  const TGpsCase Cases[] = {
      {"1|2", false, {}},
      {"1|2|x", true, {1, 2, 0}},
      {"1|2|3|4", false, {}},
      {"", false, {}},
      {"48|51|24.5", true, {48, 51, 24.5L}},
      {" 1 | 2 | 3 ", true, {1, 2, 3}},
      {"1 2 3", true, {1, 2, 3}},        // spaces separate as well
      {"1|2|", true, {1, 2, 0}},         // a delimiter at the end adds an empty part
      {"1||3", true, {1, 0, 3}},
      {"\"1\"|\"2\"|\"3.5\"", true, {1, 2, 3.5L}},
      {"\"1 2\"|3|4", true, {0, 3, 4}},  // a quoted part with a space is no number
      {"-1.5e1|+2|.25", true, {-15, 2, 0.25L}},
      {"1,5|2|3", true, {0, 2, 3}},      // only "." separates decimals
      {"inf|nan|0x10", true, {0, 0, 0}},
  };
  for (const TGpsCase &Case : Cases) {
    SCOPED_TRACE(Case.Text);
    TExifData Exif;
    // Starting from 7, 8, 9 tells an unchanged result apart from one set to zeros.
    Exif.GpsLatitude = {7, 8, 9};
    Exif.SetGpsLatitudeStr(Case.Text);
    const std::array<long double, 3> Want =
        Case.Changes ? std::array<long double, 3>{Case.Values[0], Case.Values[1], Case.Values[2]}
                     : std::array<long double, 3>{7, 8, 9};
    EXPECT_EQ(Exif.GpsLatitude, Want);
    // Only latitude is touched, so longitude keeps its zero start.
    EXPECT_EQ(Exif.GpsLongitude, (std::array<long double, 3>{}));
  }
}

// The getter prints at most 15 significant digits in the shortest form. So 0.1 + 0.2 prints "0.3"
// and 1/3 prints fifteen threes. Very small or large values use E notation with no plus sign or
// padding, such as "1E-5" and "1E20".
TEST(ExifGpsTest, GetterUsesShortestForm) {
  const std::pair<std::array<long double, 3>, const char *> Cases[] = {
      {{48, 51, 24.5L}, "48|51|24.5"},
      {{0, 0, 0}, "0|0|0"},
      {{-122, 0.1L + 0.2L, 1.0L / 3}, "-122|0.3|0.333333333333333"},
      {{0.0001L, 0.00001L, 1e20L}, "0.0001|1E-5|1E20"},
  };
  for (const auto &[Values, Text] : Cases) {
    TExifData Exif;
    Exif.GpsLongitude = Values;
    EXPECT_EQ(Exif.GpsLongitudeStr(), Text);
    // The text reads back into the values it came from, up to 15 digits.
    TExifData Back;
    // Reading the text back and printing it again must give the same text.
    Back.SetGpsLongitudeStr(Exif.GpsLongitudeStr());
    EXPECT_EQ(Back.GpsLongitudeStr(), Text);
  }
}

}  // namespace
}  // namespace qor
