// The program's own metadata stream: an extended attribute of the picture
// file holding one QORMetaData element.

#include "QORMetaStream.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qor {
namespace {

namespace fs = std::filesystem;

// The name under which the stream is stored, in the "user." namespace.
// TextIsOneElementWithEncodedAttributes checks that MetaStreamAttributeName gives the same name
// for a fresh container.
const std::string AttributeName = std::string("user.\x05QorSummaryInformation");

class MetaStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, which is why a writable copy of the pattern
    // is passed.
    std::string Pattern = (fs::temp_directory_path() / "qor-stream-XXXXXX").string();
    FDir = mkdtemp(Pattern.data());
    FFile = (FDir / "picture.png").string();
    std::ofstream(FFile) << "not a picture; the stream does not care";
    // The file systems the tests run on keep user attributes; where they do
    // not, only the failure paths can be checked.
    FHasAttributes = setxattr(FFile.c_str(), "user.qor-probe", "1", 1, 0) == 0;
    // The probe is removed again so that the picture file carries no attribute when a test starts.
    removexattr(FFile.c_str(), "user.qor-probe");
  }
  void TearDown() override {
    std::error_code Error;
    // The error_code overload keeps a cleanup failure from throwing out of TearDown.
    fs::remove_all(FDir, Error);
  }

  std::string StoredText() const {
    char Buffer[1024];
    const ssize_t Size = getxattr(FFile.c_str(), AttributeName.c_str(), Buffer, sizeof Buffer);
    return Size < 0 ? std::string("<none>") : std::string(Buffer, std::size_t(Size));
  }
  void Store(const std::string &Text) const {
    // Flags 0 create the attribute or replace the existing value.
    ASSERT_EQ(setxattr(FFile.c_str(), AttributeName.c_str(), Text.data(), Text.size(), 0), 0);
  }

  fs::path FDir;
  std::string FFile;
  bool FHasAttributes = false;
};

TEST_F(MetaStreamTest, TextIsOneElementWithEncodedAttributes) {
  // ">" needs no escape inside an attribute value.
  EXPECT_EQ(BuildMetaStreamText(3, "Tom & Jerry <\"x\">"),
            "<QORMetaData Interest=\"3\" Comment=\"Tom &amp; Jerry &lt;&quot;x&quot;>\"/>");
  TQORMetaData Meta;
  EXPECT_EQ(MetaStreamAttributeName(Meta), AttributeName);
}

TEST_F(MetaStreamTest, WriteThenRead) {
  if (!FHasAttributes) GTEST_SKIP() << "file system without user extended attributes";
  TQORMetaData Meta;
  Meta.Interest = -42;
  Meta.Comment = "Tom & Jerry\r\nline two, caf\xC3\xA9, tab\t<end>";
  ASSERT_TRUE(WriteMetaDataStream(Meta, FFile));
  // The negative Interest is stored as written. The CR LF in the comment must come out encoded,
  // since the stored text holds no newline.
  EXPECT_NE(StoredText().find("Interest=\"-42\""), std::string::npos);
  EXPECT_EQ(StoredText().find('\n'), std::string::npos);

  TQORMetaData Back;
  ReadMetaDataStream(FFile, Back);
  EXPECT_EQ(Back.Interest, -42);
  EXPECT_EQ(Back.Comment, Meta.Comment);

  // A second write replaces the stream.
  Meta.Interest = 1;
  Meta.Comment.clear();
  ASSERT_TRUE(WriteMetaDataStream(Meta, FFile));
  ReadMetaDataStream(FFile, Back);
  EXPECT_EQ(Back.Interest, 1);
  EXPECT_EQ(Back.Comment, "");
}

struct TStreamCase {
  const char *Name;
  std::string Text;
  int Interest;
  std::string Comment;
};

// Text that is not XML, is unterminated, is empty or has another root leaves the container
// untouched ("keep" and 7). A missing attribute in a good element gives 0 or "". An Interest that
// is not an integer, or 4294967296 (2^32), which is beyond 32 bits, rejects the whole element.
TEST_F(MetaStreamTest, ReadCases) {
  if (!FHasAttributes) GTEST_SKIP() << "file system without user extended attributes";
  const TStreamCase Cases[] = {
      {"entity-encoded ampersand", "<QORMetaData Interest=\"3\" Comment=\"a &amp; b\"/>", 3,
       "a & b"},
      {"with declaration", "<?xml version=\"1.0\"?>\r\n<QORMetaData Interest=\"5\" Comment=\"x\"/>",
       5, "x"},
      {"Interest missing", "<QORMetaData Comment=\"only\"/>", 0, "only"},
      {"Comment missing", "<QORMetaData Interest=\"9\"/>", 9, ""},
      {"another root element", "<Other Interest=\"5\" Comment=\"no\"/>", 7, "keep"},
      {"Interest not an integer", "<QORMetaData Interest=\"high\" Comment=\"no\"/>", 7, "keep"},
      {"Interest beyond 32 bits", "<QORMetaData Interest=\"4294967296\" Comment=\"no\"/>", 7,
       "keep"},
      {"not XML", "QORMetaData Interest=5", 7, "keep"},
      {"unterminated element", "<QORMetaData Interest=\"5\" Comment=\"no\"", 7, "keep"},
      {"empty", "", 7, "keep"},
  };
  for (const TStreamCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Store(Case.Text);
    TQORMetaData Meta;
    Meta.Interest = 7;
    Meta.Comment = "keep";
    ReadMetaDataStream(FFile, Meta);
    EXPECT_EQ(Meta.Interest, Case.Interest);
    EXPECT_EQ(Meta.Comment, Case.Comment);
  }
}

TEST_F(MetaStreamTest, ReadingNeverFails) {
  TQORMetaData Meta;
  Meta.Interest = 7;
  Meta.Comment = "keep";
  // The picture with no stream, a missing file, an empty name, a folder and a /proc file all fail
  // quietly and change nothing.
  for (const std::string &Name : {FFile, (FDir / "missing.png").string(), std::string(),
                                  FDir.string(), std::string("/proc/self/status")}) {
    SCOPED_TRACE(Name);
    ReadMetaDataStream(Name, Meta);
    EXPECT_EQ(Meta.Interest, 7);
    EXPECT_EQ(Meta.Comment, "keep");
  }
  // After the registry's reset a file without stream reads as 0 and empty.
  Meta.Reset();
  ReadMetaDataStream(FFile, Meta);
  EXPECT_EQ(Meta.Interest, 0);
  EXPECT_EQ(Meta.Comment, "");
}

TEST_F(MetaStreamTest, WriteReportsFailure) {
  TQORMetaData Meta;
  Meta.Interest = 2;
  EXPECT_FALSE(WriteMetaDataStream(Meta, (FDir / "missing.png").string()));
  // A failed write to a missing file does not create the file.
  EXPECT_FALSE(fs::exists(FDir / "missing.png"));
  EXPECT_FALSE(WriteMetaDataStream(Meta, ""));
  // The kernel keeps no attribute value above 64 KiB, on any file system.
  Meta.Comment.assign(70000, 'c');
  EXPECT_FALSE(WriteMetaDataStream(Meta, FFile));
  EXPECT_EQ(StoredText(), "<none>");
}

}  // namespace
}  // namespace qor
