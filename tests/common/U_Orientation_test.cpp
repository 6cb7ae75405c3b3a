#include "U_Orientation.h"

#include <gtest/gtest.h>

#include "common/LoaderTestSupport.h"

namespace qor::test {
namespace {

// The corpus's eight orientation files hold one picture (an upright F)
// stored as each tag asks; ImageMagick's -auto-orient of each is recorded
// in EXPECTED.tsv. Turned upright here, every file must give exactly those
// pixels.
TEST(Orientation, EveryTagGivesImageMagicksUprightPicture) {
  for (int Tag = 1; Tag <= 8; ++Tag) {
    SCOPED_TRACE(Tag);
    const std::string File = "jpeg-exif/orientation_" + std::to_string(Tag) + ".jpg";
    const TExpectedRow *Row = ExpectedRow(File);
    ASSERT_NE(Row, nullptr);
    TBitmap32 Stored;
    ASSERT_EQ(ProgramRegistry().LoadFile(&Stored, nullptr, CorpusPath(File), TMetaDataType(), LM_FULLVIEW),
              lrDone);
    // The decoder agrees with ImageMagick on the stored pixels...
    ASSERT_EQ(RgbaSha256(Stored), Field(*Row, "rgba8_sha256_im"));
    const TBitmap32 Upright = OrientUpright(Stored, Tag);
    EXPECT_EQ(std::to_string(Upright.Width()) + "x" + std::to_string(Upright.Height()),
              Field(*Row, "oriented_size"));
    // ...so the turned picture must agree with ImageMagick's to the bit.
    const std::string Expected = Tag == 1 ? Field(*Row, "rgba8_sha256_im")
                                          : Field(*Row, "oriented_rgba8_sha256_im");
    EXPECT_EQ(RgbaSha256(Upright), Expected);
  }
}

// On a picture whose pixels all differ, every shown pixel (X, Y) is the
// stored pixel that the tag's plain definition names.
TEST(Orientation, MapsEveryPixelByTheTagsDefinition) {
  const int W = 5, H = 3;
  TBitmap32 Stored(W, H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) Stored.Pixel(X, Y) = TColor32(Y * W + X + 1);
  // Shown (X, Y) -> stored (Sx, Sy), with w and h the shown sides.
  struct TCase {
    int Tag;
    int (*Sx)(int X, int Y, int w, int h);
    int (*Sy)(int X, int Y, int w, int h);
  };
  const TCase Cases[] = {
      {2, [](int X, int, int w, int) { return w - 1 - X; }, [](int, int Y, int, int) { return Y; }},
      {3, [](int X, int, int w, int) { return w - 1 - X; }, [](int, int Y, int, int h) { return h - 1 - Y; }},
      {4, [](int X, int, int, int) { return X; }, [](int, int Y, int, int h) { return h - 1 - Y; }},
      {5, [](int, int Y, int, int) { return Y; }, [](int X, int, int, int) { return X; }},
      {6, [](int, int Y, int, int) { return Y; }, [](int X, int, int w, int) { return w - 1 - X; }},
      {7, [](int, int Y, int, int h) { return h - 1 - Y; }, [](int X, int, int w, int) { return w - 1 - X; }},
      {8, [](int, int Y, int, int h) { return h - 1 - Y; }, [](int X, int, int, int) { return X; }},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Tag);
    const TBitmap32 Shown = OrientUpright(Stored, Case.Tag);
    ASSERT_EQ(Shown.Width(), OrientationSwapsSides(Case.Tag) ? H : W);
    ASSERT_EQ(Shown.Height(), OrientationSwapsSides(Case.Tag) ? W : H);
    for (int Y = 0; Y < Shown.Height(); ++Y)
      for (int X = 0; X < Shown.Width(); ++X)
        ASSERT_EQ(Shown.Pixel(X, Y), Stored.Pixel(Case.Sx(X, Y, Shown.Width(), Shown.Height()),
                                                  Case.Sy(X, Y, Shown.Width(), Shown.Height())))
            << X << "," << Y;
  }
  // Values outside 2..8 leave the picture as stored.
  for (int Tag : {0, 1, 9, -1, 65535}) EXPECT_TRUE(SamePixels(OrientUpright(Stored, Tag), Stored));
}

}  // namespace
}  // namespace qor::test
