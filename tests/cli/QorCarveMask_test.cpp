// qor-carve with a mask: the mask picture's classification, the object
// removal with its size limit (exit status 5), "Resize after removing" and
// the direction "auto" picks, and the aspect-ratio presets. That the results
// are the window's pixel for pixel is checked with the window's tests.

#include <gtest/gtest.h>

#include "U_CarvingCommands.h"
#include "U_PngWriter.h"
#include "cli/CliTestSupport.h"

namespace qor::test {
namespace {

const std::string Chelsea = CorpusPath("photos/chelsea.png");  // 451 x 300

// A mask of W x H with the rectangle [X1, X2) x [Y1, Y2) in Color and the
// rest transparent.
TBitmap32 MaskPicture(int W, int H, int X1, int Y1, int X2, int Y2, TColor32 Color = 0xC8FF0000u) {
  TBitmap32 Mask(W, H);
  Mask.Clear(0);
  for (int Y = Y1; Y < Y2; ++Y)
    for (int X = X1; X < X2; ++X) Mask.Pixel(X, Y) = Color;
  return Mask;
}

struct TMaskRun : ::testing::Test {
  TTempDir Dir;
  std::string Picture = Dir.File("in.png");
  std::string Mask = Dir.File("mask.png");
  std::string Output = Dir.File("out.png");
  void SetUp() override { ASSERT_TRUE(SavePngToFile(TestPicture(100, 60), Picture)); }
  TRunResult Run(std::vector<std::string> Args) {
    Args.insert(Args.end(), {"--mask", Mask, Picture, "-o", Output});
    return RunQorCarve(Args);
  }
};

// Removal keeps the size, or with --no-resize-back leaves the picture
// narrower (lower) by at least the marked columns (rows). A tall object
// goes with vertical seams, a wide one with horizontal ones under "auto".
TEST_F(TMaskRun, RemovalSizes) {
  struct TCase {
    std::vector<std::string> Args;
    int X1, Y1, X2, Y2;  // the marked rectangle
    bool Narrower, Lower;
  };
  const TCase Cases[] = {
      {{"--remove-objects", "width"}, 40, 10, 52, 50, false, false},
      {{"--remove-objects", "width", "--no-resize-back"}, 40, 10, 52, 50, true, false},
      {{"--remove-objects", "height", "--no-resize-back"}, 20, 20, 80, 28, false, true},
      {{"--remove-objects", "auto", "--no-resize-back"}, 40, 10, 52, 50, true, false},
      {{"--remove-objects", "auto", "--no-resize-back"}, 20, 20, 80, 28, false, true},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Args[1] + " " + std::to_string(C.X2 - C.X1) + "x" + std::to_string(C.Y2 - C.Y1));
    ASSERT_TRUE(SavePngToFile(MaskPicture(100, 60, C.X1, C.Y1, C.X2, C.Y2), Mask));
    const TRunResult R = Run(C.Args);
    ASSERT_EQ(R.Status, 0) << R.Err;
    const TBitmap32 Out = DecodeFile(Output);
    if (C.Narrower)
      EXPECT_LE(Out.Width(), 100 - (C.X2 - C.X1));
    else
      EXPECT_EQ(Out.Width(), 100);
    if (C.Lower)
      EXPECT_LE(Out.Height(), 60 - (C.Y2 - C.Y1));
    else
      EXPECT_EQ(Out.Height(), 60);
  }
}

// 49 marked columns of 100 (or 29 rows of 60) are too many: status 5, the
// warning on one line, nothing written. Green marks only (protect) are
// nothing to remove.
TEST_F(TMaskRun, TooLargeAnObjectIsRefused) {
  ASSERT_TRUE(SavePngToFile(MaskPicture(100, 60, 10, 0, 59, 60), Mask));
  TRunResult R = Run({"--remove-objects", "width"});
  EXPECT_EQ(R.Status, 5);
  ASSERT_EQ(R.ErrLines().size(), 1u) << R.Err;
  EXPECT_EQ(R.ErrLines()[0], "qor-carve: " + Picture +
                                 ": Sorry, the portion of the image to be removed cannot be grater "
                                 "than half the image. (49 marked columns; at most 48 of 100)");
  EXPECT_FALSE(std::filesystem::exists(Output));

  ASSERT_TRUE(SavePngToFile(MaskPicture(100, 60, 0, 0, 100, 29), Mask));
  R = Run({"--remove-objects", "height"});
  EXPECT_EQ(R.Status, 5);
  EXPECT_NE(R.Err.find("(29 marked rows; at most 28 of 60)"), std::string::npos) << R.Err;

  ASSERT_TRUE(SavePngToFile(MaskPicture(100, 60, 0, 0, 100, 28), Mask));
  EXPECT_EQ(Run({"-q", "--remove-objects", "height"}).Status, 0);
  ASSERT_TRUE(SavePngToFile(MaskPicture(100, 60, 0, 0, 100, 60, 0xFF00FF00u), Mask));
  R = Run({"-q", "--remove-objects", "width", "--no-resize-back"});
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(DecodeFile(Output).Width(), 99);
}

TEST_F(TMaskRun, MaskOfAnotherSizeOrUnreadable) {
  ASSERT_TRUE(SavePngToFile(MaskPicture(40, 30, 0, 0, 5, 5), Mask));
  TRunResult R = Run({"--size", "90x"});
  EXPECT_EQ(R.Status, 2);
  ASSERT_EQ(R.ErrLines().size(), 1u) << R.Err;
  EXPECT_NE(R.Err.find("--mask " + Mask + " is 40x30 but " + Picture +
                       " is 100x60; the mask must have the picture's size"),
            std::string::npos)
      << R.Err;
  EXPECT_FALSE(std::filesystem::exists(Output));

  R = RunQorCarve({"--mask", Dir.File("missing.png"), "--size", "90x", Picture, "-o", Output});
  EXPECT_EQ(R.Status, 3);
  ASSERT_EQ(R.ErrLines().size(), 1u) << R.Err;
  EXPECT_NE(R.Err.find("--mask " + Dir.File("missing.png") + ": no such file"), std::string::npos) << R.Err;
}

// The presets on the picture as loaded give the size the window's preset
// gives; after --size they carve its result further.
TEST(QorCarveAspect, PresetsGiveTheRatio) {
  TTempDir Dir;
  for (const char *Preset : {"4/3", "16/10", "15/9", "16/9"}) {
    SCOPED_TRACE(Preset);
    const TCarvingSize Want = AspectRatioTarget(451, 300, *AspectRatioPreset(Preset));
    const TRunResult R = RunQorCarve({"-q", "--aspect", Preset, Chelsea, "-o", Dir.File("a.png")});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const TBitmap32 Out = DecodeFile(Dir.File("a.png"));
    EXPECT_EQ(Out.Width(), Want.Width);
    EXPECT_EQ(Out.Height(), Want.Height);
  }
  const TRunResult R =
      RunQorCarve({"-q", "--size", "400x", "--aspect", "4/3", Chelsea, "-o", Dir.File("b.png")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  const TCarvingSize Want = AspectRatioTarget(400, 300, {4, 3});
  EXPECT_EQ(DecodeFile(Dir.File("b.png")).Width(), Want.Width);
  EXPECT_EQ(DecodeFile(Dir.File("b.png")).Height(), Want.Height);
}

}  // namespace
}  // namespace qor::test
