// Whole jobs: a batch carved several inputs at once gives exactly what one
// at a time gives, pictures flow through standard input and output and
// into named pipes, the views are computed only when asked for without
// changing the output, and the PNG level trades time for size only.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>

#include "U_CarveOptions.h"
#include "U_PngWriter.h"
#include "cli/CliTestSupport.h"

namespace qor::test {
namespace {

const std::string Flower = CorpusPath("photos/flower2.jpg");  // 300 x 225

// The carving time is the one thing that differs between two runs.
std::string WithoutTimes(const std::string &Text) {
  return std::regex_replace(Text, std::regex("Time : [0-9.]+s"), "Time : -");
}

// Inputs that succeed, fail to decode, are missing or are beyond the
// limits, mixed: outputs, lines and status are those of --jobs 1 for any
// number of jobs, more jobs than inputs included.
TEST(QorCarvePipelines, JobsGiveTheOutputsLinesAndStatusOfOneJob) {
  TTempDir Dir;
  WriteBytes(Dir.File("broken.png"), {0x89, 'P', 'N', 'G', 1, 2, 3});
  ASSERT_TRUE(SavePngToFile(TestPicture(40, 30), Dir.File("small.png")));
  const std::vector<std::string> Inputs = {Chelsea(),         Dir.File("broken.png"), Flower,
                                           Dir.File("nothing.jpg"), Dir.File("small.png"),
                                           CorpusPath("bmp/rgb24.bmp"),
                                           // large enough for the PNG writer's two parts
                                           CorpusPath("photos/IMG-20191006-WA0002.jpg")};
  TRunResult First;
  for (const char *Jobs : {"1", "2", "3", "16"}) {
    SCOPED_TRACE(std::string("--jobs ") + Jobs);
    const std::string Folder = Dir.File(std::string("out") + Jobs) + "/";
    std::vector<std::string> Args = {"--jobs", Jobs, "--size", "x200", "--format", "png", "-o", Folder};
    Args.insert(Args.end(), Inputs.begin(), Inputs.end());
    TRunResult R = RunQorCarve(Args);
    R.Err = std::regex_replace(WithoutTimes(R.Err), std::regex(Folder), "OUT/");
    if (First.Status == -1) {
      First = R;
      EXPECT_EQ(R.Status, esInput) << R.Err;  // the broken PNG, before the missing file
      EXPECT_EQ(R.ErrLines().size(), 7u) << R.Err;
      continue;
    }
    EXPECT_EQ(R.Status, First.Status);
    EXPECT_EQ(R.Err, First.Err);
    EXPECT_EQ(R.Out, First.Out);
    for (const char *Name : {"chelsea.png", "flower2.png", "small.png", "rgb24.png", "IMG-20191006-WA0002.png"})
      EXPECT_EQ(ReadBytes(Folder + Name), ReadBytes(Dir.File("out1/") + Name)) << Name;
  }
  // The first failure in input order decides the status, whichever input
  // finished first.
  const TRunResult Usage = RunQorCarve({"--jobs", "2", "--size", "2000x", Flower, Dir.File("broken.png"),
                                        "-o", Dir.File("usage/")});
  EXPECT_EQ(Usage.Status, esUsage) << Usage.Err;
}

// On a terminal, a batch carved several at once shows one bar counting
// the pictures done, cleared before each summary line.
TEST(QorCarvePipelines, BatchBarCountsPictures) {
  TTempDir Dir;
  const TRunResult R =
      RunQorCarve({"--jobs", "2", "--size", "200x", Flower, Chelsea(), "-o", Dir.File("out/")}, true);
  ASSERT_EQ(R.Status, 0) << R.Err;
  EXPECT_NE(R.Err.find("2 of 2 pictures ["), std::string::npos) << R.Err;
  EXPECT_NE(R.Err.find("\r\033[K" + Flower + ": 300x225 -> 200x225"), std::string::npos) << R.Err;
  EXPECT_NE(R.Err.find("\r\033[K" + Chelsea() + ": 451x300 -> 200x300"), std::string::npos) << R.Err;
  EXPECT_EQ(R.Err.find("Removing"), std::string::npos) << "no bar per picture";
}

// Standard input is recognised by its content (a JPEG and a PNG without
// names), standard output takes the format --format names, and the
// pictures are those of the same carving between files.
TEST(QorCarvePipelines, StandardInputAndOutput) {
  TTempDir Dir;
  for (const std::string &Input : {Flower, Chelsea()}) {
    SCOPED_TRACE(Input);
    const TRunResult Files = RunQorCarve({"-q", "--size", "200x", Input, "-o", Dir.File("file.png")});
    ASSERT_EQ(Files.Status, 0) << Files.Err;
    const TRunResult Piped = RunQorCarve({"-q", "-", "--size", "200x", "--format", "png", "-o", "-"},
                                         false, "", Input);
    ASSERT_EQ(Piped.Status, 0) << Piped.Err;
    EXPECT_EQ(Piped.Out, ReadText(Dir.File("file.png")));
    // A file named on the command line, written to standard output.
    const TRunResult ToStdout = RunQorCarve({"-q", Input, "--size", "200x", "--format", "bmp", "-o", "-"});
    ASSERT_EQ(ToStdout.Status, 0) << ToStdout.Err;
    WriteBytes(Dir.File("stdout.bmp"), std::vector<std::uint8_t>(ToStdout.Out.begin(), ToStdout.Out.end()));
    EXPECT_TRUE(SamePixels(DecodeFile(Dir.File("stdout.bmp")), DecodeFile(Dir.File("file.png"))));
    EXPECT_EQ(MagickRgba(Dir.File("stdout.bmp")), MagickRgba(Dir.File("file.png")));
  }
  // The summary line names standard input and output as "-".
  const TRunResult Named = RunQorCarve({"-", "--size", "200x", "--format", "jpg", "-o", "-"}, false, "", Flower);
  ASSERT_EQ(Named.Status, 0);
  EXPECT_EQ(Named.Err.rfind("-: 300x225 -> 200x225, -, Time : ", 0), 0u) << Named.Err;
  EXPECT_EQ(Named.Out.substr(0, 3), std::string("\xFF\xD8\xFF"));

  WriteBytes(Dir.File("empty"), {});
  WriteBytes(Dir.File("text"), {'h', 'i', '\n'});
  const struct {
    std::vector<std::string> Args;
    std::string Stdin;
    int Status;
    std::string Says;
  } Refusals[] = {
      {{"-", "-o", "-"}, Flower, esUsage, "needs --format"},
      {{"-", "-", "--format", "png", "-o", Dir.File("o/")}, Flower, esUsage, "only once"},
      {{"-", Flower, "--format", "png", "-o", "-"}, Flower, esUsage, "several inputs"},
      {{"-", "-o", Dir.File("x.png")}, Dir.File("empty"), esInput, "standard input is empty"},
      {{"-", "-o", Dir.File("x.png")}, Dir.File("text"), esInput, "no picture"},
  };
  for (const auto &C : Refusals) {
    SCOPED_TRACE(C.Says);
    const TRunResult R = RunQorCarve(C.Args, false, "", C.Stdin);
    EXPECT_EQ(R.Status, C.Status) << R.Err;
    EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
    EXPECT_TRUE(R.Out.empty());
  }
}

// A named pipe as the output is written into, not replaced by a file; one
// without a picture extension takes the format from --format.
TEST(QorCarvePipelines, NamedPipesAreWrittenInto) {
  TTempDir Dir;
  for (const std::string Name : {"pipe.png", "pipe"}) {
    SCOPED_TRACE(Name);
    const std::string Pipe = Dir.File(Name);
    ASSERT_EQ(mkfifo(Pipe.c_str(), 0600), 0);
    std::string Read;
    std::thread Reader([&] { Read = ReadText(Pipe); });
    const TRunResult R = RunQorCarve({"-q", Flower, "--size", "250x", "--format", "png", "-o", Pipe});
    Reader.join();
    ASSERT_EQ(R.Status, 0) << R.Err;
    struct stat Info {};
    ASSERT_EQ(stat(Pipe.c_str(), &Info), 0);
    EXPECT_TRUE(S_ISFIFO(Info.st_mode));
    ASSERT_EQ(RunQorCarve({"-q", Flower, "--size", "250x", "-o", Dir.File("file.png")}).Status, 0);
    EXPECT_EQ(Read, ReadText(Dir.File("file.png")));
  }
}

// Asking for the views computes them; not asking leaves the output exactly
// as it was, for reductions and enlargements alike.
TEST(QorCarvePipelines, OutputIsTheSameWithAndWithoutViews) {
  TTempDir Dir;
  for (const std::vector<std::string> &Target :
       {std::vector<std::string>{"--size", "380x250"}, {"--size", "520x340", "--show-seams"},
        {"--scale", "90%", "--l2", "--keep-centered"}}) {
    std::vector<std::string> Plain = Target, Viewed = Target;
    Plain.insert(Plain.end(), {Chelsea(), "-o", Dir.File("plain.bmp")});
    Viewed.insert(Viewed.end(), {Chelsea(), "-o", Dir.File("viewed.bmp"), "--views", Dir.File("views")});
    ASSERT_EQ(RunQorCarve(Plain).Status, 0);
    ASSERT_EQ(RunQorCarve(Viewed).Status, 0);
    EXPECT_EQ(ReadBytes(Dir.File("plain.bmp")), ReadBytes(Dir.File("viewed.bmp")));
    EXPECT_FALSE(ReadBytes(Dir.File("views/edge.png")).empty());
  }
}

// Every level gives the same pixels; 9 writes a smaller file than 0, and
// the default is level 1. Levels outside 0-9 are refused.
TEST(QorCarvePipelines, PngLevelChangesOnlyTheSize) {
  TTempDir Dir;
  std::vector<std::size_t> Sizes;
  for (const char *Level : {"0", "1", "9"}) {
    const std::string Out = Dir.File(std::string("l") + Level + ".png");
    const TRunResult R = RunQorCarve({"-q", Chelsea(), "--size", "400x", "--png-level", Level, "-o", Out});
    ASSERT_EQ(R.Status, 0) << R.Err;
    Sizes.push_back(ReadBytes(Out).size());
    EXPECT_EQ(MagickRgba(Out), MagickRgba(Dir.File("l0.png")));
  }
  EXPECT_GT(Sizes[0], Sizes[1]);
  EXPECT_GE(Sizes[1], Sizes[2]);
  ASSERT_EQ(RunQorCarve({"-q", Chelsea(), "--size", "400x", "-o", Dir.File("default.png")}).Status, 0);
  EXPECT_EQ(ReadBytes(Dir.File("default.png")), ReadBytes(Dir.File("l1.png")));
  for (const char *Bad : {"10", "-1", "x"}) {
    const TRunResult R = RunQorCarve({Chelsea(), "--png-level", Bad, "-o", Dir.File("bad.png")});
    EXPECT_EQ(R.Status, esUsage) << Bad;
    EXPECT_NE(R.Err.find("--png-level"), std::string::npos) << R.Err;
  }
}

}  // namespace
}  // namespace qor::test
