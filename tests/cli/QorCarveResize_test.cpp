// qor-carve's plain resizes (--resize-only), the reduction on opening
// (--reduce), the stretch view and the scaler list, against the library
// calls they stand for.

#include <gtest/gtest.h>

#include <filesystem>

#include "U_AllResamplers.h"
#include "U_CarvingWorkspace.h"
#include "U_PngWriter.h"
#include "U_TerminalCarvingHost.h"
#include "U_WorkingSize.h"
#include "cli/CliTestSupport.h"

namespace qor::test {
namespace {

// Each scaler index from 0 to 14 is run twice through the command line, once shrinking and once
// enlarging the 97x61 picture. The decoded output is compared pixel for pixel with a direct
// ResizeBitmap32 call on the program's own load of the same PNG, so any difference comes from how
// the command line picks or passes the scaler rather than from the scaler itself.
TEST(QorCarveResize, EveryOwnScalerGivesTheLibraryBytes) {
  TTempDir Dir;
  // Alpha ramp included: all four channels go through the resize alike.
  const TBitmap32 Picture = TestPicture(97, 61, true);
  ASSERT_TRUE(SavePngToFile(Picture, Dir.File("in.png")));
  const TBitmap32 Loaded = LoadAsProgram(Dir.File("in.png"));
  for (int Scaler = 0; Scaler < 15; ++Scaler) {
    SCOPED_TRACE(Scaler);
    for (const char *Size : {"40x29", "150x100"}) {
      const TRunResult R = RunQorCarve({"-q", "--resize-only", "--size", Size, "--scaler", std::to_string(Scaler),
                                        Dir.File("in.png"), "-o", Dir.File("out.png")});
      ASSERT_EQ(R.Status, 0) << R.Err;
      const TBitmap32 Program = DecodeFile(Dir.File("out.png"));
      // Expected takes its size from the program's output, so only the width check below ties that
      // output to the size that was asked for.
      TBitmap32 Expected(Program.Width(), Program.Height());
      ASSERT_TRUE(ResizeBitmap32(Loaded, Expected, std::uint8_t(Scaler), nullptr, 1));
      // std::atoi stops at the 'x', so "40x29" gives 40 and "150x100" gives 150.
      EXPECT_EQ(Program.Width(), std::atoi(Size));
      EXPECT_TRUE(SamePixels(Program, Expected)) << Size;
    }
  }
}

TEST(QorCarveResize, ThreadsScaleAndParams) {
  TTempDir Dir;
  const std::string Photo = Chelsea();
  const TBitmap32 Loaded = LoadAsProgram(Photo);
  // The lambda puts --resize-only in front and the input and output last, so callers pass only the
  // sizing options. Every call writes the same out.png, which is why the result is decoded before
  // the lambda returns.
  auto Resize = [&](std::vector<std::string> Args) {
    Args.insert(Args.begin(), {"-q", "--resize-only"});
    Args.insert(Args.end(), {Photo, "-o", Dir.File("out.png")});
    const TRunResult R = RunQorCarve(Args);
    EXPECT_EQ(R.Status, 0) << R.Err;
    return DecodeFile(Dir.File("out.png"));
  };
  const TBitmap32 One = Resize({"--scale", "150%"});
  ASSERT_EQ(One.Width(), 676);  // 451 * 1.5 = 676.5, to even
  ASSERT_EQ(One.Height(), 450);
  // Two threads must give exactly the pixels of one.
  EXPECT_TRUE(SamePixels(Resize({"--scale", "150%", "--threads", "2"}), One));
  TBitmap32 Cubic(200, 133);
  // The library takes the parameter as the same "Class.Field=value" text that --param passes, so
  // this call and the command line below should resize identically.
  const TStrings Params{"TQorCubicKernel.Coeff=-1"};
  ASSERT_TRUE(ResizeBitmap32(Loaded, Cubic, 7, &Params, 1));
  EXPECT_TRUE(SamePixels(Resize({"--size", "200x133", "--scaler", "7", "--param", "TQorCubicKernel.Coeff=-1"}), Cubic));
  // libswscale picks its code paths by the alignment of the rows it is
  // given, so its bytes are compared with ours only by size here (and by
  // mean difference in the library's tests).
  const TBitmap32 Sws = Resize({"--size", "200x133", "--scaler", "32"});
  EXPECT_EQ(Sws.Width(), 200);
  EXPECT_EQ(Sws.Height(), 133);
}

// Every row but one must exit with status 2 and write exactly one line to standard error
// containing the quoted reason.
TEST(QorCarveResize, RefusalsSayWhy) {
  TTempDir Dir;
  const std::string In = Chelsea(), Out = Dir.File("out.png");
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    const char *Says;
  };
  const TCase Cases[] = {
      {{"--resize-only", "--size", "10x10", "--scaler", "22", In, "-o", Out}, 2, "needs the qorscaler library"},
      {{"--resize-only", In, "-o", Out}, 2, "--resize-only needs the target"},
      {{"--size", "10x10", "--scaler", "3", In, "-o", Out}, 2, "--scaler only acts with --resize-only"},
      {{"--size", "10x10", "--threads", "2", In, "-o", Out}, 2, "--threads only acts with --resize-only"},
      {{"--resize-only", "--size", "10x10", "--scaler", "34", In, "-o", Out}, 2, "at most 33"},
      {{"--resize-only", "--size", "10x10", "--threads", "0", In, "-o", Out}, 2, "at least 1"},
      {{"--resize-only", "--size", "10x10", "--param", "TQorLanczosKernel.Width=2", In, "-o", Out}, 2,
       "TQorLanczosKernel.Width"},  // fine for 9: checked below to succeed
      {{"--resize-only", "--size", "10x10", "--scaler", "0", "--param", "Width=2", In, "-o", Out}, 2,
       "takes no parameters"},
      {{"--resize-only", "--size", "10x10", "--scaler", "7", "--param", "TQorCubicKernel.Coeff=big", In, "-o", Out},
       2, "not a number"},
      {{"--resize-only", "--size", "10x10", "--scaler", "30", "--param", "wide", In, "-o", Out}, 2,
       "a number per --param"},
      {{"--resize-only", "--size", "10x10", "--keep-centered", In, "-o", Out}, 2, "leave out --resize-only"},
      {{"--resize-only", "--size", "100000x100000", In, "-o", Out}, 2, "larger than a resize may make"},
      {{"--info", "--reduce", In}, 2, "leave out --reduce"},
  };
  for (const TCase &C : Cases) {
    const TRunResult R = RunQorCarve(C.Args);
    // This row is picked out by its Says text. Its run is expected to succeed rather than be
    // refused, so only the status is checked and the message checks are skipped.
    if (std::string(C.Says) == "TQorLanczosKernel.Width") {
      EXPECT_EQ(R.Status, 0) << R.Err;
      continue;
    }
    EXPECT_EQ(R.Status, C.Status) << C.Says << ": " << R.Err;
    EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
    EXPECT_EQ(R.ErrLines().size(), 1u) << R.Err;
  }
}

TEST(QorCarveResize, ListScalers) {
  const TRunResult R = RunQorCarve({"--list-scalers"});
  ASSERT_EQ(R.Status, 0);
  std::istringstream In(R.Out);
  std::vector<std::string> Lines;
  for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
  // 34 lines cover scaler indexes 0 to 33, which matches the "at most 33" refusal. Each line holds
  // four tab-separated fields: the index, a short name, a long name and whether the scaler is
  // available.
  ASSERT_EQ(Lines.size(), 34u);
  EXPECT_EQ(Lines[9], "9\tLanczos (QOR)\tWindowed sinc Lanczos (QOR)\tavailable");
  EXPECT_EQ(Lines[21], "21\tSuper (IPP)\tSuper downsampler (Intel Performance Primitives)\tmissing (qorscaler)");
  EXPECT_EQ(Lines[32], "32\tLanczos (SWS)\tLanczos (GNU Libswscale)\tavailable");
}

// With no target given, the output must equal ReduceToWorkingSize applied to the loaded 1024-wide
// photo. The summary line shows the reduction as its own step, 1024x768 -> 800x600, before the
// final size.
TEST(QorCarveResize, ReduceAsTheWindowDoes) {
  TTempDir Dir;
  const std::string Photo = CorpusPath("photos/IMG-20191006-WA0002.jpg");
  TBitmap32 Expected = LoadAsProgram(Photo);
  ASSERT_EQ(Expected.Width(), 1024);
  ASSERT_TRUE(ReduceToWorkingSize(Expected));
  const TRunResult R = RunQorCarve({"--reduce", Photo, "-o", Dir.File("out.png")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  EXPECT_NE(R.Err.find("1024x768 -> 800x600 -> "), std::string::npos) << R.Err;
  EXPECT_TRUE(SamePixels(DecodeFile(Dir.File("out.png")), Expected));
  // Carving starts from the reduced picture.
  const TRunResult C = RunQorCarve({"-q", "--reduce", "--size", "780x", Photo, "-o", Dir.File("carved.png")});
  ASSERT_EQ(C.Status, 0) << C.Err;
  const TBitmap32 Carved = DecodeFile(Dir.File("carved.png"));
  EXPECT_EQ(Carved.Width(), 780);
  // The height stays at 600, the reduced height, not 768: carving started from the 800x600
  // picture.
  EXPECT_EQ(Carved.Height(), 600);
}

// Shrinking 120x80 to 100x80 must produce a stretch view at the output's size, not at the
// source's.
TEST(QorCarveResize, ViewsIncludeTheStretchView) {
  TTempDir Dir;
  const TBitmap32 Picture = TestPicture(120, 80);
  ASSERT_TRUE(SavePngToFile(Picture, Dir.File("in.png")));
  const TRunResult R = RunQorCarve({"-q", "--size", "100x80", "--views", Dir.File("views"), Dir.File("in.png"), "-o",
                                    Dir.File("out.png")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  const TBitmap32 Stretch = DecodeFile(Dir.File("views/stretch.png"));
  ASSERT_EQ(Stretch.Width(), 100);
  ASSERT_EQ(Stretch.Height(), 80);
  // The source as the first output shows it, squeezed to the output's size
  // by the Gaussian scaler.
  const TRunResult Plain = RunQorCarve({"-q", "--size", "120x80", "--views", Dir.File("first"), Dir.File("in.png"),
                                        "-o", Dir.File("first.png")});
  ASSERT_EQ(Plain.Status, 0) << Plain.Err;
  // When the target equals the source size, the output is the source as delivered. The stretch
  // view must match that output, and it becomes the input for the expected squeeze below.
  const TBitmap32 First = DecodeFile(Dir.File("first.png"));
  EXPECT_TRUE(SamePixels(DecodeFile(Dir.File("first/stretch.png")), First));
  TBitmap32 Expected(100, 80);
  ASSERT_TRUE(ResizeBitmap32(First, Expected, 10, nullptr, 1));
  EXPECT_TRUE(SamePixels(Stretch, Expected));
}

// Without --views the stretch view is neither kept nor resized: the host
// asked only for the output leaves it empty through set-up and carving.
TEST(QorCarveResize, StretchViewIsMadeOnlyWhenWanted) {
  const TBitmap32 Picture = TestPicture(60, 40);
  for (const bool Wanted : {false, true}) {
    SCOPED_TRACE(Wanted);
    TTerminalCarvingHost Host(nullptr, "");
    // OptViews is a bit mask indexed by TCarvingView. ~0u asks for every view, and 1u << ImageRes
    // asks only for the output.
    Host.OptViews = Wanted ? ~0u : 1u << int(TCarvingView::ImageRes);
    TCarvingWorkspace Workspace(Host);
    // The checks run after both steps, set-up with the picture and then the result, so the stretch
    // view must have stayed empty through each of them.
    Workspace.ResetWorkspace(Picture);
    Workspace.ShowResult();
    const TBitmap32 &Stretch = Host.ViewBitmap(TCarvingView::ImageStretch);
    EXPECT_EQ(Stretch.Empty(), !Wanted);
    if (Wanted) {
      // When the stretch view is wanted, it must hold the same pixels as the result view after
      // these two steps.
      EXPECT_TRUE(SamePixels(Stretch, Host.ViewBitmap(TCarvingView::ImageRes)));
    }
  }
}

}  // namespace
}  // namespace qor::test
