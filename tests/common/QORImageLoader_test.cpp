// The loader base and the registry: visiting order, result codes, emptied
// bitmaps, metadata kinds, load mode names, file-name rules, file times and
// the trace switch.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LoaderTestSupport.h"
#include "QORIJL2Loader.h"
#include "QORImageLoader.h"
#include "QORImageLoaderFactory.h"
#include "QORMetaStream.h"
#include "QORStdLoader.h"
#include "U_FileLayer.h"

namespace qor {
namespace {

using test::CorpusPath;
using test::TTempDir;

// A loader whose answers and calls the tests control and count.
class TFakeLoader : public TQORImageLoader {
 public:
  // The extension is compared with the upper-cased extension of the file name, so it must be given
  // in upper case with its dot. For "picture.fak" CanLoad compares ".FAK", which means ".fak"
  // would never match.
  TFakeLoader(std::string Ext, TLoadResult Answer) : FExt(std::move(Ext)), FAnswer(Answer) {}

  // Matches by extension alone, so the fixture file's contents never matter. When ThrowInCanLoad
  // is set it throws before matching, which lets a test see how the registry turns an exception
  // from this step into a result.
  bool CanLoad(const std::string &FileName) override {
    if (ThrowInCanLoad) throw std::runtime_error("CanLoad");
    return AsciiUpper(LoaderFileExt(FileName)) == FExt;
  }
  // The call is counted and its mode recorded before any throw, so calls that throw are counted
  // too. Only an lrDone answer sizes the bitmap, to 7 by 5. Every other answer leaves the bitmap
  // as it was handed in, so any emptying a test sees was done by the registry.
  TLoadResult LoadImage(TBitmap32 *Bitmap, const std::string &, TLoadMode Mode) override {
    ++ImageCalls;
    LastMode = Mode;
    if (ThrowInLoad) throw std::runtime_error("LoadImage");
    if (FAnswer == lrDone) Bitmap->SetSize(7, 5);
    return FAnswer;
  }
  // Counts the call and then answers whatever the base answers, which FixedAnswers shows is
  // lrFailed.
  TLoadResult LoadThumbnail(TBitmap32 &Bitmap, const std::string &FileName) override {
    ++ThumbnailCalls;
    return TQORImageLoader::LoadThumbnail(Bitmap, FileName);
  }
  // The base first fills the system data and strikes mtSystem for a file that exists; then every
  // kind in Reads is struck. For example, with mtSystem | mtQOR wanted and Reads = mtQOR, nothing
  // is left, so the answer is lrDone. The base's own lrFailed answer is ignored.
  TLoadResult LoadMetaData(TQORMetaData &Meta, const std::string &FileName,
                           TMetaDataType &Kinds) override {
    ++MetaCalls;
    TQORImageLoader::LoadMetaData(Meta, FileName, Kinds);
    Kinds -= Reads;
    return Kinds.Empty() ? lrDone : lrPartial;
  }

  // The kinds this loader claims to have read. It starts empty, so by default only the base's
  // mtSystem gets struck.
  TMetaDataType Reads;
  bool ThrowInCanLoad = false;
  bool ThrowInLoad = false;
  int ImageCalls = 0;
  int ThumbnailCalls = 0;
  int MetaCalls = 0;
  // Holds LM_FULLVIEW until the first LoadImage call. It shows only the last mode seen.
  TLoadMode LastMode = LM_FULLVIEW;

 private:
  std::string FExt;
  TLoadResult FAnswer;
};

// Dir is declared before File on purpose, because File's initializer calls Dir.File and members
// are built in declaration order. The three bytes written are never parsed by the fake loaders.
struct TFixture {
  TTempDir Dir;
  std::string File = Dir.File("picture.fak");

  TFixture() { test::WriteBytes(File, {1, 2, 3}); }
};

// The factory takes ownership of the loader. The tests then read its counters through the returned
// raw pointer while that factory is alive.
TFakeLoader *Add(TQORImageLoaderFactory &Factory, const std::string &Ext, TLoadResult Answer) {
  auto Loader = std::make_unique<TFakeLoader>(Ext, Answer);
  TFakeLoader *Raw = Loader.get();
  Factory.RegisterLoader(std::move(Loader));
  return Raw;
}

// The third case on the last row is 0x81: only its low seven bits, 1, are looked up, so it names
// LM_PREVIEW. 0x7F keeps all seven bits, 127, which has no name.
TEST(LoaderVocabulary, LoadModeNames) {
  const std::pair<int, const char *> Cases[] = {
      {0, "LM_FULLVIEW"},          {1, "LM_PREVIEW"},
      {2, "LM_THUMBNAIL"},         {3, "LM_EXCLUSIVE_PREVIEW"},
      {4, "LM_EXCLUSIVE_THUMBNAIL"}, {5, "unknown"},
      {0x7F, "unknown"},           {0x81, "LM_PREVIEW"},  // only the low seven bits count
  };
  for (const auto &[Value, Name] : Cases)
    EXPECT_EQ(LoadModeName(TLoadMode(Value)), Name) << Value;
}

// A dot counts only after the last '/', '\\' or ':'. So "dir.v2/file" and "c:file" have no
// extension, while "name." gives "." and "a.b.JPEG" keeps its case and takes only the last part.
TEST(LoaderVocabulary, FileExtension) {
  const std::pair<const char *, const char *> Cases[] = {
      {"photo.jpg", ".jpg"},           {"a.b.JPEG", ".JPEG"},  {"name.", "."},
      {"noext", ""},                   {"dir.v2/file", ""},    {"C:\\pics.d\\file", ""},
      {"c:file", ""},                  {"/x/y.png", ".png"},   {"", ""},
  };
  for (const auto &[Name, Ext] : Cases) EXPECT_EQ(LoaderFileExt(Name), Ext) << Name;
}

// The values are checked only after ImageLoaderFactory() has been called; the call's result itself
// is not used.
TEST(LoaderVocabulary, PreviewAreaIsSetWhenTheLayerStarts) {
  (void)ImageLoaderFactory();
  EXPECT_EQ(PreviewWidth, 1920);
  EXPECT_EQ(PreviewHeight, 1200);
  EXPECT_FALSE(LoaderTraceEnabled);
}

TEST(LoaderBase, FixedAnswers) {
  TQORImageLoader Base;
  TBitmap32 Bitmap(3, 3);
  TQORMetaData Meta;
  TMetaDataType Kinds = mtAllButOrientation;
  EXPECT_FALSE(Base.CanLoad("a.png"));
  EXPECT_FALSE(Base.CanLoadMetaData("a.png"));
  std::ostringstream Out;
  EXPECT_EQ(Base.SaveToStream(Bitmap, {}, Out), lrFailed);
  EXPECT_EQ(Base.SaveToFile(Bitmap, "/nonexistent/a.bmp", {}), lrFailed);
  EXPECT_EQ(Base.LoadThumbnail(Bitmap, "a.png"), lrFailed);
  EXPECT_EQ(Base.LoadImage(&Bitmap, "a.png", LM_PREVIEW), lrNotHandled);
  EXPECT_EQ(Base.LoadReserved(nullptr, nullptr, nullptr), lrNotHandled);
  // A null container is refused with lrNotHandled, the same answer the base gives for pictures.
  EXPECT_EQ(Base.ReadMetaData(nullptr, "a.png", Kinds), lrNotHandled);
  // The guarded read asks CanLoadMetaData, which the base refuses.
  EXPECT_EQ(Base.ReadMetaData(&Meta, "a.png", Kinds), lrNotHandled);
  // Neither refused read struck a kind, so the wanted set comes back whole.
  EXPECT_EQ(Kinds, mtAllButOrientation);
}

// File times are local date-time values counted in days from 30 December
// 1899; under UTC the epoch is day 25569 and noon adds half a day.
TEST(LoaderBase, SystemDataFromFileTimesAndSize) {
  // The text is copied at once because a later setenv may overwrite the string getenv returned.
  const char *OldTz = std::getenv("TZ");
  const std::string Saved = OldTz ? OldTz : "";
  // TZ set to UTC and then tzset make local time equal UTC, so the day values below are exact.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_DOUBLE_EQ(LocalDateTimeFromUnix(0, 0), 25569.0);
  // 946728000 / 86400 = 10957.5 days after the Unix epoch, and 25569 + 10957.5 = 36526.5.
  EXPECT_DOUBLE_EQ(LocalDateTimeFromUnix(946728000, 0), 36526.5);  // 2000-01-01 12:00

  TFixture F;
  test::WriteBytes(F.File, std::vector<std::uint8_t>(1234, 7));
  // Index 0 sets the access time and index 1 the modification time. 946684800 / 86400 is exactly
  // 10957 days, which gives 36526.0. Creation time cannot be set this way, so it is only checked
  // to be positive.
  const timespec Times[2] = {{946728000, 0}, {946684800, 0}};  // accessed, modified
  ASSERT_EQ(utimensat(AT_FDCWD, F.File.c_str(), Times, 0), 0);
  TQORImageLoader Base;
  TQORMetaData Meta;
  TMetaDataType Kinds = mtSystem | mtQOR;
  // The base reads the system data but still answers lrFailed. Only mtSystem is struck, leaving
  // mtQOR wanted.
  EXPECT_EQ(Base.LoadMetaData(Meta, F.File, Kinds), lrFailed);
  EXPECT_EQ(Kinds, TMetaDataType(mtQOR));
  EXPECT_EQ(Meta.SystemData.Size, 1234);
  EXPECT_DOUBLE_EQ(Meta.SystemData.DateAccessed, 36526.5);
  EXPECT_DOUBLE_EQ(Meta.SystemData.DateModified, 36526.0);
  EXPECT_GT(Meta.SystemData.DateCreated, 0.0);

  TMetaDataType Missing = mtSystem;
  // For a missing file nothing is struck, so mtSystem stays in the set.
  EXPECT_EQ(Base.LoadMetaData(Meta, F.Dir.File("missing"), Missing), lrFailed);
  EXPECT_EQ(Missing, TMetaDataType(mtSystem));

  // The old zone is put back so that later tests in the process do not run under UTC.
  if (OldTz)
    setenv("TZ", Saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(LoaderBase, SaveMetaDataWritesTheStream) {
  TFixture F;
  TQORImageLoader Base;
  TQORMetaData Meta;
  Meta.Interest = 3;
  Meta.Comment = "Tom & Jerry";
  const TLoadResult Saved = Base.SaveMetaData(Meta, F.File);
  TQORMetaData Back;
  // The stream is read back whatever the save answered. On failure, Back keeps its reset Interest
  // of 0.
  ReadMetaDataStream(F.File, Back);
  // File systems without user extended attributes refuse the stream; the
  // answer then says so instead of claiming success.
  if (Saved == lrDone) {
    EXPECT_EQ(Back.Interest, 3);
    EXPECT_EQ(Back.Comment, "Tom & Jerry");
  } else {
    EXPECT_EQ(Saved, lrFailed);
    EXPECT_EQ(Back.Interest, 0);
  }
  // A file that does not exist makes the save answer lrFailed.
  EXPECT_EQ(Base.SaveMetaData(Meta, F.Dir.File("missing")), lrFailed);
}

// Both a folder and a missing file give lrFileNotFound before any loader is asked. The bitmap
// keeps its 4 by 4 size and the container is not reset (Interest stays 9), unlike the loads that
// go on to the loaders.
TEST(LoaderRegistry, MissingFileOrFolderGivesThreeAndTouchesNothing) {
  TFixture F;
  TQORImageLoaderFactory Factory;
  Add(Factory, ".FAK", lrDone);
  for (const std::string &Name : {F.Dir.Path(), F.Dir.File("missing.fak")}) {
    TBitmap32 Bitmap(4, 4);
    TQORMetaData Meta;
    Meta.Interest = 9;
    EXPECT_FALSE(Factory.CanLoadFile(Name));
    EXPECT_EQ(Factory.LoadFile(&Bitmap, &Meta, Name, mtAllButOrientation, LM_PREVIEW),
              lrFileNotFound);
    EXPECT_EQ(Bitmap.Width(), 4);
    EXPECT_EQ(Meta.Interest, 9);
  }
}

// With no loader registered the answer is lrFailed and the bitmap is emptied. A null bitmap is
// accepted the same way.
TEST(LoaderRegistry, NoLoadersGivesZeroAndEmptiesTheBitmap) {
  TFixture F;
  TQORImageLoaderFactory Factory;
  TBitmap32 Bitmap(50, 50);
  EXPECT_FALSE(Factory.CanLoadFile(F.File));
  EXPECT_EQ(Factory.LoadFile(&Bitmap, nullptr, F.File, {}, LM_PREVIEW), lrFailed);
  EXPECT_TRUE(Bitmap.Empty());
  EXPECT_EQ(Factory.LoadFile(nullptr, nullptr, F.File, {}, LM_PREVIEW), lrFailed);
}

// R keeps the answer of the last loader asked: a failure followed by a
// refusal reads 4, a refusal followed by a failure 0.
TEST(LoaderRegistry, PictureResultIsTheLastAnswer) {
  struct TCase {
    TLoadResult First, Second, Expected;
    const char *Ext1, *Ext2;
  };
  // Traced case by case: (1) A fails and B refuses, giving lrNotHandled. (2) A's ".XXX" is skipped
  // and B fails, giving lrFailed. (3) A fails and B delivers, giving lrDone. (4) A delivers, so B
  // is never asked and the answer stays lrDone.
  const TCase Cases[] = {
      {lrFailed, lrNotHandled, lrNotHandled, ".FAK", ".FAK"},
      {lrDone, lrFailed, lrFailed, ".XXX", ".FAK"},
      {lrFailed, lrDone, lrDone, ".FAK", ".FAK"},
      {lrDone, lrFailed, lrDone, ".FAK", ".FAK"},
  };
  TFixture F;
  for (const TCase &C : Cases) {
    TQORImageLoaderFactory Factory;
    TFakeLoader *A = Add(Factory, C.Ext1, C.First);
    TFakeLoader *B = Add(Factory, C.Ext2, C.Second);
    TBitmap32 Bitmap(50, 50);
    EXPECT_EQ(Factory.LoadFile(&Bitmap, nullptr, F.File, {}, LM_PREVIEW), C.Expected);
    // Any answer other than lrDone leaves the bitmap emptied. With lrDone it carries the fake's 7
    // by 5 size.
    EXPECT_EQ(Bitmap.Empty(), C.Expected != lrDone);
    if (C.Expected == lrDone) {
      EXPECT_EQ(Bitmap.Width(), 7);
    }
    // A loader is asked only when it takes the file, and only while no
    // picture was delivered.
    const bool ATakes = std::string(C.Ext1) == ".FAK";
    EXPECT_EQ(A->ImageCalls, ATakes ? 1 : 0);
    EXPECT_EQ(B->ImageCalls, ATakes && C.First == lrDone ? 0 : 1);
  }
}

// A throw from LoadImage becomes lrNotHandled. A throw from CanLoad becomes lrFailed, the same
// answer as with no loader. Both empty the bitmap.
TEST(LoaderRegistry, ExceptionsBecomeResultCodes) {
  TFixture F;
  {
    TQORImageLoaderFactory Factory;
    Add(Factory, ".FAK", lrDone)->ThrowInLoad = true;
    TBitmap32 Bitmap(5, 5);
    EXPECT_EQ(Factory.LoadFile(&Bitmap, nullptr, F.File, {}, LM_PREVIEW), lrNotHandled);
    EXPECT_TRUE(Bitmap.Empty());
  }
  {
    TQORImageLoaderFactory Factory;
    Add(Factory, ".FAK", lrDone)->ThrowInCanLoad = true;
    TBitmap32 Bitmap(5, 5);
    EXPECT_EQ(Factory.LoadFile(&Bitmap, nullptr, F.File, {}, LM_PREVIEW), lrFailed);
    EXPECT_TRUE(Bitmap.Empty());
  }
}

// Every failed load leaves one line saying why, from where it was found;
// the next load starts without one.
TEST(LoaderRegistry, FailuresLeaveTheirReason) {
  TFixture F;
  TQORImageLoaderFactory None;
  TQORImageLoaderFactory Refusing;
  Add(Refusing, ".XXX", lrDone);
  TQORImageLoaderFactory Throwing;
  Add(Throwing, ".FAK", lrDone)->ThrowInLoad = true;
  TQORImageLoaderFactory Taking;
  Add(Taking, ".FAK", lrDone);
  TQORImageLoaderFactory Failing;
  Add(Failing, ".FAK", lrFailed);
  // The factories are held by const reference, which needs LoadFile to be callable on a const
  // factory.
  const struct {
    const TQORImageLoaderFactory &Factory;
    std::string File;
    const char *Reason;
  } Cases[] = {
      {Taking, F.Dir.File("missing.fak"), "no such file"},
      {Taking, F.Dir.Path(), "is a folder, not a picture file"},
      {None, F.File, "no loader is registered"},
      {Refusing, F.File, "no loader takes this file by its extension"},
      {Throwing, F.File, "LoadImage"},
      {Failing, F.File, "the loader that took the file failed"},
      {Taking, F.File, ""},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.File + " " + C.Reason);
    // Since the first reason noted is kept, this stale line would win unless LoadFile clears the
    // reason when it starts. The check after the load therefore proves that clearing; the last
    // case, a successful load, must leave "".
    NoteLoadFailure("left over from before");
    TBitmap32 Bitmap;
    (void)C.Factory.LoadFile(&Bitmap, nullptr, C.File, {}, LM_PREVIEW);
    // In the Throwing case the reason is the exception's text, "LoadImage".
    EXPECT_EQ(LoadFailureReason(), C.Reason);
  }
  // The first reason noted stays: it is the one nearest the cause.
  ResetLoadFailure();
  NoteLoadFailure("first");
  NoteLoadFailure("second");
  EXPECT_EQ(LoadFailureReason(), "first");
}

// LM_EXCLUSIVE_THUMBNAIL goes to LoadThumbnail, never to LoadImage. The fake defers there to the
// base, which fails, and the bitmap is emptied. LM_EXCLUSIVE_PREVIEW instead reaches LoadImage
// with the mode unchanged.
TEST(LoaderRegistry, ExclusiveThumbnailGoesToLoadThumbnail) {
  TFixture F;
  TQORImageLoaderFactory Factory;
  TFakeLoader *Loader = Add(Factory, ".FAK", lrDone);
  TBitmap32 Bitmap(5, 5);
  EXPECT_EQ(Factory.LoadFile(&Bitmap, nullptr, F.File, {}, LM_EXCLUSIVE_THUMBNAIL), lrFailed);
  EXPECT_TRUE(Bitmap.Empty());
  EXPECT_EQ(Loader->ThumbnailCalls, 1);
  EXPECT_EQ(Loader->ImageCalls, 0);
  EXPECT_EQ(Factory.LoadFile(&Bitmap, nullptr, F.File, {}, LM_EXCLUSIVE_PREVIEW), lrDone);
  EXPECT_EQ(Loader->LastMode, LM_EXCLUSIVE_PREVIEW);
}

// A strikes mtQOR and B strikes mtXMP and mtIPTC, on top of mtSystem struck by the base inside
// each. MetaDataType ends up holding every kind struck by the loaders asked.
TEST(LoaderRegistry, MetadataKindsAndResults) {
  TFixture F;
  TQORImageLoaderFactory Factory;
  TFakeLoader *A = Add(Factory, ".FAK", lrFailed);
  TFakeLoader *B = Add(Factory, ".FAK", lrDone);
  A->Reads = TMetaDataType(mtQOR);
  B->Reads = mtXMP | mtIPTC;
  TQORMetaData Meta;
  Meta.Interest = 5;

  // Without a bitmap the answer is the metadata result: 2 while a kind
  // (mtExif here) stays unread.
  EXPECT_EQ(Factory.LoadFile(nullptr, &Meta, F.File, mtAllButOrientation, LM_PREVIEW),
            lrPartial);
  EXPECT_EQ(Meta.MetaDataType, mtSystem | mtQOR | mtXMP | mtIPTC);
  EXPECT_EQ(Meta.Interest, 0);  // reset before the load
  EXPECT_EQ(A->MetaCalls, 1);
  EXPECT_EQ(B->MetaCalls, 1);

  // A complete read stops the metadata round: B is not asked.
  EXPECT_EQ(Factory.LoadFile(nullptr, &Meta, F.File, mtSystem | mtQOR, LM_PREVIEW), lrDone);
  EXPECT_EQ(A->MetaCalls, 2);
  EXPECT_EQ(B->MetaCalls, 1);

  // No kinds: nobody reads, the container is still reset.
  Meta.Interest = 5;
  // An empty wanted set answers lrDone without calling any loader, but the reset still clears
  // Interest.
  EXPECT_EQ(Factory.LoadFile(nullptr, &Meta, F.File, {}, LM_PREVIEW), lrDone);
  EXPECT_TRUE(Meta.MetaDataType.Empty());
  EXPECT_EQ(Meta.Interest, 0);
  EXPECT_EQ(A->MetaCalls, 2);

  // With a bitmap the picture result is answered; the kinds are still read.
  TBitmap32 Bitmap;
  // A's picture answer fails and B delivers, so the answer is lrDone. The metadata round still
  // runs and strikes the same kinds as before.
  EXPECT_EQ(Factory.LoadFile(&Bitmap, &Meta, F.File, mtAllButOrientation, LM_PREVIEW), lrDone);
  EXPECT_EQ(Meta.MetaDataType, mtSystem | mtQOR | mtXMP | mtIPTC);
}

// Both programs register their pair through one call; calling it again
// adds nothing.
TEST(LoaderRegistry, ProgramLoadersRegisterOnceInOrder) {
  // This is the process-wide registry. The test relies on nothing having registered into it
  // earlier in this process.
  TQORImageLoaderFactory &Registry = ImageLoaderFactory();
  ASSERT_EQ(Registry.Count(), 0u);
  RegisterProgramLoaders();
  RegisterProgramLoaders();
  ASSERT_EQ(Registry.Count(), 2u);
  // The program's order is the IJL2 loader first and then the standard loader. No default is
  // marked.
  EXPECT_NE(dynamic_cast<TQORIJL2Loader *>(Registry.Loader(0)), nullptr);
  EXPECT_NE(dynamic_cast<TQORStdLoader *>(Registry.Loader(1)), nullptr);
  EXPECT_EQ(Registry.DefaultLoader(), nullptr);
}

// The program's own pair, registered twice: four loaders, one decode, and
// metadata asked of each loader while incomplete.
TEST(LoaderRegistry, RealLoadersRegisteredTwice) {
  // The second argument is true only on the last registration, and that loader, at index 3, is
  // what DefaultLoader reports.
  TQORImageLoaderFactory Factory;
  for (int I = 0; I < 2; ++I) {
    Factory.RegisterLoader(std::make_unique<TQORIJL2Loader>());
    Factory.RegisterLoader(std::make_unique<TQORStdLoader>(), I == 1);
  }
  EXPECT_EQ(Factory.Count(), 4u);
  EXPECT_EQ(Factory.DefaultLoader(), Factory.Loader(3));

  const std::string Jpeg = CorpusPath("jpeg-xmp-iptc/IMG-20191006-WA0002_tagged.jpg");
  EXPECT_TRUE(Factory.CanLoadFile(Jpeg));
  // The bitmap starts at 5000 by 5000 to show that the decode replaces its size with the picture's
  // 1024 by 768.
  TBitmap32 Bitmap(5000, 5000);
  TQORMetaData Meta;
  EXPECT_EQ(Factory.LoadFile(&Bitmap, &Meta, Jpeg, mtAllButOrientation, LM_PREVIEW), lrDone);
  EXPECT_EQ(Bitmap.Width(), 1024);
  EXPECT_EQ(Bitmap.Height(), 768);
  // mtExif is never read; everything else is.
  EXPECT_EQ(Meta.MetaDataType, mtAllButOrientation - TMetaDataType(mtExif));
  EXPECT_EQ(Meta.ImageData.Width, 1024);

  // Metadata only: answers 2 because mtExif stays unread.
  TQORMetaData Only;
  // Without a bitmap the answer is the metadata result, so it cannot be lrDone while mtExif stays
  // wanted.
  EXPECT_EQ(Factory.LoadFile(nullptr, &Only, Jpeg, mtAllButOrientation, LM_PREVIEW), lrPartial);
  EXPECT_EQ(Only.MetaDataType, Meta.MetaDataType);
  EXPECT_EQ(Only.ImageData.Height, 768);
}

// The lines live in a function-local static because Sink is a plain function pointer with no
// captures. The constructor clears the lines and installs the sink. The destructor removes the
// sink and turns tracing off, so later tests start clean even when an ASSERT returns early.
struct TTraceCapture {
  static std::vector<std::pair<int, std::string>> &Lines() {
    static std::vector<std::pair<int, std::string>> L;
    return L;
  }
  static void Sink(int Level, const std::string &Text) { Lines().emplace_back(Level, Text); }
  TTraceCapture() {
    Lines().clear();
    SetLoaderLogSink(&Sink);
  }
  ~TTraceCapture() {
    SetLoaderLogSink(nullptr);
    LoaderTraceEnabled = false;
  }
};

TEST(LoaderTrace, LinesOnlyWhileTheSwitchIsOn) {
  TTempDir Dir;
  const std::string Bad = Dir.File("bad.png");
  test::WriteBytes(Bad, {0x89, 'P', 'N', 'G', 0, 0, 0});
  const std::string Cut = Dir.File("cut.jpg");
  std::vector<std::uint8_t> Jpeg = test::ReadBytes(CorpusPath("photos/building.jpg"));
  // Keeps only the first half of a real JPEG, so its header is intact but the data ends early.
  Jpeg.resize(Jpeg.size() / 2);
  test::WriteBytes(Cut, Jpeg);
  const std::string Header = Dir.File("header.jpg");
  // Only three bytes, too few for the loader to read any picture parameters.
  test::WriteBytes(Header, {0xFF, 0xD8, 0xFF});

  TTraceCapture Capture;
  TQORStdLoader Std;
  TQORIJL2Loader Ijl;
  TBitmap32 Bitmap;
  // While the switch is off, a failed load of a file that exists produces no line at all.
  EXPECT_EQ(Std.LoadImage(&Bitmap, Bad, LM_PREVIEW), lrFailed);
  EXPECT_TRUE(TTraceCapture::Lines().empty());

  LoaderTraceEnabled = true;
  EXPECT_EQ(Std.LoadImage(&Bitmap, Bad, LM_PREVIEW), lrFailed);
  EXPECT_EQ(Ijl.LoadImage(&Bitmap, Cut, LM_FULLVIEW), lrFailed);
  EXPECT_EQ(Ijl.LoadImage(&Bitmap, Header, LM_THUMBNAIL), lrFailed);
  const std::vector<std::pair<int, std::string>> Expected = {
      {7, "QORStdLoader: Loading \"" + Bad + "\" (LM_PREVIEW)"},
      {7, "QORiemLoader: Loading failed"},
      {7, "QORIJL2Loader: Loading \"" + Cut + "\" (LM_FULLVIEW)"},
      {7, "QORIJL2Loader: Loading failed"},
      // A failed parameter read leaves no failure line.
      {7, "QORIJL2Loader: Loading \"" + Header + "\" (LM_THUMBNAIL)"},
  };
  // Every traced line is at level 7. The Header load stops at its parameter read, so it adds a
  // loading line but no failure line.
  EXPECT_EQ(TTraceCapture::Lines(), Expected);

  // A file that cannot be read is logged at level 6 whatever the switch.
  LoaderTraceEnabled = false;
  TTraceCapture::Lines().clear();
  // A missing file is reported at level 6 even with the switch off. rfind at position 0 checks
  // that the text starts with "Exception: ".
  EXPECT_EQ(Std.LoadImage(&Bitmap, Dir.File("missing.png"), LM_PREVIEW), lrFailed);
  ASSERT_EQ(TTraceCapture::Lines().size(), 1u);
  EXPECT_EQ(TTraceCapture::Lines()[0].first, 6);
  EXPECT_EQ(TTraceCapture::Lines()[0].second.rfind("Exception: ", 0), 0u);
}

}  // namespace
}  // namespace qor
