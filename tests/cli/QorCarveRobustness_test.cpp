// qor-carve under hostile conditions: interrupted runs leave nothing
// behind and end with 128 + the signal, outputs with the longest names a
// folder takes, kept permissions and symbolic links written through, small
// or unknown files that must cost little, cut files that must not load,
// clashing output names and file names with line breaks.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <thread>

extern "C" {
#include <jpeglib.h>
}

#include "U_PngWriter.h"
#include "cli/CliTestSupport.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// The names in Folder and below it, relative to it.
std::vector<std::string> NamesUnder(const std::string &Folder) {
  std::vector<std::string> Names;
  std::error_code Ec;
  for (fs::recursive_directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec))
    Names.push_back(fs::relative(It->path(), Folder).string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

bool AnyNameStarts(const std::vector<std::string> &Names, const std::string &Start) {
  for (const std::string &Name : Names)
    if (fs::path(Name).filename().string().rfind(Start, 0) == 0) return true;
  return false;
}

// An uncompressed 8-bit grey TIFF of W x H, every sample 128.
std::vector<std::uint8_t> GreyTiff(std::uint32_t W, std::uint32_t H) {
  std::vector<std::uint8_t> T = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto U16 = [&](std::uint32_t V) {
    T.push_back(std::uint8_t(V));
    T.push_back(std::uint8_t(V >> 8));
  };
  const auto U32 = [&](std::uint32_t V) {
    U16(V & 0xFFFF);
    U16(V >> 16);
  };
  const std::uint32_t DataAt = 8 + 2 + 8 * 12 + 4;
  const std::uint32_t Entries[][3] = {{256, 4, W},      {257, 4, H},      {258, 3, 8},
                                      {259, 3, 1},      {262, 3, 1},      {273, 4, DataAt},
                                      {278, 4, H},      {279, 4, W * H}};
  U16(8);
  for (const auto &E : Entries) {
    U16(E[0]);
    U16(E[1]);
    U32(1);
    E[1] == 3 ? (U16(E[2]), U16(0)) : U32(E[2]);
  }
  U32(0);
  T.resize(DataAt + std::size_t(W) * H, 128);
  return T;
}

// Starts qor-carve with Args and the extra environment Env (and standard
// input read from Stdin when given); kills it with Signal as soon as
// Ready() holds (polled), and answers its wait status, or -1 when Ready()
// never held before it ended.
int RunUntilThenSignal(const std::vector<std::string> &Args, const std::vector<std::string> &Env,
                       const std::function<bool()> &Ready, int Signal, bool &Caught,
                       const std::string &Stdin = "") {
  std::vector<std::string> Words = {QOR_CARVE_EXE};
  Words.insert(Words.end(), Args.begin(), Args.end());
  std::vector<char *> Argv, Envp;
  for (std::string &W : Words) Argv.push_back(W.data());
  Argv.push_back(nullptr);
  std::vector<std::string> EnvWords(Env);
  for (char **E = environ; *E; ++E) EnvWords.push_back(*E);
  for (std::string &W : EnvWords) Envp.push_back(W.data());
  Envp.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  if (!Stdin.empty()) posix_spawn_file_actions_addopen(&Actions, 0, Stdin.c_str(), O_RDONLY, 0);
  pid_t Pid = 0;
  const int Spawned = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  if (Spawned != 0) return -1;
  Caught = false;
  int Status = 0;
  for (;;) {
    const pid_t Done = waitpid(Pid, &Status, WNOHANG);
    if (Done == Pid) return Status;
    if (Ready()) {
      Caught = true;
      kill(Pid, Signal);
      waitpid(Pid, &Status, 0);
      return Status;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// SIGTERM while the output's temporary file is being written, SIGINT
// and SIGHUP while ImageMagick holds a pixel cache on disk (its memory
// limits lowered through its environment), and SIGTERM while a picture
// read from standard input is worked on: each run ends with 128 + the
// signal, the old output stays, and neither our temporary files (the
// output's, the copy of standard input) nor the library's "magick-*"
// files nor the private temporary folder are left.
TEST(QorCarveRobustness, InterruptedRunsLeaveNothingBehind) {
  TTempDir Dir;
  const std::string Tmp = Dir.File("tmp"), Out = Dir.File("out");
  fs::create_directories(Tmp);
  fs::create_directories(Out);
  const std::string Input = Dir.File("big.tif");
  WriteBytes(Input, GreyTiff(4000, 3000));
  const std::string Output = Out + "/big.bmp";
  WriteBytes(Output, {'o', 'l', 'd'});
  const std::vector<std::string> Env = {"TMPDIR=" + Tmp};

  struct TCase {
    int Signal;
    std::vector<std::string> ExtraEnv;
    std::string Folder;  // where the file to catch appears
    std::string Start;   // how its name starts
    bool FromStdin = false;  // the input piped in as "-"
  };
  const TCase Cases[] = {
      {SIGTERM, {}, Out, ".qor"},
      {SIGINT, {"MAGICK_MEMORY_LIMIT=1MiB", "MAGICK_MAP_LIMIT=1MiB"}, Tmp, "magick-"},
      {SIGHUP, {"MAGICK_MEMORY_LIMIT=1MiB", "MAGICK_MAP_LIMIT=1MiB"}, Tmp, "magick-"},
      {SIGTERM, {}, Tmp, "qor-carve-stdin-", true},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Signal);
    std::vector<std::string> RunEnv = Env;
    RunEnv.insert(RunEnv.end(), Case.ExtraEnv.begin(), Case.ExtraEnv.end());
    bool Caught = false;
    int Status = -1;
    // The file lives for a fraction of a second: a run that ends before it
    // is seen is tried again.
    for (int Try = 0; Try < 5 && !Caught; ++Try)
      Status = RunUntilThenSignal({"-q", Case.FromStdin ? "-" : Input, "-o", Output}, RunEnv,
                                  [&] { return AnyNameStarts(NamesUnder(Case.Folder), Case.Start); },
                                  Case.Signal, Caught, Case.FromStdin ? Input : "");
    ASSERT_TRUE(Caught) << "the file to interrupt was never seen";
    ASSERT_TRUE(WIFEXITED(Status)) << Status;
    EXPECT_EQ(WEXITSTATUS(Status), 128 + Case.Signal);
    EXPECT_EQ(ReadText(Output), "old");
    EXPECT_EQ(NamesUnder(Out), std::vector<std::string>{"big.bmp"});
    EXPECT_EQ(NamesUnder(Tmp), std::vector<std::string>{});
  }
}

// A private temporary folder left by a killed run (its process is gone) is
// removed by the next run; one of a live process stays.
TEST(QorCarveRobustness, StaleTemporaryFoldersAreRemoved) {
  TTempDir Dir;
  const std::string Tmp = Dir.File("tmp");
  // Process numbers above the kernel's largest (4194304) never run.
  const std::string Stale = Tmp + "/qor-carve-99999999-abcdef";
  const std::string Live = Tmp + "/qor-carve-" + std::to_string(getpid()) + "-abcdef";
  fs::create_directories(Stale);
  fs::create_directories(Live);
  WriteBytes(Stale + "/magick-12345678", {1, 2, 3});
  bool Caught = false;
  const int Status = RunUntilThenSignal({"-q", Chelsea(), "-o", Dir.File("c.png")}, {"TMPDIR=" + Tmp},
                                        [] { return false; }, SIGTERM, Caught);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  EXPECT_FALSE(fs::exists(Stale));
  EXPECT_TRUE(fs::exists(Live));
}

// Output names as long as a folder entry may be (255 bytes) and just
// below, a file replaced with its permission bits kept, and a symbolic
// link written through to its target, which stays a link.
TEST(QorCarveRobustness, OutputsOfLongNamesKeptModesAndLinks) {
  TTempDir Dir;
  for (const std::size_t Length : {248u, 251u, 255u}) {
    SCOPED_TRACE(Length);
    const std::string Name = Dir.File(std::string(Length - 4, 'n') + ".png");
    const TRunResult R = RunQorCarve({"-q", Chelsea(), "-o", Name});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(DecodeFile(Name).Width(), 451);
  }

  const std::string Kept = Dir.File("kept.png");
  WriteBytes(Kept, {'o', 'l', 'd'});
  ASSERT_EQ(chmod(Kept.c_str(), 0604), 0);
  ASSERT_EQ(RunQorCarve({"-q", Chelsea(), "-o", Kept}).Status, 0);
  struct stat Status {};
  ASSERT_EQ(stat(Kept.c_str(), &Status), 0);
  EXPECT_EQ(Status.st_mode & 07777, 0604u);
  EXPECT_EQ(DecodeFile(Kept).Width(), 451);

  fs::create_directories(Dir.File("real"));
  const std::string Target = Dir.File("real/target.png");
  WriteBytes(Target, {'o', 'l', 'd'});
  fs::create_symlink("real/target.png", Dir.File("link.png"));
  ASSERT_EQ(RunQorCarve({"-q", Chelsea(), "-o", Dir.File("link.png")}).Status, 0);
  EXPECT_TRUE(fs::is_symlink(Dir.File("link.png")));
  EXPECT_EQ(DecodeFile(Target).Width(), 451);
  EXPECT_EQ(NamesUnder(Dir.File("real")), std::vector<std::string>{"target.png"});
}

// A PNG of noise whose header is rewritten to announce W x H grey pixels:
// its data is plenty for the rows / 1032 that deflate needs at the least,
// so only the size limit can refuse it unread.
std::vector<std::uint8_t> PngAnnouncing(std::uint32_t W, std::uint32_t H) {
  TBitmap32 Noise(400, 400);
  std::uint32_t Seed = 1;
  for (int Y = 0; Y < 400; ++Y)
    for (int X = 0; X < 400; ++X) Noise.Pixel(X, Y) = TColor32(Seed = Seed * 1664525 + 1013904223);
  std::vector<std::uint8_t> Png;
  EXPECT_TRUE(EncodePng(Noise, Png));
  // IHDR: length at 8, type at 12, width 16, height 20, depth 24, colour 25.
  for (int I = 0; I < 4; ++I) {
    Png[16 + I] = std::uint8_t(W >> (24 - 8 * I));
    Png[20 + I] = std::uint8_t(H >> (24 - 8 * I));
  }
  Png[24] = 8;
  Png[25] = 0;
  const std::uint32_t Crc = std::uint32_t(crc32(0, Png.data() + 12, 17));
  for (int I = 0; I < 4; ++I) Png[29 + I] = std::uint8_t(Crc >> (24 - 8 * I));
  return Png;
}

// Small files announcing huge pictures are refused before decoding, with
// the limit as the reason and status 3; --megapixel-limit raises the limit
// (the file then fails for its data instead).
TEST(QorCarveRobustness, HugeAnnouncedPicturesAreRefusedUnread) {
  TTempDir Dir;
  struct TCase {
    const char *Name;
    std::vector<std::uint8_t> Bytes;
  };
  const TCase Cases[] = {
      {"bomb.png", PngAnnouncing(12000, 12000)},
      {"bomb.tif", [] {
         std::vector<std::uint8_t> T = GreyTiff(12000, 12000);
         T.resize(4096);  // the header and a little data
         return T;
       }()},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Input = Dir.File(Case.Name);
    WriteBytes(Input, Case.Bytes);
    const TRunResult R = RunQorCarve({"-q", Input, "-o", Dir.File("out.png")});
    EXPECT_EQ(R.Status, 3) << R.Err;
    EXPECT_NE(R.Err.find("12000 x 12000 pixels, more than the limit of 120000000"), std::string::npos)
        << R.Err;
    const TRunResult Raised =
        RunQorCarve({"-q", "--megapixel-limit", "200", Input, "-o", Dir.File("out.png")});
    EXPECT_EQ(Raised.Status, 3) << Raised.Err;
    EXPECT_EQ(Raised.Err.find("more than the limit"), std::string::npos) << Raised.Err;
    EXPECT_FALSE(fs::exists(Dir.File("out.png")));
  }
  // The photographs pass.
  const TRunResult Photo = RunQorCarve({"-q", CorpusPath("photos/building.jpg"), "-o", Dir.File("b.png")});
  EXPECT_EQ(Photo.Status, 0) << Photo.Err;

  // The commonest layouts, 8-bit RGB PNG and uncompressed 24-bit bitmaps,
  // which the standard loader reads itself, meet the same limit.
  const TBitmap32 Plain = TestPicture(1200, 1000);
  std::vector<std::uint8_t> Png;
  ASSERT_TRUE(EncodePng(Plain, Png));
  std::ostringstream Bmp;
  ASSERT_EQ(TQORStdLoader().SaveToStream(Plain, {}, Bmp), lrDone);
  const std::string BmpBytes = Bmp.str();
  for (const auto &[Name, Bytes] :
       {std::pair{"plain.png", Png}, std::pair{"plain.bmp", std::vector<std::uint8_t>(
                                                               BmpBytes.begin(), BmpBytes.end())}}) {
    SCOPED_TRACE(Name);
    WriteBytes(Dir.File(Name), Bytes);
    const TRunResult R =
        RunQorCarve({"-q", "--megapixel-limit", "1", Dir.File(Name), "-o", Dir.File("p.png")});
    EXPECT_EQ(R.Status, 3) << R.Err;
    EXPECT_NE(R.Err.find("1200 x 1000 pixels, more than the limit of 1000000"), std::string::npos)
        << R.Err;
  }
}

// The most memory a run that reads one small file may hold: that of a run
// that reads none, and 200 MB. The peak the kernel reports for a child
// counts the memory of the test program that started it (the address space
// it ran in until its own program was loaded), so a bare number would
// depend on the test program; both runs carry the same share.
long AllowedPeakKiB() {
  static const long Bare = RunQorCarve({"--version"}).PeakKiB;
  return Bare + 200 * 1024;
}

// An 8 x 8 grey JPEG from libjpeg-turbo, arithmetic- or Huffman-coded,
// in one scan or in a progressive script of Scans scans, whose frame
// header is then rewritten to announce W x H pixels.
std::vector<std::uint8_t> JpegAnnouncing(unsigned W, unsigned H, bool Arithmetic, int Scans) {
  jpeg_compress_struct Info;
  jpeg_error_mgr Err;
  Info.err = jpeg_std_error(&Err);
  jpeg_create_compress(&Info);
  unsigned char *Buffer = nullptr;
  unsigned long Size = 0;
  jpeg_mem_dest(&Info, &Buffer, &Size);
  Info.image_width = 8;
  Info.image_height = 8;
  Info.input_components = 1;
  Info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&Info);
  Info.arith_code = Arithmetic ? TRUE : FALSE;
  // The DC coefficient, then each AC coefficient alone, each sent first
  // without its 10 low bits and then refined a bit at a time: up to
  // 64 x 11 = 704 scans.
  std::vector<jpeg_scan_info> Script;
  for (int K = 0; K < 64 && Scans > 1; ++K)
    for (int Al = 10; Al >= 0 && int(Script.size()) < Scans; --Al) {
      jpeg_scan_info Scan{};
      Scan.comps_in_scan = 1;
      Scan.Ss = Scan.Se = K;
      Scan.Ah = Al == 10 ? 0 : Al + 1;
      Scan.Al = Al;
      Script.push_back(Scan);
    }
  if (!Script.empty()) {
    Info.scan_info = Script.data();
    Info.num_scans = int(Script.size());
  }
  jpeg_start_compress(&Info, TRUE);
  JSAMPLE Row[8] = {10, 60, 110, 160, 210, 250, 30, 90};
  for (int Y = 0; Y < 8; ++Y) {
    JSAMPROW P = Row;
    jpeg_write_scanlines(&Info, &P, 1);
  }
  jpeg_finish_compress(&Info);
  jpeg_destroy_compress(&Info);
  std::vector<std::uint8_t> Jpeg(Buffer, Buffer + Size);
  std::free(Buffer);
  // The segments after SOI up to the frame header (SOF0 to SOF15 but DHT,
  // JPG and DAC): marker, length, precision, height, width.
  for (std::size_t I = 2; I + 9 < Jpeg.size(); I += 2 + (Jpeg[I + 2] << 8 | Jpeg[I + 3])) {
    const unsigned Marker = Jpeg[I + 1];
    if (Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC) {
      Jpeg[I + 5] = std::uint8_t(H >> 8);
      Jpeg[I + 6] = std::uint8_t(H);
      Jpeg[I + 7] = std::uint8_t(W >> 8);
      Jpeg[I + 8] = std::uint8_t(W);
      break;
    }
  }
  return Jpeg;
}

// JPEGs whose work the file cannot justify are refused from their headers,
// by carving and by --info alike, and --info reads the size without
// decoding: memory stays small whatever the picture announces. An
// arithmetic-coded file may end its data early, so only the size limit
// bounds it; a progressive Huffman file needs a bit per 32 x 32 pixels;
// scans x pixels is bounded.
TEST(QorCarveRobustness, JpegWorkIsBoundedByTheFile) {
  TTempDir Dir;
  const struct {
    const char *Name;
    std::vector<std::uint8_t> Bytes;
    std::vector<std::string> Options;
    bool Carve;  // carving it too (not when it would decode a huge picture)
    int Status;
    const char *Reason;
    int Width;  // what --info reports
  } Cases[] = {
      {"arith.jpg", JpegAnnouncing(16384, 16384, true, 1), {}, true, 3,
       "16384 x 16384 pixels, more than the limit of 120000000", 0},
      {"arith.jpg", JpegAnnouncing(16000, 16000, true, 1), {"--megapixel-limit", "268"}, false, 0,
       "", 16000},
      {"scans.jpg", JpegAnnouncing(4096, 4096, true, 704), {}, true, 3,
       "704 scans over 4096 x 4096 pixels are more work than allowed", 0},
      {"thin.jpg", JpegAnnouncing(10000, 10000, false, 12), {}, true, 3,
       "the header claims 10000 x 10000 pixels; the file holds", 0},
      {"fine.jpg", JpegAnnouncing(8, 8, true, 704), {}, true, 0, "", 8},
  };
  for (const auto &C : Cases) {
    const std::string Input = Dir.File(C.Name);
    WriteBytes(Input, C.Bytes);
    std::vector<std::vector<std::string>> Runs = {{"--info", Input}};
    if (C.Carve) Runs.push_back({"-q", Input, "-o", Dir.File("out.png")});
    for (std::vector<std::string> Args : Runs) {
      Args.insert(Args.begin(), C.Options.begin(), C.Options.end());
      SCOPED_TRACE(Args.back() + " " + Args.front());
      const TRunResult R = RunQorCarve(Args);
      EXPECT_EQ(R.Status, C.Status) << R.Err;
      EXPECT_NE(R.Err.find(C.Reason), std::string::npos) << R.Err;
      EXPECT_LT(R.PeakKiB, AllowedPeakKiB());
      if (Args[C.Options.size()] != "--info") continue;
      bool AllRead = false;
      const std::vector<TJson> Objects = ReadJsonLines(R.Out, AllRead);
      ASSERT_TRUE(AllRead && Objects.size() == 1) << R.Out;
      // A refusal answers 4: the JPEG loader failed, and the standard
      // loader asked after it does not take the name.
      EXPECT_EQ(Objects[0]["LoadResult"].Int(), C.Status == 0 ? 1 : 4);
      EXPECT_EQ(Objects[0]["Width"].Int(), C.Width);
    }
  }
}

// A large file of unknown content is refused from its head: a sparse file
// of 1 GiB costs no more memory than a small one.
TEST(QorCarveRobustness, UnknownContentIsRefusedFromItsHead) {
  TTempDir Dir;
  for (const char *Name : {"big.dat", "big.png"}) {
    const std::string Big = Dir.File(Name);
    WriteBytes(Big, {'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    ASSERT_EQ(truncate(Big.c_str(), off_t(1) << 30), 0);
    for (const std::vector<std::string> &Args :
         {std::vector<std::string>{"-q", Big, "-o", Dir.File("out.png")}, {"--info", Big}}) {
      SCOPED_TRACE(Args.front() + " " + Name);
      const TRunResult R = RunQorCarve(Args);
      EXPECT_EQ(R.Status, 3) << R.Err;
      EXPECT_NE(R.Err.find("its content is no picture format the standard loader recognises"),
                std::string::npos)
          << R.Err;
      EXPECT_LT(R.PeakKiB, AllowedPeakKiB());
    }
  }
}

// Runs that used to report success for a wrong result.
TEST(QorCarveRobustness, WrongResultsAreFailures) {
  TTempDir Dir;
  // A colour-mapped TIFF whose colour map is cut by one byte (the map ends
  // the file) would load as grey.
  std::vector<std::uint8_t> Cut = ReadBytes(CorpusPath("tiff/palette-1c-8b.tiff"));
  ASSERT_FALSE(Cut.empty());
  Cut.pop_back();
  const std::string CutName = Dir.File("cut.tif");
  WriteBytes(CutName, Cut);
  const TRunResult CutRun = RunQorCarve({"-q", CutName, "-o", Dir.File("cut.png")});
  EXPECT_EQ(CutRun.Status, 3) << CutRun.Err;
  EXPECT_FALSE(fs::exists(Dir.File("cut.png")));

  // A view written under the output's name would replace the picture.
  fs::create_directories(Dir.File("v"));
  for (const char *View : {"seams.png", "edge.png", "stretch.png"}) {
    SCOPED_TRACE(View);
    const TRunResult R = RunQorCarve({"-q", "--size", "440x", "--views", Dir.File("v"), Chelsea(),
                                      "-o", Dir.File("v/./") + View});
    EXPECT_EQ(R.Status, 2) << R.Err;
    EXPECT_NE(R.Err.find(View), std::string::npos) << R.Err;
    EXPECT_EQ(NamesUnder(Dir.File("v")), std::vector<std::string>{});
  }

  // A file name with a line break gives one line per failure and summary.
  const std::string Broken = Dir.File("two\nlines.png");
  const TRunResult Missing = RunQorCarve({Broken, "-o", Dir.File("x.png")});
  EXPECT_EQ(Missing.Status, 3);
  ASSERT_EQ(Missing.ErrLines().size(), 1u) << Missing.Err;
  EXPECT_NE(Missing.Err.find("two\\nlines.png"), std::string::npos) << Missing.Err;
  fs::copy_file(Chelsea(), Broken);
  const TRunResult Summary = RunQorCarve({Broken, "-o", Dir.File("y\tz.png")});
  EXPECT_EQ(Summary.Status, 0) << Summary.Err;
  ASSERT_EQ(Summary.ErrLines().size(), 1u) << Summary.Err;
  EXPECT_NE(Summary.Err.find("y\\tz.png"), std::string::npos) << Summary.Err;
}

}  // namespace
}  // namespace qor::test
