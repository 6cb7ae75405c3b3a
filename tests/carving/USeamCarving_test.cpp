#include "USeamCarving.h"

#include "CarvingTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace qor;
using carvingtest::TRecordingHost;
using carvingtest::TReferenceCarver;

namespace {

std::unique_ptr<TQorPicture> Yuv(const TBitmap32 &Bitmap) {
  return std::make_unique<TQorPicture>(&Bitmap, PFMT_YUV444P);
}

// A picture of constant luma (so every energy is 0 and the searches take
// the last column) whose chroma columns are given.
std::unique_ptr<TQorPicture> FlatPicture(int W, int H, const std::vector<int> &U, const std::vector<int> &V) {
  auto P = std::make_unique<TQorPicture>(W, H, PFMT_YUV444P);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      *P->PixelPtr(0, X, Y) = 100;
      *P->PixelPtr(1, X, Y) = std::uint8_t(U[std::size_t(X)]);
      *P->PixelPtr(2, X, Y) = std::uint8_t(V[std::size_t(X)]);
    }
  return P;
}

}  // namespace

TEST(TCarver, SameSizeReturnsACopy) {
  TBitmap32 Bitmap(7, 5);
  std::mt19937 Rng(1);
  for (int I = 0; I < 35; ++I) Bitmap.Bits()[I] = Rng();
  auto Source = Yuv(Bitmap);
  const TQorPicture Expected(Source.get(), PFMT_YUV444P);
  TCarver Carver(std::move(Source));
  const TQorPicture &Result = Carver.Carve(7, 5);
  ASSERT_EQ(Result.Width(), 7);
  ASSERT_EQ(Result.Height(), 5);
  EXPECT_EQ(Result.Data()->Format, PFMT_YUV444P);
  for (int P = 0; P < 3; ++P)
    for (int Y = 0; Y < 5; ++Y)
      for (int X = 0; X < 7; ++X) EXPECT_EQ(*Result.PixelPtr(P, X, Y), *Expected.PixelPtr(P, X, Y));
  EXPECT_EQ(Carver.SourcePicture, nullptr);  // freed by Carve
}

// Removals agree with the plain reference transcription of the engine (no
// mask, directional energy, no centring), columns first, then lines on the
// narrowed planes; insertions find the same seams and differ only in the
// rounding of the new pixels (half to even here, down there).
TEST(TCarver, AgreesWithTheReferenceColumnsFirst) {
  std::mt19937 Rng(8);
  for (int Case = 0; Case < 40; ++Case) {
    const int W = 3 + int(Rng() % 12), H = 3 + int(Rng() % 12);
    TBitmap32 Bitmap(W, H);
    for (int I = 0; I < W * H; ++I) Bitmap.Bits()[I] = Rng() & (Case % 2 ? 0xFFC0C0C0u : 0xFFFFFFFFu);
    const int TW = 1 + int(Rng() % (2 * W)), TH = 1 + int(Rng() % (2 * H));

    TRecordingHost Host;
    TReferenceCarver Ref(Host);
    Ref.ResetWorkspace(Bitmap);
    if (TW < W) Ref.RemoveColumns(W - TW);
    if (TW > W) Ref.AddColumns(TW - W);
    if (TH < H) Ref.RemoveLines(H - TH);
    if (TH > H) Ref.AddLines(TH - H);

    TCarver Carver(Yuv(Bitmap));
    const TQorPicture &Result = Carver.Carve(TW, TH);
    const int RW = carvingtest::Cols(Ref.Work[0]), RH = carvingtest::ColLen(Ref.Work[0]);
    ASSERT_EQ(Result.Width(), RW) << Case;
    ASSERT_EQ(Result.Height(), RH) << Case;
    const bool Inserted = TW > W || TH > H;
    for (int P = 0; P < 3; ++P)
      for (int Y = 0; Y < RH; ++Y)
        for (int X = 0; X < RW; ++X) {
          const int Ours = *Result.PixelPtr(P, X, Y), Theirs = Ref.Work[P][X][Y] & 255;
          if (Inserted) {
            EXPECT_TRUE(Ours == Theirs || Ours == Theirs + 1) << Case << " " << P << " " << X << "," << Y;
          } else {
            EXPECT_EQ(Ours, Theirs) << Case << " " << P << " " << X << "," << Y;
          }
        }
  }
}

// Every search of a flat picture takes the last column: the new pixel lies
// between the last-but-one pixel and the moved seam pixel, rounded half to
// even (20 and 31 give 26, 20 and 33 give 26).
TEST(TCarver, LastColumnInsertionRoundsHalfToEven) {
  TCarver Carver(FlatPicture(4, 3, {5, 9, 20, 31}, {5, 9, 20, 33}));
  const TQorPicture &Result = Carver.Carve(5, 3);
  ASSERT_EQ(Result.Width(), 5);
  for (int Y = 0; Y < 3; ++Y) {
    EXPECT_EQ(*Result.PixelPtr(1, 3, Y), 26);
    EXPECT_EQ(*Result.PixelPtr(1, 4, Y), 31);  // the moved seam pixel
    EXPECT_EQ(*Result.PixelPtr(2, 3, Y), 26);
    EXPECT_EQ(*Result.PixelPtr(2, 4, Y), 33);
  }
  EXPECT_FALSE(Carver.RecordColumns);
}

TEST(TCarver, RefusesASecondCarveAndOtherFormats) {
  TBitmap32 Bitmap(4, 4);
  TCarver Carver(Yuv(Bitmap));
  Carver.Carve(3, 3);
  try {
    Carver.Carve(2, 2);
    FAIL() << "a second Carve was accepted";
  } catch (const ECarverError &E) {
    EXPECT_STREQ(E.what(), "the carver has already carved its picture; make a new carver");
  }
  EXPECT_EQ(Carver.ResultPicture->Width(), 3);  // the first result stays

  TCarver Bgra(std::make_unique<TQorPicture>(&Bitmap, PFMT_BGRA32));
  EXPECT_THROW(Bgra.Carve(2, 2), ECarverError);
  TCarver None(nullptr);
  EXPECT_THROW(None.Carve(2, 2), ECarverError);

  TCarver Empty(std::make_unique<TQorPicture>(0, 0, PFMT_YUV444P));
  EXPECT_EQ(Empty.Carve(5, 5).Width(), 0);
}
