// Carving with qor-carve: every size form reaches its size, --scale rounds
// halves to even, the output is exactly what "Apply" (multi-step off)
// leaves in the "Output" view for the same options, and --views writes the
// views the run produced.

#include "USeamCarving.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <utility>

#include "U_CarvingCommands.h"
#include "U_CarvingWorkspace.h"
#include "U_MaskModel.h"
#include "U_ObjectRemoval.h"
#include "U_PngWriter.h"
#include "U_TerminalCarvingHost.h"
#include "cli/CliTestSupport.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

TEST(QorCarveCarving, EverySizeFormReachesItsSize) {
  TTempDir Dir;
  // A 10 x 30 picture makes the halves of --scale visible: 45% gives 4.5
  // and 13.5, 25% gives 2.5 and 7.5, 15% gives 1.5 and 4.5.
  ASSERT_TRUE(SavePngToFile(TestPicture(10, 30), Dir.File("small.png")));
  struct TCase {
    std::string Input;
    std::vector<std::string> Options;
    int Width, Height;
  };
  const TCase Cases[] = {
      {Chelsea(), {"--size", "300x200"}, 300, 200},  // both smaller
      {Chelsea(), {"--size", "300x"}, 300, 300},     // height kept
      {Chelsea(), {"--size", "x200"}, 451, 200},     // width kept
      {Chelsea(), {"--size", "500X350"}, 500, 350},  // both larger, capital X
      {Chelsea(), {"--size", "300x400"}, 300, 400},  // narrower, then higher
      {Chelsea(), {"--size", "451x300"}, 451, 300},  // nothing to carve
      {Chelsea(), {"--size", "901x599"}, 901, 599},  // the limits themselves
      {Chelsea(), {"--size", "1x1"}, 1, 1},
      {Chelsea(), {"--scale", "50%"}, 226, 150},     // 225.5 -> 226
      {Chelsea(), {"--scale", "33.3%"}, 150, 100},   // 150.183, 99.9
      {Chelsea(), {"--scale", "100%"}, 451, 300},
      {Dir.File("small.png"), {"--scale", "45%"}, 4, 14},
      {Dir.File("small.png"), {"--scale", "25%"}, 2, 8},
      {Dir.File("small.png"), {"--scale", "15%"}, 2, 4},
      {Dir.File("small.png"), {"--scale", "150"}, 15, 45},
  };
  for (const TCase &C : Cases) {
    std::vector<std::string> Args = C.Options;
    SCOPED_TRACE(Args[0] + " " + Args[1]);
    Args.insert(Args.end(), {"-q", C.Input, "-o", Dir.File("out.png")});
    const TRunResult R = RunQorCarve(Args);
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Err, "");  // --quiet
    const TBitmap32 Out = DecodeFile(Dir.File("out.png"));
    EXPECT_EQ(Out.Width(), C.Width);
    EXPECT_EQ(Out.Height(), C.Height);
  }
}

// The "Output" view after set-up and "Apply" without "Multi-step process",
// with the options the command line sets.
struct TApplyCase {
  std::vector<std::string> Options;
  int Width, Height, Steps;
  bool KeepCentered, L2, ShowSeams;
};

TBitmap32 ApplyInProcess(const TBitmap32 &Source, const TApplyCase &C) {
  TSilentCarvingHost Host;
  Host.OptKeepCentered = C.KeepCentered;
  Host.OptL2Norm = C.L2;
  TCarvingWorkspace Workspace(Host);
  Workspace.ShowSeams = C.ShowSeams;
  Workspace.ResetWorkspace(Source);
  TApplyOptions Options;
  Options.TargetWidth = C.Width;
  Options.TargetHeight = C.Height;
  Options.Steps = C.Steps;
  Options.MultiStep = false;
  (void)ApplyTargetSize(Workspace, Options);
  return Host.ViewBitmap(TCarvingView::ImageRes);
}

TEST(QorCarveCarving, OutputIsThatOfApply) {
  TTempDir Dir;
  const TApplyCase Cases[] = {
      {{"--size", "300x250"}, 300, 250, 1, false, false, false},
      {{"--size", "600x", "--steps", "3"}, 600, 300, 3, false, false, false},
      {{"--size", "x420", "--steps", "1000", "--show-seams"}, 451, 420, 1000, false, false, true},
      {{"--scale", "80%", "--keep-centered", "--l2", "--show-seams"}, 361, 240, 1, true, true, true},
      {{"--size", "360x380", "--keep-centered", "--steps", "2"}, 360, 380, 2, true, false, false},
  };
  const TBitmap32 Source = LoadAsProgram(Chelsea());
  ASSERT_EQ(Source.Width(), 451);
  // A JPEG photograph too, loaded by the JPEG loader at full size.
  const std::string Photo = CorpusPath("photos/flower2.jpg");  // 300 x 225
  const TBitmap32 PhotoSource = LoadAsProgram(Photo);
  ASSERT_EQ(PhotoSource.Width(), 300);
  for (const TApplyCase &C : Cases) {
    std::string Shown;
    for (const std::string &A : C.Options) Shown += A + " ";
    SCOPED_TRACE(Shown);
    std::vector<std::string> Args = C.Options;
    Args.insert(Args.end(), {Chelsea(), "-o", Dir.File("out.png")});
    const TRunResult R = RunQorCarve(Args);
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(SamePixels(DecodeFile(Dir.File("out.png")), ApplyInProcess(Source, C)));
  }
  const TApplyCase PhotoCase = {{"--size", "250x260"}, 250, 260, 1, false, false, false};
  const TRunResult R = RunQorCarve({"--size", "250x260", Photo, "-o", Dir.File("photo.bmp")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  EXPECT_TRUE(SamePixels(DecodeFile(Dir.File("photo.bmp")), ApplyInProcess(PhotoSource, PhotoCase)));
}

// --standalone writes what the standalone carver makes of the picture, on a
// photograph narrowed and heightened (columns first, then lines).
TEST(QorCarveCarving, StandaloneIsTheCarversResult) {
  TTempDir Dir;
  const std::string Photo = CorpusPath("photos/flower2.jpg");  // 300 x 225
  const TRunResult R = RunQorCarve({"--size", "260x240", "--standalone", Photo, "-o", Dir.File("s.png")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  const TBitmap32 Source = LoadAsProgram(Photo);
  TCarver Carver(std::make_unique<TQorPicture>(&Source, PFMT_YUV444P));
  TBitmap32 Expected;
  Carver.Carve(260, 240).AssignTo(&Expected);
  const TBitmap32 Written = DecodeFile(Dir.File("s.png"));
  EXPECT_EQ(Written.Width(), 260);
  EXPECT_EQ(Written.Height(), 240);
  EXPECT_TRUE(SamePixels(Written, Expected));
  // The workspace rounds inserted pixels down and uses other energies: the
  // two results differ.
  const TRunResult W = RunQorCarve({"--size", "260x240", Photo, "-o", Dir.File("w.png")});
  ASSERT_EQ(W.Status, 0) << W.Err;
  EXPECT_FALSE(SamePixels(DecodeFile(Dir.File("w.png")), Written));
}

TEST(QorCarveCarving, SummaryLineGivesSizesAndTime) {
  TTempDir Dir;
  const TRunResult R = RunQorCarve({"--size", "400x", Chelsea(), "-o", Dir.File("out.jpg")});
  ASSERT_EQ(R.Status, 0);
  const auto Lines = R.ErrLines();
  ASSERT_EQ(Lines.size(), 1u) << R.Err;
  const std::string Head = Chelsea() + ": 451x300 -> 400x300, " + Dir.File("out.jpg") + ", Time : ";
  EXPECT_EQ(Lines[0].rfind(Head, 0), 0u) << Lines[0];
  EXPECT_EQ(Lines[0].back(), 's');
  // Not an error line: no progress bar either, standard error is a file.
  EXPECT_EQ(R.Err.find('\r'), std::string::npos);
}

TEST(QorCarveCarving, ViewsAreThoseTheRunProduced) {
  TTempDir Dir;
  const auto Files = [](const std::string &Folder) {
    std::set<std::string> Names;
    std::error_code Ec;
    for (const auto &Entry : fs::directory_iterator(Folder, Ec)) Names.insert(Entry.path().filename());
    return Names;
  };
  // An enlargement searches candidate seams on the source and records them:
  // every view.
  ASSERT_EQ(RunQorCarve({"-q", "--size", "500x", "--views", Dir.File("wide"), Chelsea(), "-o",
                         Dir.File("wide.png")}).Status, 0);
  EXPECT_EQ(Files(Dir.File("wide")),
            (std::set<std::string>{"edge.png", "energy.png", "offsets.png", "seams.png", "stretch.png"}));
  EXPECT_EQ(DecodeFile(Dir.File("wide/stretch.png")).Width(), 500);
  EXPECT_EQ(DecodeFile(Dir.File("wide/edge.png")).Width(), 500);
  EXPECT_EQ(DecodeFile(Dir.File("wide/seams.png")).Width(), 451);
  EXPECT_EQ(DecodeFile(Dir.File("wide/offsets.png")).Width(), 451);
  // The energy view does not change the carving.
  ASSERT_EQ(RunQorCarve({"-q", "--size", "500x", Chelsea(), "-o", Dir.File("plain.png")}).Status, 0);
  EXPECT_TRUE(SamePixels(DecodeFile(Dir.File("wide.png")), DecodeFile(Dir.File("plain.png"))));

  // A reduction records no seams.
  ASSERT_EQ(RunQorCarve({"-q", "--size", "x250", "--views", Dir.File("low"), Chelsea(), "-o",
                         Dir.File("low.png")}).Status, 0);
  EXPECT_EQ(Files(Dir.File("low")), (std::set<std::string>{"edge.png", "energy.png", "stretch.png"}));
  const TBitmap32 Edge = DecodeFile(Dir.File("low/edge.png"));
  EXPECT_EQ(Edge.Width(), 451);
  EXPECT_EQ(Edge.Height(), 250);

  // Without carving only the set-up's views exist (the stretch view is the
  // source at its own size), and the picture is still written as loaded.
  ASSERT_EQ(RunQorCarve({"-q", "--views", Dir.File("none"), Chelsea(), "-o", Dir.File("same.png")})
                .Status, 0);
  EXPECT_EQ(Files(Dir.File("none")), (std::set<std::string>{"edge.png", "stretch.png"}));
  EXPECT_TRUE(SamePixels(DecodeFile(Dir.File("same.png")), LoadAsProgram(Chelsea())));
}

// The program draws each view once, when its content is final; the files
// hold what the same run shows on a host that takes in every drawing (the
// energy image of every seam search, the views of every enlargement step).
TEST(QorCarveCarving, ViewsAreThoseOfEveryDrawing) {
  TTempDir Dir;
  const TBitmap32 Source = LoadAsProgram(Chelsea());
  ASSERT_EQ(Source.Width(), 451);
  // Remove marks over columns 200 to 229 and rows 100 to 179, a protected
  // band over columns 40 to 59.
  TBitmap32 Mask(451, 300);
  Mask.Clear(0);
  for (int Y = 0; Y < 300; ++Y)
    for (int X = 0; X < 451; ++X) {
      if (X >= 200 && X < 230 && Y >= 100 && Y < 180) Mask.Pixel(X, Y) = 0xFFFF0000u;
      if (X >= 40 && X < 60) Mask.Pixel(X, Y) = 0xFF00FF00u;
    }
  const std::string MaskFile = Dir.File("mask.png");
  ASSERT_TRUE(SavePngToFile(Mask, MaskFile));
  const auto Apply = [](int Width, int Height, int Steps) {
    return [=](TCarvingWorkspace &E) {
      TApplyOptions Options;
      Options.TargetWidth = Width;
      Options.TargetHeight = Height;
      Options.Steps = Steps;
      ApplyTargetSize(E, Options);
    };
  };
  struct TCase {
    std::vector<std::string> Options;
    bool Masked, ShowSeams, KeepCentered, L2;
    std::function<void(TCarvingWorkspace &)> Commands;
  };
  const TCase Cases[] = {
      {{"--size", "700x380", "--steps", "3"}, false, false, false, false, Apply(700, 380, 3)},
      {{"--size", "300x200", "--show-seams", "--keep-centered"}, false, true, true, false, Apply(300, 200, 1)},
      {{"--size", "260x400", "--l2", "--steps", "1000"}, false, false, false, true, Apply(260, 400, 1000)},
      {{"--mask", MaskFile, "--size", "520x"}, true, false, false, false, Apply(520, 300, 1)},
      {{"--mask", MaskFile, "--remove-objects", "width", "--show-seams"}, true, true, false, false,
       [](TCarvingWorkspace &E) { RemoveObjects(E, TCarvingAxis::Columns, {true}); }},
      {{"--mask", MaskFile, "--remove-objects", "height", "--no-resize-back", "--aspect", "16/9"}, true, false,
       false, false,
       [](TCarvingWorkspace &E) {
         RemoveObjects(E, TCarvingAxis::Lines, {false});
         ApplyAspectRatio(E, {16, 9});
       }},
  };
  const std::pair<TCarvingView, const char *> Files[] = {{TCarvingView::ImageConv, "edge.png"},
                                                         {TCarvingView::ImageEnergy, "energy.png"},
                                                         {TCarvingView::ImageLines, "seams.png"},
                                                         {TCarvingView::ImageOffset, "offsets.png"},
                                                         {TCarvingView::ImageStretch, "stretch.png"}};
  int Run = 0;
  for (const TCase &C : Cases) {
    std::string Shown;
    for (const std::string &A : C.Options) Shown += A + " ";
    SCOPED_TRACE(Shown);
    const std::string Views = Dir.File("views" + std::to_string(++Run));
    std::vector<std::string> Args = C.Options;
    Args.insert(Args.end(), {"-q", "--views", Views, Chelsea(), "-o", Dir.File("out.png")});
    const TRunResult R = RunQorCarve(Args);
    ASSERT_EQ(R.Status, 0) << R.Err;

    TTerminalCarvingHost Host(nullptr, "");
    Host.OptViewUpdates = TViewUpdates::Every;
    Host.OptShowEnergyImage = true;
    Host.OptKeepCentered = C.KeepCentered;
    Host.OptL2Norm = C.L2;
    TCarvingWorkspace Workspace(Host);
    Workspace.ShowSeams = C.ShowSeams;
    Workspace.ResetWorkspace(Source);
    if (C.Masked) Workspace.MaskActive = ClassifyMaskOverlay(Mask, Workspace);
    C.Commands(Workspace);
    EXPECT_TRUE(SamePixels(DecodeFile(Dir.File("out.png")), Host.ViewBitmap(TCarvingView::ImageRes)));
    for (const auto &[View, Name] : Files) {
      const TBitmap32 &Expected = Host.ViewBitmap(View);
      const std::string File = (fs::path(Views) / Name).string();
      if (Expected.Empty()) {
        EXPECT_FALSE(fs::exists(File)) << Name;
        continue;
      }
      EXPECT_TRUE(SamePixels(DecodeFile(File), Expected)) << Name;
    }
  }
}

}  // namespace
}  // namespace qor::test
