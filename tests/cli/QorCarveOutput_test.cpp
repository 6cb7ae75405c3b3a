// What qor-carve writes: lossless conversions give exactly the pixels the
// loaders delivered, the 32-bit bitmap keeps alpha (read back by
// ImageMagick), the JPEG is baseline at the quality asked for, files are
// replaced whole or not at all, batches go on past a bad input, the
// progress bar appears only on a terminal, and ImageMagick is loaded only
// for the files that need it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "U_PngWriter.h"
#include "cli/CliTestSupport.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// The corpus files in lossless formats that the program's loaders take.
std::vector<std::string> LosslessCorpusFiles() {
  std::vector<std::string> Files;
  for (const TExpectedRow &Row : ExpectedRows()) {
    const std::string File = Field(Row, "file");
    if (Field(Row, "format") == "JPEG" || LoadAsProgram(CorpusPath(File)).Empty()) continue;
    Files.push_back(File);
  }
  return Files;
}

TEST(QorCarveOutput, ConversionToPngKeepsTheDeliveredPixels) {
  TTempDir Dir;
  const std::vector<std::string> Files = LosslessCorpusFiles();
  // PNG, BMP, TIFF, GIF, PSD, SGI, EPS... at least the folders' worth.
  EXPECT_GT(Files.size(), 40u);
  for (const std::string &File : Files) {
    SCOPED_TRACE(File);
    const TRunResult R = RunQorCarve({"-q", CorpusPath(File), "-o", Dir.File("out.png")});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(RgbaSha256(DecodeFile(Dir.File("out.png"))), RgbaSha256(LoadAsProgram(CorpusPath(File))));
  }
}

// The corpus files whose names no loader takes (Targa, ".tiff", PCX, PNM):
// qor-carve recognises them by their content and converts them with the
// pixels EXPECTED.tsv records, which are those the standard loader decodes;
// --info reports them loaded.
TEST(QorCarveOutput, NamesNoLoaderTakesAreDecodedByContent) {
  TTempDir Dir;
  std::set<std::string> Extensions;
  for (const TExpectedRow &Row : ExpectedRows()) {
    const std::string File = Field(Row, "file");
    const std::string Format = Field(Row, "format");
    if (Format == "JPEG" || Format == "XMP" || ProgramRegistry().CanLoadFile(CorpusPath(File))) continue;
    SCOPED_TRACE(File);
    Extensions.insert(fs::path(File).extension().string());
    const TRunResult R = RunQorCarve({"-q", CorpusPath(File), "-o", Dir.File("out.png")});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const std::string Hash = RgbaSha256(DecodeFile(Dir.File("out.png")));
    std::set<std::string> Accepted = {Field(Row, "rgba8_sha256")};
    for (const std::string &H : SplitHashes(Field(Row, "rgba8_sha256_other_acceptable"))) Accepted.insert(H);
    EXPECT_EQ(Accepted.count(Hash), 1u) << Hash;
    TBitmap32 Standard;
    ASSERT_EQ(TQORStdLoader::Decode(ReadBytes(CorpusPath(File)), Standard), lrDone);
    EXPECT_EQ(Hash, RgbaSha256(Standard));
  }
  for (const char *Extension : {".tga", ".tiff", ".pcx", ".ppm", ".pgm", ".pbm"})
    EXPECT_EQ(Extensions.count(Extension), 1u) << Extension;

  const std::string Targa = CorpusPath("other-formats/200x32_rgba_tl_rle.tga");
  const TRunResult Info = RunQorCarve({"--info", Targa});
  ASSERT_EQ(Info.Status, 0) << Info.Err;
  bool AllRead = false;
  const std::vector<TJson> Objects = ReadJsonLines(Info.Out, AllRead);
  ASSERT_TRUE(AllRead) << Info.Out;
  ASSERT_EQ(Objects.size(), 1u);
  EXPECT_EQ(Objects[0]["LoadResult"].Int(), 1);
  EXPECT_EQ(Objects[0]["Width"].Int(), 200);
  EXPECT_EQ(Objects[0]["Height"].Int(), 32);
}

std::uint32_t Le32(const std::vector<std::uint8_t> &D, std::size_t At) {
  return D[At] | D[At + 1] << 8 | D[At + 2] << 16 | std::uint32_t(D[At + 3]) << 24;
}

TEST(QorCarveOutput, BitmapIs32BitAndKeepsAlpha) {
  TTempDir Dir;
  for (const char *File : {"png/basn6a08.png", "png/tmshre_riaphotographs_alpha.png",
                           "other-formats/rgba.psd", "bmp/rgb24.bmp", "photos/chelsea.png"}) {
    SCOPED_TRACE(File);
    const TBitmap32 Delivered = LoadAsProgram(CorpusPath(File));
    const TRunResult R = RunQorCarve({"-q", CorpusPath(File), "-o", Dir.File("out.BMP")});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const std::vector<std::uint8_t> Data = ReadBytes(Dir.File("out.BMP"));
    ASSERT_GT(Data.size(), 122u);
    EXPECT_EQ(Data[0], 'B');
    EXPECT_EQ(Data[1], 'M');
    EXPECT_EQ(Le32(Data, 2), Data.size());
    EXPECT_EQ(Le32(Data, 14), 108u);                      // version-4 info header
    EXPECT_EQ(Data[28] | Data[29] << 8, 32);              // bits per pixel
    EXPECT_EQ(Le32(Data, 30), 3u);                        // bit fields
    EXPECT_EQ(Le32(Data, 66), 0xFF000000u);               // alpha mask
    EXPECT_EQ(Le32(Data, 10) + 4ull * Delivered.Width() * Delivered.Height(), Data.size());
    EXPECT_EQ(MagickRgba(Dir.File("out.BMP")), RgbaBytes(Delivered));
  }
}

TEST(QorCarveOutput, JpegIsBaselineAtTheQualityAsked) {
  TTempDir Dir;
  std::size_t Sizes[2] = {};
  const char *Qualities[2] = {"50", "95"};
  for (int I = 0; I < 2; ++I) {
    const std::string Out = Dir.File(std::string("q") + Qualities[I] + ".jpeg");
    ASSERT_EQ(RunQorCarve({"-q", "--quality", Qualities[I], Chelsea(), "-o", Out}).Status, 0);
    const std::vector<std::uint8_t> Data = ReadBytes(Out);
    Sizes[I] = Data.size();
    const TBitmap32 Decoded = LoadAsProgram(Out);
    EXPECT_EQ(Decoded.Width(), 451);
    EXPECT_EQ(Decoded.Height(), 300);
    // A baseline frame (SOF0), never a progressive one (SOF2).
    bool Sof0 = false, Sof2 = false;
    for (std::size_t K = 0; K + 1 < Data.size(); ++K) {
      Sof0 = Sof0 || (Data[K] == 0xFF && Data[K + 1] == 0xC0);
      Sof2 = Sof2 || (Data[K] == 0xFF && Data[K + 1] == 0xC2);
    }
    EXPECT_TRUE(Sof0);
    EXPECT_FALSE(Sof2);
  }
  EXPECT_LT(Sizes[0], Sizes[1]);
  // The default is 90: the same bytes as --quality 90.
  ASSERT_EQ(RunQorCarve({"-q", Chelsea(), "-o", Dir.File("d.jpg")}).Status, 0);
  ASSERT_EQ(RunQorCarve({"-q", "--quality", "90", Chelsea(), "-o", Dir.File("n.jpg")}).Status, 0);
  EXPECT_EQ(ReadBytes(Dir.File("d.jpg")), ReadBytes(Dir.File("n.jpg")));
}

// ImageMagick is loaded only for a file that needs it: carving a JPEG into
// a PNG and a bitmap never maps it (the dynamic loader names every library
// it maps when LD_DEBUG=files), reading a TIFF does.
TEST(QorCarveOutput, ImageMagickIsLoadedOnlyForFilesThatNeedIt) {
  TTempDir Dir;
  const struct {
    std::string Input, Output;
    bool Loaded;
  } Cases[] = {
      {CorpusPath("photos/IMG-20191006-WA0002.jpg"), "out.png", false},
      {Chelsea(), "out.bmp", false},
      {CorpusPath("tiff/rgb-3c-16b.tiff"), "out.jpg", true},
  };
  setenv("LD_DEBUG", "files", 1);
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Input);
    const TRunResult R = RunQorCarve({"-q", Case.Input, "--scale", "90", "-o", Dir.File(Case.Output)});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Err.find("libMagickCore") != std::string::npos, Case.Loaded);
  }
  unsetenv("LD_DEBUG");
}

TEST(QorCarveOutput, FilesAreReplacedWholeOrNotAtAll) {
  TTempDir Dir;
  const std::string Out = Dir.File("out.png");
  WriteBytes(Out, {'o', 'l', 'd'});
  // A run that fails before writing leaves the old file alone.
  EXPECT_EQ(RunQorCarve({"-q", Dir.File("missing.png"), "-o", Out}).Status, 3);
  EXPECT_EQ(ReadText(Out), "old");
  // A run that succeeds replaces it, with the usual permissions of a new
  // file, and leaves no temporary file beside it.
  ASSERT_EQ(RunQorCarve({"-q", "--size", "200x", Chelsea(), "-o", Out}).Status, 0);
  EXPECT_EQ(DecodeFile(Out).Width(), 200);
  const fs::perms Perms = fs::status(Out).permissions();
  EXPECT_NE(Perms & fs::perms::owner_read, fs::perms::none);
  EXPECT_NE(Perms & fs::perms::group_read, fs::perms::none);
  std::vector<std::string> Names;
  for (const auto &Entry : fs::directory_iterator(Dir.Path())) Names.push_back(Entry.path().filename());
  EXPECT_EQ(Names, std::vector<std::string>{"out.png"});
}

// A named pipe and a character device named as the output are written
// into and stay what they are; a socket, a block device and a folder under
// the output's name are refused with status 4 and left alone.
TEST(QorCarveOutput, StreamsAreWrittenIntoOtherNodesRefused) {
  TTempDir Dir;
  const std::string Fifo = Dir.File("pipe.png");
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  const int Reader = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(Reader, 0);
  // Small enough for the pipe's buffer: the reader reads after the run.
  const TRunResult Piped = RunQorCarve({"-q", "--size", "24x", Chelsea(), "-o", Fifo});
  EXPECT_EQ(Piped.Status, 0) << Piped.Err;
  std::vector<std::uint8_t> Bytes(65536);
  const ssize_t Got = read(Reader, Bytes.data(), Bytes.size());
  close(Reader);
  ASSERT_GT(Got, 8);
  Bytes.resize(std::size_t(Got));
  const std::string Copy = Dir.File("copy.png");
  WriteBytes(Copy, Bytes);
  EXPECT_EQ(DecodeFile(Copy).Width(), 24);
  EXPECT_TRUE(fs::is_fifo(Fifo));

  // A device like /dev/null, where mknod is permitted.
  const std::string Device = Dir.File("dev.jpg");
  if (mknod(Device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    EXPECT_EQ(RunQorCarve({"-q", Chelsea(), "-o", Device}).Status, 0);
    EXPECT_TRUE(fs::is_character_file(Device));
  }

  std::vector<std::string> Refused;
  const int Socket = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(Socket, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  const std::string SocketName = Dir.File("socket.png");
  if (SocketName.size() < sizeof(Address.sun_path)) {
    std::strcpy(Address.sun_path, SocketName.c_str());
    ASSERT_EQ(bind(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)), 0);
    Refused.push_back(SocketName);
  }
  // A block device of no driver (major 0): refused before it is opened.
  const std::string Block = Dir.File("block.png");
  if (mknod(Block.c_str(), S_IFBLK | 0600, makedev(0, 0)) == 0) Refused.push_back(Block);
  // A folder under the name the output takes inside the output folder.
  fs::create_directories(Dir.File("out/chelsea.png"));
  for (const std::string &Name : Refused) {
    SCOPED_TRACE(Name);
    const fs::file_type Kind = fs::symlink_status(Name).type();
    const TRunResult R = RunQorCarve({"-q", Chelsea(), "-o", Name});
    EXPECT_EQ(R.Status, 4) << R.Err;
    EXPECT_NE(R.Err.find(Name), std::string::npos) << R.Err;
    EXPECT_EQ(fs::symlink_status(Name).type(), Kind);
  }
  close(Socket);
  const TRunResult Folder = RunQorCarve({"-q", "--format", "png", Chelsea(), "-o", Dir.File("out")});
  EXPECT_EQ(Folder.Status, 4) << Folder.Err;
  EXPECT_TRUE(fs::is_directory(Dir.File("out/chelsea.png")));
  // No temporary file is left behind.
  std::set<std::string> Expected = {"pipe.png", "copy.png", "out"}, Names;
  if (fs::is_character_file(Device)) Expected.insert("dev.jpg");
  for (const std::string &Name : Refused) Expected.insert(fs::path(Name).filename());
  for (const auto &Entry : fs::directory_iterator(Dir.Path())) Names.insert(Entry.path().filename());
  EXPECT_EQ(Names, Expected);
}

TEST(QorCarveOutput, BatchGoesOnPastBadInputs) {
  TTempDir Dir;
  const TBitmap32 Small = TestPicture(60, 40);
  ASSERT_TRUE(SavePngToFile(Small, Dir.File("small.png")));
  WriteBytes(Dir.File("broken.png"), {'P', 'N', 'G'});
  const std::string Photo = CorpusPath("photos/flower2.jpg");  // 300 x 225
  struct TCase {
    std::vector<std::string> Inputs;
    int Status;
    std::set<std::string> Written;
    std::size_t ErrorLines;
  };
  const TCase Cases[] = {
      // A missing input (3), then one too small for the target (2).
      {{Chelsea(), Dir.File("missing.png"), Dir.File("small.png"), Photo}, 3, {"chelsea.png", "flower2.png"}, 2},
      // The first failure decides: the target first (2), then a broken file (3).
      {{Dir.File("small.png"), Dir.File("broken.png"), Photo}, 2, {"flower2.png"}, 2},
      {{Chelsea(), Photo}, 0, {"chelsea.png", "flower2.png"}, 0},
  };
  int Run = 0;
  for (const TCase &C : Cases) {
    const std::string Folder = Dir.File("out" + std::to_string(Run++)) + "/";
    SCOPED_TRACE(Folder);
    std::vector<std::string> Args = {"--size", "250x", "--format", "png"};
    Args.insert(Args.end(), C.Inputs.begin(), C.Inputs.end());
    Args.insert(Args.end(), {"-o", Folder});
    const TRunResult R = RunQorCarve(Args);
    EXPECT_EQ(R.Status, C.Status);
    std::set<std::string> Written;
    for (const auto &Entry : fs::directory_iterator(Folder)) Written.insert(Entry.path().filename());
    EXPECT_EQ(Written, C.Written);
    for (const std::string &Name : Written) EXPECT_EQ(DecodeFile(Folder + Name).Width(), 250) << Name;
    std::size_t Errors = 0, Summaries = 0;
    for (const std::string &Line : R.ErrLines()) {
      if (Line.rfind("qor-carve: ", 0) == 0)
        ++Errors;
      else if (Line.find(" -> ") != std::string::npos)
        ++Summaries;
    }
    EXPECT_EQ(Errors, C.ErrorLines) << R.Err;
    EXPECT_EQ(Summaries, C.Written.size()) << R.Err;
  }
}

TEST(QorCarveOutput, FolderOutputsAreNamedAfterTheInputs) {
  TTempDir Dir;
  fs::create_directory(Dir.File("existing"));
  // An existing folder needs no slash; the default format is JPEG; views of
  // several inputs go to one folder each.
  const TRunResult R = RunQorCarve({"-q", "--size", "x200", "--views", Dir.File("views"), Chelsea(),
                                    CorpusPath("photos/flower2.jpg"), "-o", Dir.File("existing")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  EXPECT_TRUE(fs::is_regular_file(Dir.File("existing/chelsea.jpg")));
  EXPECT_TRUE(fs::is_regular_file(Dir.File("existing/flower2.jpg")));
  EXPECT_TRUE(fs::is_regular_file(Dir.File("views/chelsea/edge.png")));
  EXPECT_TRUE(fs::is_regular_file(Dir.File("views/flower2/edge.png")));
  // Two inputs with one name would overwrite each other: refused at once.
  const TRunResult Same = RunQorCarve({"-q", Chelsea(), CorpusPath("photos/chelsea.png"), "-o", Dir.File("x/")});
  EXPECT_EQ(Same.Status, 2);
  EXPECT_NE(Same.Err.find("two inputs would both be written to"), std::string::npos);
  EXPECT_FALSE(fs::exists(Dir.File("x")));
}

TEST(QorCarveOutput, ProgressBarOnlyOnATerminal) {
  TTempDir Dir;
  const std::vector<std::string> Args = {"--size", "350x", Chelsea(), "-o", Dir.File("out.png")};
  const TRunResult Terminal = RunQorCarve(Args, true);
  ASSERT_EQ(Terminal.Status, 0) << Terminal.Err;
  // The engine's text and position, redrawn in place, then cleared.
  EXPECT_NE(Terminal.Err.find("chelsea.png: Removing 101 "), std::string::npos) << Terminal.Err;
  EXPECT_NE(Terminal.Err.find("] 100%"), std::string::npos);
  EXPECT_NE(Terminal.Err.find("\r\033[K"), std::string::npos);
  EXPECT_NE(Terminal.Err.find("451x300 -> 350x300"), std::string::npos);

  std::vector<std::string> Quiet = Args;
  Quiet.push_back("--quiet");
  const TRunResult Silent = RunQorCarve(Quiet, true);
  ASSERT_EQ(Silent.Status, 0);
  EXPECT_EQ(Silent.Err, "");

  const TRunResult Piped = RunQorCarve(Args);
  EXPECT_EQ(Piped.Err.find('['), std::string::npos);
}

}  // namespace
}  // namespace qor::test
