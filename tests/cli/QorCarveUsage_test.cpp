// qor-carve as a user meets it: --help and --version, helpful messages for
// mistyped options and bad values, and the exit status of every kind of
// failure, each reported as one line on standard error.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "U_PngWriter.h"
#include "cli/CliTestSupport.h"

namespace qor::test {
namespace {

// Runs --help once and expects status 0, nothing on standard error, and standard output holding
// every listed option, a usage example for each option that takes a value, and the table of exit
// statuses.
TEST(QorCarveUsage, HelpExplainsEveryOptionWithAnExample) {
  const TRunResult R = RunQorCarve({"--help"});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Err, "");
  // The checks are plain substring searches, so "--strip" would also be found inside
  // "--strip=gps"; listing both adds only the check that the gps form appears.
  for (const char *Option : {"--size", "--scale", "--steps", "--keep-centered", "--show-seams",
                             "--l2", "--views", "--info", "--no-auto-orient", "--strip", "--strip=gps",
                             "--quality", "--format", "--output",
                             "-o", "--quiet", "--help", "--version", "--mask", "--remove-objects",
                             "--no-resize-back", "--aspect"}) {
    SCOPED_TRACE(Option);
    EXPECT_NE(R.Out.find(Option), std::string::npos);
  }
  // Each option that takes a value is shown in use.
  for (const char *Example : {"--size 800x600", "--size 800x", "--size x600", "--scale 75%",
                              "--steps 4", "--views views/", "--quality 95", "--format png",
                              "-o out/", "--info photo.jpg", "--mask mask.png --size 600x",
                              "--remove-objects auto", "--aspect 16/9"}) {
    SCOPED_TRACE(Example);
    EXPECT_NE(R.Out.find(Example), std::string::npos);
  }
  // Each status is searched with two spaces between the number and its text, so the help must lay
  // out its status table in exactly that spacing.
  for (const char *Status : {"0  success", "2  bad usage", "3  an input", "4  an output",
                             "5  --remove-objects: the marked object is too large"})
    EXPECT_NE(R.Out.find(Status), std::string::npos) << Status;
}

TEST(QorCarveUsage, VersionIsTheProjectVersion) {
  // Takes the expected version from the project() call in the top-level CMakeLists.txt under
  // QOR_SOURCE_DIR rather than from a fixed string.
  const std::string Lists = ReadText(std::string(QOR_SOURCE_DIR) + "/CMakeLists.txt");
  std::smatch Match;
  // The capture takes digits and dots only: "project(qor VERSION 1.4.2 LANGUAGES CXX)" yields
  // "1.4.2"; a file without such a call fails the assertion before qor-carve is run.
  ASSERT_TRUE(std::regex_search(Lists, Match, std::regex(R"(project\(\w+ VERSION ([0-9.]+))")));
  const TRunResult R = RunQorCarve({"--version"});
  EXPECT_EQ(R.Status, 0);
  // Exact equality: any extra word, space or line in the version output fails.
  EXPECT_EQ(R.Out, "qor-carve " + Match[1].str() + "\n");
}

// Arguments that are wrong before any file is opened: status 2, one line
// that says what was meant.
struct TUsageCase {
  std::vector<std::string> Args;
  // Matched as a substring of the line, so a case may give only the distinctive part of the
  // message.
  std::string Message;  // part of the line after "qor-carve: "
};

TEST(QorCarveUsage, BadArgumentsGetOneHelpfulLine) {
  // The "--s" case expects the candidates in one fixed order, so the ambiguity message must keep
  // listing them in that order.
  const TUsageCase Cases[] = {
      {{}, "no input picture given"},
      {{"--sise", "600x", Chelsea(), "-o", "x.png"}, "unknown option '--sise'; did you mean '--size'?"},
      {{"--scael=50%", Chelsea(), "-o", "x.png"}, "did you mean '--scale'?"},
      {{"--qualty", "80", Chelsea(), "-o", "x.jpg"}, "did you mean '--quality'?"},
      {{"--keepcentered", Chelsea(), "-o", "x.png"}, "did you mean '--keep-centered'?"},
      {{"--veiws", "v", Chelsea(), "-o", "x.png"}, "did you mean '--views'?"},
      {{"-size", "600x", Chelsea(), "-o", "x.png"}, "long options take two dashes: '--size'"},
      {{"--s", "600x", Chelsea(), "-o", "x.png"}, "ambiguous; did you mean one of --size, --scale, --steps, --show-seams, --standalone, --scaler, --strip?"},
      {{"--frobnicate", Chelsea()}, "unknown option '--frobnicate' (see qor-carve --help)"},
      {{"-z", Chelsea()}, "unknown option '-z'"},
      {{Chelsea(), "-o"}, "option '-o' needs a value"},
      {{Chelsea(), "-o", "x.png", "--size"}, "option '--size' needs a value (e.g. --size 800x600"},
      {{"--quiet=yes", Chelsea(), "-o", "x.png"}, "option '--quiet' takes no value"},
      // Sizes: each malformed shape, zero, overflow.
      {{"--size", "600", Chelsea(), "-o", "x.png"}, "--size: '600' is not WxH, Wx or xH"},
      {{"--size", "x", Chelsea(), "-o", "x.png"}, "--size: 'x' is not WxH"},
      {{"--size", "0x100", Chelsea(), "-o", "x.png"}, "the width must be at least 1 pixel"},
      {{"--size", "100x0", Chelsea(), "-o", "x.png"}, "the height must be at least 1 pixel"},
      {{"--size", "-5x100", Chelsea(), "-o", "x.png"}, "is not WxH, Wx or xH"},
      {{"--size", "1e3x100", Chelsea(), "-o", "x.png"}, "is not WxH, Wx or xH"},
      {{"--size", "99999999999x", Chelsea(), "-o", "x.png"}, "the width 99999999999 is too large"},
      {{"--size", "12x34x56", Chelsea(), "-o", "x.png"}, "is not WxH"},
      {{"--scale", "0%", Chelsea(), "-o", "x.png"}, "must be more than 0"},
      {{"--scale", "-50%", Chelsea(), "-o", "x.png"}, "is not a percentage"},
      {{"--scale", "fifty", Chelsea(), "-o", "x.png"}, "is not a percentage"},
      {{"--scale", "1234567890%", Chelsea(), "-o", "x.png"}, "too many digits"},
      {{"--size", "600x", "--scale", "50%", Chelsea(), "-o", "x.png"}, "give only one of them"},
      // Whole numbers.
      {{"--size", "600x", "--steps", "0", Chelsea(), "-o", "x.png"}, "--steps: 0 is too small"},
      {{"--size", "600x", "--steps", "-2", Chelsea(), "-o", "x.png"}, "--steps: -2 is negative"},
      {{"--size", "600x", "--steps", "2.5", Chelsea(), "-o", "x.png"}, "is not a whole number"},
      {{"--size", "600x", "--steps", "1000000001", Chelsea(), "-o", "x.png"}, "at most 1000000000"},
      {{"--size", "600x", "--steps", "18446744073709551617", Chelsea(), "-o", "x.png"}, "too large"},
      {{"--quality", "101", Chelsea(), "-o", "x.jpg"}, "--quality: 101 is too large"},
      {{"--quality", "0", Chelsea(), "-o", "x.jpg"}, "--quality: 0 is too small"},
      {{"--format", "gif", Chelsea(), "-o", "out/"}, "--format: 'gif' is not one of jpg, png, bmp"},
      // Combinations.
      {{"--steps", "3", Chelsea(), "-o", "x.png"}, "--steps only acts while carving"},
      {{"--l2", Chelsea(), "-o", "x.png"}, "--l2 only acts while carving"},
      {{"--info", Chelsea(), "-o", "x.png"}, "leave out -o"},
      {{"--info", "--size", "5x5", Chelsea()}, "leave out --size"},
      {{Chelsea()}, "no output given"},
      // Output names.
      {{Chelsea(), "-o", "x.gif"}, "x.gif: cannot tell the output format from the name"},
      {{Chelsea(), "-o", "noextension"}, "cannot tell the output format"},
      {{Chelsea(), Chelsea(), "-o", "one.png"}, "several inputs need a folder to write into"},
      {{"--format", "png", Chelsea(), "-o", "x.jpg"}, "--format png does not match the output name x.jpg"},
  };
  for (const TUsageCase &C : Cases) {
    std::string Shown;
    // Each argument is followed by a space, so the trace shows the command line as typed; an empty
    // argument list gives an empty trace.
    for (const std::string &A : C.Args) Shown += A + " ";
    SCOPED_TRACE(Shown);
    const TRunResult R = RunQorCarve(C.Args);
    EXPECT_EQ(R.Status, 2);
    const auto Lines = R.ErrLines();
    // Exactly one line is required, so a usage error must not be followed by a usage summary or a
    // second message.
    ASSERT_EQ(Lines.size(), 1u) << R.Err;
    // rfind with position 0 looks only at the start of the line, so this tests that the line
    // begins with the prefix.
    EXPECT_EQ(Lines[0].rfind("qor-carve: ", 0), 0u) << Lines[0];
    EXPECT_NE(Lines[0].find(C.Message), std::string::npos) << Lines[0];
    // Usage errors must leave standard output empty, so nothing is printed before the arguments
    // are checked.
    EXPECT_EQ(R.Out, "");
  }
}

// Failures found while working on the files: the status names the kind,
// and the line names the file.
TEST(QorCarveUsage, EveryFailureHasItsStatusAndOneLine) {
  TTempDir Dir;
  WriteBytes(Dir.File("garbage.png"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
  WriteBytes(Dir.File("notes.txt"), {'h', 'i'});
  WriteBytes(Dir.File("broken.jpg"), {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
  WriteBytes(Dir.File("plainfile"), {'x'});
  // A folder given a picture extension, so the name alone would pass it to the PNG loader;
  // "plainfile" is a regular file later used as if it were a folder in output paths.
  std::filesystem::create_directory(Dir.File("folder.png"));
  // Inputs that are no picture file, each with its own reason.
  ASSERT_EQ(mkfifo(Dir.File("pipe.png").c_str(), 0600), 0);
  // A symbolic link whose target is its own name, so following it never reaches a file.
  std::filesystem::create_symlink("loop.png", Dir.File("loop.png"));
  // 300 letters plus ".png" exceed the 255 bytes a folder entry allows, so opening fails with the
  // system's "File name too long"; the expected message matches only its tail "nnn.png".
  const std::string LongName = Dir.File(std::string(300, 'n') + ".png");
  for (const auto &[Source, Name] : {std::pair{Chelsea(), "locked.png"},
                                     std::pair{CorpusPath("photos/flower2.jpg"), "locked.jpg"}})
    std::filesystem::permissions(Dir.CopyAs(Source, Name), std::filesystem::perms::none);
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    std::string Message;
  };
  // The sample picture is 451 x 300, so the width limit is 2 x 451 - 1 = 901: "901x" must succeed
  // and "902x" fail; the height limit is 2 x 300 - 1 = 599, so "x600" fails.
  std::vector<TCase> Cases = {
      {{"--size", "901x", Chelsea(), "-o", Dir.File("a.png")}, 0, ""},
      {{"--size", "902x", Chelsea(), "-o", Dir.File("a.png")},
       2, "target width 902 is beyond the limit 901 (2 x 451 - 1): Maximum width."},
      {{"--size", "x600", Chelsea(), "-o", Dir.File("a.png")},
       2, "target height 600 is beyond the limit 599 (2 x 300 - 1): Maximum height."},
      {{"--scale", "200%", Chelsea(), "-o", Dir.File("a.png")}, 2, "Maximum width."},
      // 0.1% of 451 columns is 0.451, which rounds to no column at all.
      {{"--scale", "0.1%", Chelsea(), "-o", Dir.File("a.png")}, 2, "target width 0 is below 1 pixel"},
      {{Dir.File("missing.png"), "-o", Dir.File("a.png")}, 3, "missing.png: no such file (load result 3)"},
      {{Dir.File("folder.png"), "-o", Dir.File("a.png")}, 3, "is a folder, not a picture file"},
      {{Dir.File("pipe.png"), "-o", Dir.File("a.png")}, 3,
       "pipe.png: is a named pipe, not a picture file (load result 3)"},
      {{"/dev/zero", "-o", Dir.File("a.png")}, 3,
       "/dev/zero: is a character device, not a picture file (load result 3)"},
      {{Dir.File("loop.png"), "-o", Dir.File("a.png")}, 3,
       "loop.png: its symbolic links form a loop (load result 3)"},
      {{LongName, "-o", Dir.File("a.png")}, 3, "nnn.png: File name too long (load result 3)"},
      {{Dir.File("garbage.png"), "-o", Dir.File("a.png")}, 3,
       "garbage.png: its content is no picture format the standard loader recognises (load result 0)"},
      {{Dir.File("notes.txt"), "-o", Dir.File("a.png")}, 3, "no loader takes this file by its extension (load result 4)"},
      // The JPEG loader takes the name and fails; the registry then answers 4
      // too, but the name was taken.
      {{Dir.File("broken.jpg"), "-o", Dir.File("a.png")}, 3,
       "broken.jpg: Not a JPEG, or corrupt or unsupported data: Not a JPEG file: starts with 0x6e 0x6f (load result 4)"},
      {{Chelsea(), "-o", Dir.File("no/such/folder/a.png")}, 4, "cannot write " + Dir.File("no/such/folder/a.png")},
      {{Chelsea(), "-o", Dir.File("plainfile/a.png")}, 4, "not a folder"},
      {{"--size", "400x", Chelsea(), "-o", Dir.File("plainfile/a.png")}, 4, "cannot write"},
      {{"--size", "400x", "--views", Dir.File("plainfile"), Chelsea(), "-o", Dir.File("b.png")},
       4, "cannot make the views folder"},
      {{Chelsea(), CorpusPath("photos/flower2.jpg"), "-o", Dir.File("plainfile/out/")},
       4, "cannot make the output folder"},
  };
  // Running with rights that read any file, an unreadable file cannot be
  // made.
  if (access(Dir.File("locked.png").c_str(), R_OK) != 0) {
    // Added only when access() reports locked.png unreadable; a process with rights that read any
    // file skips both cases. The two loaders word the reason differently ("cannot" against
    // "Cannot") and answer different load results, 0 and 4.
    Cases.push_back({{Dir.File("locked.png"), "-o", Dir.File("a.png")}, 3,
                     "locked.png: cannot open the file: Permission denied (load result 0)"});
    Cases.push_back({{Dir.File("locked.jpg"), "-o", Dir.File("a.png")}, 3,
                     "locked.jpg: Cannot open the file: Permission denied (load result 4)"});
  }
  for (const TCase &C : Cases) {
    std::string Shown;
    for (const std::string &A : C.Args) Shown += A + " ";
    SCOPED_TRACE(Shown);
    const TRunResult R = RunQorCarve(C.Args);
    EXPECT_EQ(R.Status, C.Status);
    const auto Lines = R.ErrLines();
    // A successful case only requires that no line starting with "qor-carve: " appears; other text
    // on standard error is allowed.
    if (C.Status == 0) {
      EXPECT_EQ(R.Err.find("qor-carve: "), std::string::npos) << R.Err;
      continue;
    }
    // Exactly one line for each failure, so a failing run must not add a summary or a second
    // message.
    ASSERT_EQ(Lines.size(), 1u) << R.Err;
    EXPECT_EQ(Lines[0].rfind("qor-carve: ", 0), 0u) << Lines[0];
    EXPECT_NE(Lines[0].find(C.Message), std::string::npos) << Lines[0];
  }
}

// A file that cannot be loaded is reported with the reason found where the
// load failed (libpng's and libjpeg's texts, a header checked against the
// file's size), one line each, status 3.
TEST(QorCarveUsage, LoadFailuresSayWhy) {
  TTempDir Dir;
  // Cut keeps the first Keep bytes of a corpus file, writes them under Name in the temporary
  // folder and answers that path; 3000 bytes end both the PNG and the JPEG in the middle of their
  // data.
  const auto Cut = [&](const std::string &Source, const std::string &Name, std::size_t Keep) {
    auto Bytes = ReadBytes(CorpusPath(Source));
    Bytes.resize(Keep);
    WriteBytes(Dir.File(Name), Bytes);
    return Dir.File(Name);
  };
  // A header alone: "P6\n" (3 bytes), "100000 100000\n" (14) and "255\n" (4) make the 21 bytes the
  // expected message names, far fewer than the pixels the header claims.
  const std::string Ppm = "P6\n100000 100000\n255\n";
  WriteBytes(Dir.File("big.ppm"), std::vector<std::uint8_t>(Ppm.begin(), Ppm.end()));
  const std::string Text = "Dear diary, today I renamed a letter.\n";
  // Text under a .png name, so the PNG loader is chosen by extension but the content matches no
  // format.
  WriteBytes(Dir.File("letter.png"), std::vector<std::uint8_t>(Text.begin(), Text.end()));
  const std::pair<std::string, std::string> Cases[] = {
      {Cut("photos/chelsea.png", "cut.png", 3000), "cut.png: damaged PNG file: data ends early (load result 0)"},
      {Cut("photos/flower2.jpg", "cut.jpg", 3000),
       "cut.jpg: The data ends before the picture does: Premature end of JPEG file (load result 4)"},
      {Dir.File("big.ppm"),
       "big.ppm: damaged PNM file: the header claims 100000 x 100000 pixels; the file holds 21 bytes "
       "(load result 4)"},
      {Dir.File("letter.png"),
       "letter.png: its content is no picture format the standard loader recognises (load result 0)"},
  };
  for (const auto &[Input, Message] : Cases) {
    SCOPED_TRACE(Input);
    const TRunResult R = RunQorCarve({Input, "-o", Dir.File("out.png")});
    EXPECT_EQ(R.Status, 3);
    // Messages are written relative and prefixed here with the temporary folder, since the tool
    // names inputs as given; exact equality means standard error holds this single line and
    // nothing more.
    EXPECT_EQ(R.Err, "qor-carve: " + Dir.File(Message) + "\n");
    // A failed load must not leave a partial or empty output file behind.
    EXPECT_FALSE(std::filesystem::exists(Dir.File("out.png")));
  }
}

TEST(QorCarveUsage, OptionsFollowGetoptConventions) {
  TTempDir Dir;
  TBitmap32 Picture = TestPicture(40, 30);
  // A 40 x 30 test picture; each case derives its expected size from it.
  ASSERT_TRUE(SavePngToFile(Picture, Dir.File("in.png")));
  // "--name=value", abbreviations, options after the inputs, grouped short
  // letters, "-ovalue", and "--" before an input whose name starts with "-".
  ASSERT_TRUE(SavePngToFile(Picture, Dir.File("-dash.png")));
  struct TCase {
    std::vector<std::string> Args;
    std::string Output;
    int Width, Height;
  };
  // "--si 30x" changes only the width and keeps the height at 30; "-qo" groups -q with -o and
  // attaches the value; "--scale 50" without "%" still halves 40 x 30 to 20 x 15; "--size x10"
  // keeps the width at 40.
  const TCase Cases[] = {
      {{"--size=30x20", Dir.File("in.png"), "-o", Dir.File("a.png")}, "a.png", 30, 20},
      {{Dir.File("in.png"), "--si", "30x", "--out", Dir.File("b.png")}, "b.png", 30, 30},
      {{Dir.File("in.png"), "-qo" + Dir.File("c.png"), "--scale", "50"}, "c.png", 20, 15},
      {{"-q", "--size", "x10", "-o", Dir.File("d.png"), "--", "-dash.png"}, "d.png", 40, 10},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Output);
    // The third argument is Dir.Path(), and the last case names "-dash.png" without a folder, so
    // that case relies on how RunQorCarve uses this argument.
    const TRunResult R = RunQorCarve(C.Args, false, Dir.Path());
    ASSERT_EQ(R.Status, 0) << R.Err;
    // Sizes are checked by decoding the written file, so a run that exits with 0 but writes a
    // wrong size still fails.
    const TBitmap32 Out = DecodeFile(Dir.File(C.Output));
    EXPECT_EQ(Out.Width(), C.Width);
    EXPECT_EQ(Out.Height(), C.Height);
  }
}

}  // namespace
}  // namespace qor::test
