// XMP and IPTC reading: the corpus files against what exiftool and PIL read
// (EXPECTED.tsv), synthetic files for the rules and the mended walk, and
// damaged input that must fail cleanly.

#include "U_XmpData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "LoaderTestSupport.h"
#include "QORMetaData.h"
#include "U_FileLayer.h"

namespace qor {
namespace {

namespace fs = std::filesystem;

using TRow = test::TExpectedRow;
using test::CorpusPath;
using test::ExpectedRows;
using test::TTempDir;

std::string ReadAll(const std::string &FileName) {
  std::ifstream In(FileName, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path &FileName, const std::string &Bytes) {
  std::ofstream Out(FileName, std::ios::binary);
  Out << Bytes;
}

std::string Be16(int Value) { return {char((Value >> 8) & 0xFF), char(Value & 0xFF)}; }
std::string Be32(std::uint32_t Value) { return Be16(int(Value >> 16)) + Be16(int(Value & 0xFFFF)); }

// A JPEG header: SOI, the given segments, then SOS. The reads never look
// past SOS, so no picture data is needed.
std::string Segment(int Marker, const std::string &Payload) {
  return std::string("\xFF") + char(Marker) + Be16(int(Payload.size()) + 2) + Payload;
}
std::string Jpeg(const std::string &Segments) {
  return std::string("\xFF\xD8") + Segments + Segment(0xDA, std::string(10, '\0'));
}

const std::string XmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string PhotoshopSignature("Photoshop 3.0\0", 14);

std::string XmpSegment(const std::string &Packet) { return Segment(0xE1, XmpSignature + Packet); }

std::string Resource(int Id, const std::string &Data, const std::string &Name = "") {
  std::string Block = "8BIM" + Be16(Id) + char(Name.size()) + Name;
  if ((1 + Name.size()) % 2 != 0) Block += '\0';
  Block += Be32(std::uint32_t(Data.size())) + Data;
  if (Data.size() % 2 != 0) Block += '\0';
  return Block;
}

std::string DataSet(int Record, int Number, const std::string &Value) {
  return std::string("\x1C") + char(Record) + char(Number) + Be16(int(Value.size())) + Value;
}

// A standard packet around one rdf:Description.
std::string Packet(const std::string &Description, const std::string &Begin = "\xEF\xBB\xBF") {
  return "<?xpacket begin=\"" + Begin +
         "\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
         Description +
         "\n </rdf:RDF>\n</x:xmpmeta>\n"
         "<?xpacket end=\"w\"?>";
}

const std::string XmpRatingElement =
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
    "<xmp:Rating>4</xmp:Rating></rdf:Description>";

int BeepCount = 0;
void CountBeep() { ++BeepCount; }

class XmpFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FSavedBeep = DefaultBeepHandler;
    DefaultBeepHandler = CountBeep;
    BeepCount = 0;
  }
  void TearDown() override { DefaultBeepHandler = FSavedBeep; }

  TTempDir Dir;
  TQORMetaData Meta;
  TXmpData &Xmp = Meta.XmpData;

 private:
  TBeepHandler FSavedBeep = nullptr;
};

// ---------------------------------------------------------------------------
// Corpus

// Files whose ratings differ from exiftool's by the reading rules: a rating
// is only found as a child element of a description that declares the
// schema's namespace, and the Microsoft Photo namespace is compared with its
// trailing slash, as Microsoft writes it.
struct TRatingException {
  const char *File;
  int XmpRating;
  int MsRating;
  const char *Why;
};
const TRatingException RatingExceptions[] = {
    {"jpeg-xmp-iptc/exiv2-bug937.jpg", -1, -1,
     "xap:Rating and both MicrosoftPhoto ratings are attributes of rdf:Description"},
    {"sidecar/XMP.xmp", -1, -1, "xap:Rating=\"1\" is an attribute"},
    {"sidecar/FurnaceCreekInn.xmp", 3, -1,
     "exiftool writes the Microsoft Photo namespace without its trailing slash"},
    {"jpeg-xmp-iptc/IMG-20191006-WA0002_tagged.jpg", 2, -1,
     "exiftool writes the Microsoft Photo namespace without its trailing slash"},
};

int ExpectedRating(const std::string &Text) { return Text.empty() ? -1 : std::stoi(Text); }

TEST(XmpCorpusTest, RatingsMatchExpected) {
  const auto Rows = ExpectedRows();
  ASSERT_GT(Rows.size(), 100u);
  int Checked = 0;
  for (const TRow &Row : Rows) {
    const std::string File = Row.at("file");
    const std::string Path = CorpusPath(File);
    TQORMetaData Meta;
    const bool IsSidecar = FileExtension(File) == "xmp";
    const bool Read = IsSidecar ? Meta.XmpData.ReadSidecar(Path) : Meta.XmpData.ReadFromFile(Path);

    int WantXmp = ExpectedRating(Row.at("xmp_rating"));
    int WantMs = ExpectedRating(Row.at("ms_photo_rating"));
    for (const auto &Exception : RatingExceptions) {
      if (File == Exception.File) {
        SCOPED_TRACE(Exception.Why);
        WantXmp = Exception.XmpRating;
        WantMs = Exception.MsRating;
      }
    }
    SCOPED_TRACE(File);
    EXPECT_EQ(Meta.XmpData.XmpRating, WantXmp);
    EXPECT_EQ(Meta.XmpData.MsRating, WantMs);
    // Every sidecar and every JPEG whose header lists an XMP APP1 parses,
    // except ExifTool.jpg: its packet is UTF-16, and only 8-bit packets
    // (UTF-8 in practice) are taken.
    const bool HasPacket = IsSidecar || Row.at("header_facts").find("APP1:XMP") != std::string::npos;
    if (File == "jpeg-xmp-iptc/ExifTool.jpg") {
      EXPECT_FALSE(Read);
    } else if (HasPacket && (IsSidecar || FileExtension(File) == "jpg")) {
      EXPECT_TRUE(Read);
    } else if (!HasPacket) {
      EXPECT_FALSE(Read);
    }
    ++Checked;
  }
  EXPECT_EQ(Checked, int(Rows.size()));
}

TEST(XmpCorpusTest, PacketInJpegWinsOverSidecar) {
  // FurnaceCreekInn.jpg carries a packet without rating; its sidecar holds
  // xmp:Rating 3. The packet in the JPEG is used, the sidecar not read.
  TQORMetaData Meta;
  ASSERT_TRUE(Meta.XmpData.ReadFromFile(CorpusPath("sidecar/FurnaceCreekInn.jpg")));
  EXPECT_EQ(Meta.XmpData.XmpRating, -1);
  EXPECT_EQ(Meta.XmpData.DocumentText().find("MicrosoftPhoto"), std::string::npos);
  EXPECT_EQ(Meta.XmpData.PacketBegin, "\xEF\xBB\xBF");
  EXPECT_EQ(Meta.XmpData.RdfPrefix, "rdf");
  EXPECT_TRUE(Meta.XmpData.RdfElement());
}

TEST(XmpCorpusTest, Utf16PacketDoesNotCrash) {
  // ExifTool.jpg stores its packet in UTF-16: the 8-bit instruction search
  // finds nothing to remove, and whatever the parser makes of it, no rating
  // appears (exiftool reads none either).
  TQORMetaData Meta;
  (void)Meta.XmpData.ReadFromFile(CorpusPath("jpeg-xmp-iptc/ExifTool.jpg"));
  EXPECT_EQ(Meta.XmpData.XmpRating, -1);
  EXPECT_EQ(Meta.XmpData.PacketBegin, "");
}

// The EXPECTED text of record-2 datasets: "2:N=value" joined with " | ",
// ordered by dataset number (the reference tool collects them by number;
// the file order of datasets with the same number is kept); dataset 0 (the
// record version) is shown as its number.
std::string DataSetsText(TIptcList Items, bool Latin1) {
  std::stable_sort(Items.begin(), Items.end(), [](const TIptcSegment &A, const TIptcSegment &B) {
    return A.DataSetNumber < B.DataSetNumber;
  });
  std::string Text;
  for (const TIptcSegment &Item : Items) {
    if (!Text.empty()) Text += " | ";
    Text += "2:" + std::to_string(Item.DataSetNumber) + "=";
    if (Item.DataSetNumber == 0) {
      unsigned Value = 0;
      for (unsigned char C : Item.DataSetValue) Value = Value * 256 + C;
      Text += std::to_string(Value);
    } else if (Latin1) {
      for (unsigned char C : Item.DataSetValue) {
        if (C < 0x80) {
          Text += char(C);
        } else {
          Text += char(0xC0 | (C >> 6));
          Text += char(0x80 | (C & 0x3F));
        }
      }
    } else {
      Text += Item.DataSetValue;
    }
  }
  return Text;
}

TEST(IptcCorpusTest, DataSetsMatchExpected) {
  const std::string Latin1Flag = " [bytes not UTF-8; shown as Latin-1]";
  int Compared = 0;
  for (const TRow &Row : ExpectedRows()) {
    const std::string File = Row.at("file");
    SCOPED_TRACE(File);
    TQORMetaData Meta;
    const bool Read = Meta.IptcData.ReadFromFile(CorpusPath(File));
    std::string Want = Row.at("iptc_record2");
    const auto Extension = FileExtension(File);
    if (Extension != "jpg" && Extension != "jpeg") {
      // IPTC of a TIFF tag or of Photoshop's own resources is not read:
      // only JPEG files are walked, other files fail at once.
      EXPECT_FALSE(Read);
      EXPECT_TRUE(Meta.IptcData.Items.empty());
      continue;
    }
    const bool Latin1 = Want.find(Latin1Flag) != std::string::npos;
    if (Latin1) Want.erase(Want.find(Latin1Flag), Latin1Flag.size());
    EXPECT_EQ(DataSetsText(Meta.IptcData.Items, Latin1), Want);
    if (!Want.empty()) {
      EXPECT_TRUE(Read);
      ++Compared;
    }
  }
  // ExifTool, IMG-..._tagged, IPTC, PhotoMechanic, exiv2-bug937, wIPTCbeg,
  // wIPTCend, iptc, smiley1, flower2 and FurnaceCreekInn.
  EXPECT_EQ(Compared, 11);
}

TEST(IptcCorpusTest, MendedWalkFindsIptcOfPhotoshopFiles) {
  // Photoshop pads names and data to even sizes: in wIPTCend blocks of odd
  // size precede the IPTC block, which a walk without the padding misses.
  // FurnaceCreekInn and flower2 begin their IPTC with the envelope dataset
  // 1:90 (coded character set); the record-2 datasets follow it.
  const std::pair<const char *, std::size_t> Cases[] = {
      {"jpeg-xmp-iptc/iptc-psAPP13-wIPTCend.jpg", 2},
      {"sidecar/FurnaceCreekInn.jpg", 5},
      {"photos/flower2.jpg", 1},
  };
  for (const auto &[File, Count] : Cases) {
    SCOPED_TRACE(File);
    TQORMetaData Meta;
    EXPECT_TRUE(Meta.IptcData.ReadFromFile(CorpusPath(File)));
    EXPECT_EQ(Meta.IptcData.Items.size(), Count);
  }
  // Without an IPTC block the walk runs past the resources into the next
  // marker, which is not a resource block.
  TQORMetaData Meta;
  EXPECT_FALSE(Meta.IptcData.ReadFromFile(CorpusPath("jpeg-xmp-iptc/iptc-psAPP13-noIPTC.jpg")));
  EXPECT_TRUE(Meta.IptcData.Items.empty());
}

// ---------------------------------------------------------------------------
// JPEG segment scanner

struct TSegmentCase {
  const char *Name;
  std::string Bytes;
  int Marker;
  std::string Signature;
  bool Found;
  int Length;
  std::int64_t LengthPos;
};

TEST(FindJpegSegmentTest, Cases) {
  const std::string App1Xmp = Segment(0xE1, XmpSignature + "x");
  const TSegmentCase Cases[] = {
      {"not a JPEG", "\x89PNG\r\n\x1A\n", 0xE1, "", false, 0, 0},
      {"empty", "", 0xE1, "", false, 0, 0},
      {"SOI only", "\xFF\xD8", 0xE1, "", false, 0, 0},
      {"first segment", Jpeg(Segment(0xE1, "abc")), 0xE1, "", true, 5, 4},
      {"fill bytes before marker", "\xFF\xD8\xFF\xFF\xFF\xE1" + Be16(4) + "ab", 0xE1, "", true, 4, 6},
      {"0xFF to end of file", "\xFF\xD8" + std::string(1000, '\xFF'), 0xE1, "", false, 0, 0},
      {"junk between segments", "\xFF\xD8" + Segment(0xE0, "ab") + "X" + Segment(0xE1, "x"),
       0xE1, "", false, 0, 0},
      {"restart markers carry no length", "\xFF\xD8\xFF\xD0\xFF\x01" + Segment(0xE1, "x"), 0xE1, "",
       true, 3, 8},
      {"start of scan ends the search", Jpeg("") + Segment(0xE1, "x"), 0xE1, "", false, 0, 0},
      {"length below 2", "\xFF\xD8\xFF\xE0" + Be16(1) + Segment(0xE1, "x"), 0xE1, "", false, 0, 0},
      {"wanted code with length below 2", "\xFF\xD8\xFF\xE1" + Be16(0), 0xE1, "", false, 0, 0},
      {"length past the end", "\xFF\xD8\xFF\xE0" + Be16(60000) + "ab", 0xE1, "", false, 0, 0},
      {"truncated length", "\xFF\xD8\xFF\xE1\x00", 0xE1, "", false, 0, 0},
      {"signature skips other APP1", Jpeg(Segment(0xE1, std::string("Exif\0\0abc", 9)) + App1Xmp), 0xE1,
       XmpSignature, true, 32, 4 + 11 + 2},
      {"segment shorter than the signature", Jpeg(Segment(0xE1, "Exif") + App1Xmp), 0xE1,
       XmpSignature, true, 32, 4 + 6 + 2},
      {"signature cut by end of file", "\xFF\xD8" + App1Xmp.substr(0, 20), 0xE1, XmpSignature,
       false, 0, 0},
      {"no segment with the signature", Jpeg(Segment(0xE1, std::string("Exif\0\0abc", 9))), 0xE1, XmpSignature,
       false, 0, 0},
  };
  for (const TSegmentCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::istringstream Stream(Case.Bytes);
    int Length = -1;
    std::int64_t LengthPos = -1;
    const bool Found = FindJpegSegment(Stream, std::uint8_t(Case.Marker), Case.Signature, Length,
                                       LengthPos);
    EXPECT_EQ(Found, Case.Found);
    if (Found) {
      EXPECT_EQ(Length, Case.Length);
      EXPECT_EQ(LengthPos, Case.LengthPos);
      EXPECT_EQ(std::int64_t(Stream.tellg()), LengthPos + 2 + std::int64_t(Case.Signature.size()));
    }
  }
}

// ---------------------------------------------------------------------------
// Packet parse

struct TPacketCase {
  const char *Name;
  std::string Packet;
  bool Parses;
  int XmpRating;
  int MsRating;
  std::string RdfPrefix;
  std::string AdobeXap;
  std::string Begin;
};

TEST(XmpPacketTest, Cases) {
  const std::string MsSchema = "xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0/\"";
  const std::string XapFilter = "<?adobe-xap-filters esc=\"CRLF\"?>";
  const TPacketCase Cases[] = {
      {"rating as element", Packet(XmpRatingElement), true, 4, -1, "rdf", "", "\xEF\xBB\xBF"},
      {"rating as attribute",
       Packet("<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
              "xmp:Rating=\"4\"/>"),
       true, -1, -1, "rdf", "", "\xEF\xBB\xBF"},
      {"namespace compared without case, any prefix",
       Packet("<rdf:Description xmlns:xap=\"HTTP://NS.ADOBE.COM/XAP/1.0/\">"
              "<xap:Rating>5</xap:Rating></rdf:Description>"),
       true, 5, -1, "rdf", "", "\xEF\xBB\xBF"},
      {"Microsoft rating, second description",
       Packet("<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>x"
              "</dc:format></rdf:Description><rdf:Description " +
              MsSchema + "><MicrosoftPhoto:Rating>75</MicrosoftPhoto:Rating></rdf:Description>"),
       true, -1, 75, "rdf", "", "\xEF\xBB\xBF"},
      {"Microsoft namespace without trailing slash",
       Packet("<rdf:Description xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0\">"
              "<MicrosoftPhoto:Rating>75</MicrosoftPhoto:Rating></rdf:Description>"),
       true, -1, -1, "rdf", "", "\xEF\xBB\xBF"},
      {"declaring description without the property is passed over",
       Packet("<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:Label>a"
              "</xmp:Label></rdf:Description>" + XmpRatingElement),
       true, 4, -1, "rdf", "", "\xEF\xBB\xBF"},
      {"non-integer rating",
       Packet("<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
              "<xmp:Rating>four</xmp:Rating></rdf:Description>"),
       true, -1, -1, "rdf", "", "\xEF\xBB\xBF"},
      {"no x:xmpmeta wrapper",
       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" + XmpRatingElement +
           "</rdf:RDF>",
       true, -1, -1, "", "", ""},
      {"RDF local name without case, other prefix",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><r:rdf xmlns:r=\"urn:r\">"
       "<r:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:Rating>1</xmp:Rating>"
       "</r:Description></r:rdf></x:xmpmeta>",
       true, 1, -1, "r", "", ""},
      {"single-quoted begin, empty", Packet(XmpRatingElement, ""), true, 4, -1, "rdf", "", ""},
      {"adobe-xap instruction kept and removed", XapFilter + "\n" + Packet(XmpRatingElement), true,
       4, -1, "rdf", XapFilter, "\xEF\xBB\xBF"},
      // The closing instruction has no ">": it stays in the text and the
      // parser refuses it; the read ends.
      {"cut inside the closing instruction",
       Packet(XmpRatingElement).substr(0, Packet(XmpRatingElement).size() - 4), false, -1, -1, "",
       "", "\xEF\xBB\xBF"},
      {"XML that does not parse", Packet("<rdf:Description>"), false, -1, -1, "", "",
       "\xEF\xBB\xBF"},
      {"only instructions", "<?xpacket begin=\"\"?><?xpacket end=\"w\"?>", false, -1, -1, "", "",
       ""},
      {"begin without a closing quote", "<?xpacket begin=\"abc", false, -1, -1, "", "", ""},
  };
  for (const TPacketCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TQORMetaData Meta;
    TXmpData &Xmp = Meta.XmpData;
    EXPECT_EQ(Xmp.ParsePacket(Case.Packet), Case.Parses);
    EXPECT_EQ(Xmp.XmpRating, Case.XmpRating);
    EXPECT_EQ(Xmp.MsRating, Case.MsRating);
    EXPECT_EQ(Xmp.RdfPrefix, Case.RdfPrefix);
    EXPECT_EQ(Xmp.AdobeXapInstruction, Case.AdobeXap);
    EXPECT_EQ(Xmp.PacketBegin, Case.Begin);
    EXPECT_EQ(bool(Xmp.RdfElement()), !Case.RdfPrefix.empty());
  }
}

TEST(XmpPacketTest, ResetKeepsInstructionAndBegin) {
  TQORMetaData Meta;
  TXmpData &Xmp = Meta.XmpData;
  ASSERT_TRUE(Xmp.ParsePacket("<?adobe-xap-filters esc=\"CR\"?>" + Packet(XmpRatingElement)));
  Xmp.Reset();
  EXPECT_EQ(Xmp.XmpRating, -1);
  EXPECT_FALSE(Xmp.RdfElement());
  EXPECT_EQ(Xmp.RdfPrefix, "");
  EXPECT_EQ(Xmp.DocumentText(), "");
  EXPECT_EQ(Xmp.AdobeXapInstruction, "<?adobe-xap-filters esc=\"CR\"?>");
  EXPECT_EQ(Xmp.PacketBegin, "\xEF\xBB\xBF");
}

TEST(XmpPacketTest, AssignCopiesDocumentAndFindsRdfInCopy) {
  TQORMetaData Source, Target;
  ASSERT_TRUE(Source.XmpData.ParsePacket(Packet(XmpRatingElement)));
  Target.XmpData.Assign(Source.XmpData);
  EXPECT_EQ(Target.XmpData.XmpRating, 4);
  EXPECT_EQ(Target.XmpData.RdfPrefix, "rdf");
  EXPECT_EQ(Target.XmpData.DocumentText(), Source.XmpData.DocumentText());
  EXPECT_EQ(&Target.XmpData.Owner(), &Target);
  Source.XmpData.Reset();
  ASSERT_TRUE(Target.XmpData.RdfElement());
  EXPECT_EQ(Target.XmpData.PropertyValue(XmpBasicNamespace, "Rating"), "4");
  // The document is written with tabs.
  EXPECT_NE(Target.XmpData.DocumentText().find("\n\t<rdf:RDF"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Reading files

TEST_F(XmpFileTest, JpegPacketWinsOverSidecar) {
  WriteAll(Dir / "a.jpg", Jpeg(XmpSegment(Packet(XmpRatingElement))));
  WriteAll(Dir / "a.xmp", Packet(
                              "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                              "<xmp:Rating>2</xmp:Rating></rdf:Description>"));
  EXPECT_TRUE(Xmp.ReadFromFile((Dir / "a.jpg").string()));
  EXPECT_EQ(Xmp.XmpRating, 4);
  EXPECT_EQ(BeepCount, 0);
}

TEST_F(XmpFileTest, BadJpegPacketBeepsOnceThenReadsSidecar) {
  WriteAll(Dir / "a.JPEG", Jpeg(XmpSegment(Packet("<rdf:Description>"))));
  EXPECT_FALSE(Xmp.ReadFromFile((Dir / "a.JPEG").string()));
  EXPECT_EQ(BeepCount, 1);
  WriteAll(Dir / "a.xmp", Packet(XmpRatingElement));
  EXPECT_TRUE(Xmp.ReadFromFile((Dir / "a.JPEG").string()));
  EXPECT_EQ(BeepCount, 2);
  EXPECT_EQ(Xmp.XmpRating, 4);
}

TEST_F(XmpFileTest, OtherFilesUseTheSidecarOnly) {
  // A PNG is never searched for a packet; its sidecar is read when present.
  const std::string Png = CorpusPath("png/basn2c08.png");
  fs::copy_file(Png, Dir / "pic.png");
  EXPECT_FALSE(Xmp.ReadFromFile((Dir / "pic.png").string()));
  fs::copy_file(CorpusPath("sidecar/PLUS.xmp"), Dir / "pic.xmp");
  EXPECT_TRUE(Xmp.ReadFromFile((Dir / "pic.png").string()));
  EXPECT_EQ(Xmp.XmpRating, 0);
  // A name without extension gets ".xmp" appended; only the last component
  // counts.
  fs::create_directory(Dir / "d.v2");
  WriteAll(Dir / "d.v2" / "noext.xmp", Packet(XmpRatingElement));
  EXPECT_TRUE(Xmp.ReadFromFile((Dir / "d.v2" / "noext").string()));
  EXPECT_EQ(Xmp.XmpRating, 4);
  // The extension search stops at ":" and "\\" as well: "shot.jpg:1" has
  // none, so it is not searched for a packet and its sidecar is
  // "shot.jpg:1.xmp", not "shot.xmp".
  WriteAll(Dir / "shot.jpg:1", Jpeg(XmpSegment(Packet(XmpRatingElement))));
  WriteAll(Dir / "shot.xmp", Packet(XmpRatingElement));
  EXPECT_FALSE(Xmp.ReadFromFile((Dir / "shot.jpg:1").string()));
  WriteAll(Dir / "shot.jpg:1.xmp", Packet(XmpRatingElement));
  EXPECT_TRUE(Xmp.ReadFromFile((Dir / "shot.jpg:1").string()));
  EXPECT_EQ(ChangeFileExtension("C:\\pics.d\\file", ".xmp"), "C:\\pics.d\\file.xmp");
  EXPECT_EQ(FileExtension("a.b\\c"), "");
  // A JPEG without packet falls back to the sidecar as well.
  WriteAll(Dir / "nopacket.jpg", Jpeg(Segment(0xE0, "JFIF")));
  WriteAll(Dir / "nopacket.xmp", Packet(XmpRatingElement));
  EXPECT_TRUE(Xmp.ReadFromFile((Dir / "nopacket.jpg").string()));
  EXPECT_EQ(BeepCount, 0);
}

TEST_F(XmpFileTest, SidecarEncodings) {
  const std::string Text = Packet(XmpRatingElement);
  std::string Utf16Le = "\xFF\xFE", Utf16Be = "\xFE\xFF";
  // The text is ASCII apart from the begin mark U+FEFF.
  for (std::size_t I = 0; I < Text.size();) {
    if (Text.compare(I, 3, "\xEF\xBB\xBF") == 0) {
      Utf16Le += "\xFF\xFE";
      Utf16Be += "\xFE\xFF";
      I += 3;
    } else {
      Utf16Le += Text[I];
      Utf16Le += '\0';
      Utf16Be += '\0';
      Utf16Be += Text[I];
      ++I;
    }
  }
  std::string CrOnly = Text;
  for (char &C : CrOnly)
    if (C == '\n') C = '\r';
  const std::pair<const char *, std::string> Cases[] = {
      {"UTF-8 without mark", Text},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + Text},
      {"UTF-16 little-endian", Utf16Le},
      {"UTF-16 big-endian", Utf16Be},
      {"CR line ends", CrOnly},
  };
  for (const auto &[Name, Bytes] : Cases) {
    SCOPED_TRACE(Name);
    WriteAll(Dir / "s.xmp", Bytes);
    EXPECT_TRUE(Xmp.ReadSidecar((Dir / "s.xmp").string()));
    EXPECT_EQ(Xmp.XmpRating, 4);
    EXPECT_EQ(Xmp.PacketBegin, "\xEF\xBB\xBF");
  }
}

TEST_F(XmpFileTest, BadSidecarsFail) {
  // A sidecar that is a folder is no file.
  fs::create_directory(Dir / "folder.xmp");
  EXPECT_FALSE(Xmp.ReadFromFile((Dir / "folder.jpg").string()));
  EXPECT_FALSE(Xmp.ReadSidecar((Dir / "folder.xmp").string()));
  // XML that breaks off: the parser keeps the elements before the error,
  // but the read is a failure all the same.
  WriteAll(Dir / "cut.xmp", Packet(XmpRatingElement).substr(0, 200));
  EXPECT_FALSE(Xmp.ReadFromFile((Dir / "cut.png").string()));
  EXPECT_EQ(Xmp.XmpRating, -1);
  WriteAll(Dir / "empty.xmp", "");
  EXPECT_FALSE(Xmp.ReadFromFile((Dir / "empty.bmp").string()));
  EXPECT_FALSE(Xmp.ReadFromFile((Dir / "missing.jpg").string()));
  EXPECT_FALSE(Xmp.ReadFromFile(""));
  // A pipe is no file: opening it would wait for a writer for ever.
  ASSERT_EQ(mkfifo((Dir / "pipe.xmp").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((Dir / "pipe.jpg").c_str(), 0600), 0);
  EXPECT_FALSE(Xmp.ReadFromFile((Dir / "pipe.jpg").string()));
  EXPECT_FALSE(Meta.IptcData.ReadFromFile((Dir / "pipe.jpg").string()));
}

TEST_F(XmpFileTest, UnreadableSidecarFails) {
  WriteAll(Dir / "locked.xmp", Packet(XmpRatingElement));
  fs::permissions(Dir / "locked.xmp", fs::perms::none);
  if (access((Dir / "locked.xmp").c_str(), R_OK) == 0)
    GTEST_SKIP() << "running with rights that read any file";
  EXPECT_FALSE(Xmp.ReadFromFile((Dir / "locked.png").string()));
}

TEST_F(XmpFileTest, DamagedJpegsFail) {
  const std::string Good = Jpeg(XmpSegment(Packet(XmpRatingElement)));
  const std::pair<const char *, std::string> Cases[] = {
      {"segment length past the end", "\xFF\xD8\xFF\xE1" + Be16(65535) + XmpSignature + "<x"},
      {"segment shorter than signature and packet", "\xFF\xD8\xFF\xE1" + Be16(20) + XmpSignature},
      {"empty packet", Jpeg(XmpSegment(""))},
      {"0xFF to end of file", "\xFF\xD8" + std::string(5000, '\xFF')},
      {"not a JPEG", "GIF89a" + Good},
  };
  for (const auto &[Name, Bytes] : Cases) {
    SCOPED_TRACE(Name);
    WriteAll(Dir / "d.jpg", Bytes);
    EXPECT_FALSE(Xmp.ReadFromFile((Dir / "d.jpg").string()));
    EXPECT_EQ(Xmp.XmpRating, -1);
  }
  // Every prefix of a good file ends without a rating or with the full one.
  for (std::size_t Size = 0; Size <= Good.size(); Size += 7) {
    WriteAll(Dir / "p.jpg", Good.substr(0, Size));
    const bool Read = Xmp.ReadFromFile((Dir / "p.jpg").string());
    EXPECT_EQ(Xmp.XmpRating, Read ? 4 : -1) << Size;
  }
}

// ---------------------------------------------------------------------------
// IPTC walk

struct TIptcCase {
  const char *Name;
  std::string Resources;  // what follows the APP13 signature
  bool Read;
  TIptcList Items;
};

TEST(IptcWalkTest, Cases) {
  const std::string Caption = DataSet(2, 120, "caption") + DataSet(2, 25, "kw");
  const TIptcList CaptionItems = {{120, "caption"}, {25, "kw"}};
  const TIptcCase Cases[] = {
      {"IPTC first", Resource(0x0404, Caption), true, CaptionItems},
      {"odd-sized block before IPTC", Resource(0x03ED, "12345") + Resource(0x0404, Caption), true,
       CaptionItems},
      {"named block before IPTC", Resource(0x0425, "1234", "ab") + Resource(0x0404, Caption), true,
       CaptionItems},
      {"named IPTC block", Resource(0x0404, Caption, "IPTC"), true, CaptionItems},
      {"envelope record first",
       Resource(0x0404, DataSet(1, 90, "\x1B%G") + DataSet(1, 0, std::string("\0\4", 2)) + Caption), true,
       CaptionItems},
      {"envelope record only", Resource(0x0404, DataSet(1, 90, "\x1B%G")), true, {}},
      {"record 2 empty value", Resource(0x0404, DataSet(2, 0, std::string("\0\4", 2)) + DataSet(2, 5, "")), true,
       {{0, std::string("\0\4", 2)}, {5, ""}}},
      {"other marker ends the datasets", Resource(0x0404, DataSet(2, 5, "a") + "\x1D" + Caption),
       true, {{5, "a"}}},
      {"later blocks not walked", Resource(0x0404, Caption) + "junk", true, CaptionItems},
      {"no resources at end of file", "", true, {}},
      {"not a resource block", "MeSa" + Resource(0x0404, Caption).substr(4), false, {}},
      {"cut inside the block header", Resource(0x0404, Caption).substr(0, 7), false, {}},
      {"dataset value past the end of file",
       "8BIM" + Be16(0x0404) + std::string(2, '\0') + Be32(40) + DataSet(2, 5, "a") +
           "\x1C\x02\x78" + Be16(9000) + "short",
       true, {{5, "a"}}},
      // A size far beyond the file skips to its end, where the walk finds no
      // further block: nothing is read and nothing is out of bounds.
      {"block size beyond the file", "8BIM" + Be16(0x03ED) + std::string(2, '\0') + Be32(0x7FFFFFFF),
       true, {}},
      {"IPTC size beyond the file",
       "8BIM" + Be16(0x0404) + std::string(2, '\0') + Be32(0xFFFF) + DataSet(2, 5, "a"), true,
       {{5, "a"}}},
  };
  for (const TIptcCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The walk reads the resources to the end of the file: no scan data
    // follows this APP13 in the fixture.
    const std::string Bytes = "\xFF\xD8\xFF\xED" + Be16(int(16 + Case.Resources.size())) +
                              PhotoshopSignature + Case.Resources;
    TQORMetaData Meta;
    std::istringstream Stream(Bytes);
    EXPECT_EQ(Meta.IptcData.ReadFromStream(Stream), Case.Read);
    EXPECT_EQ(Meta.IptcData.Items, Case.Items);
  }
}

TEST(IptcWalkTest, AppendsAndAssignCopies) {
  TTempDir Dir;
  WriteAll(Dir / "i.jpg",
           Jpeg(Segment(0xED, PhotoshopSignature + Resource(0x0404, DataSet(2, 5, "t")))));
  TQORMetaData Meta, Copy;
  ASSERT_TRUE(Meta.IptcData.ReadFromFile((Dir / "i.jpg").string()));
  ASSERT_TRUE(Meta.IptcData.ReadFromFile((Dir / "i.jpg").string()));
  EXPECT_EQ(Meta.IptcData.Items, (TIptcList{{5, "t"}, {5, "t"}}));
  Copy.IptcData.Assign(Meta.IptcData);
  EXPECT_EQ(Copy.IptcData.Items, Meta.IptcData.Items);

  // Files that are not JPEG, missing or folders fail at once.
  WriteAll(Dir / "x.jpg", "P6\n1 1\n255\n\0\0\0");
  EXPECT_FALSE(Meta.IptcData.ReadFromFile((Dir / "x.jpg").string()));
  EXPECT_FALSE(Meta.IptcData.ReadFromFile((Dir / "missing.jpg").string()));
  fs::create_directory(Dir / "folder.jpg");
  EXPECT_FALSE(Meta.IptcData.ReadFromFile((Dir / "folder.jpg").string()));
  EXPECT_EQ(Meta.IptcData.Items.size(), 2u);
}

TEST(IptcWalkTest, DamagedBytesEndCleanly) {
  // Every byte of a resource walk replaced by values that break lengths,
  // markers and signatures: each read answers, with no more datasets than
  // the intact file has.
  const std::string Good =
      Jpeg(Segment(0xED, PhotoshopSignature + Resource(0x03ED, "12345", "n") +
                             Resource(0x0404, DataSet(1, 90, "x") + DataSet(2, 5, "title") +
                                                  DataSet(2, 25, "kw"))));
  for (std::size_t At = 0; At < Good.size(); ++At) {
    for (const char Value : {'\0', '\x01', '\x1C', '\x7F', '\x80', '\xFF'}) {
      std::string Bytes = Good;
      Bytes[At] = Value;
      TQORMetaData Meta;
      std::istringstream Stream(Bytes);
      (void)Meta.IptcData.ReadFromStream(Stream);
      ASSERT_LE(Meta.IptcData.Items.size(), 2u) << At << " " << int(Value);
    }
  }
}

TEST(IptcWalkTest, EveryPrefixOfCorpusFileEndsCleanly) {
  // Cut the tagged photo inside each of its header segments: the reads
  // answer without touching bytes beyond the cut (checked under the address
  // sanitizer) and never find more datasets than the whole file has.
  const std::string Whole = ReadAll(CorpusPath("jpeg-xmp-iptc/IMG-20191006-WA0002_tagged.jpg"));
  ASSERT_FALSE(Whole.empty());
  TQORMetaData Full;
  std::istringstream FullStream(Whole);
  ASSERT_TRUE(Full.IptcData.ReadFromStream(FullStream));
  const std::size_t HeaderEnd = std::min<std::size_t>(Whole.size(), 6000);
  for (std::size_t Size = 0; Size < HeaderEnd; ++Size) {
    TQORMetaData Meta;
    std::istringstream Stream(Whole.substr(0, Size));
    (void)Meta.IptcData.ReadFromStream(Stream);
    ASSERT_LE(Meta.IptcData.Items.size(), Full.IptcData.Items.size()) << Size;
  }
}

}  // namespace
}  // namespace qor
