#include "CarvingTestSupport.h"
#include "PhotoTestSupport.h"
#include "U_CarvingKernels.h"
#include "U_CarvingPass_p.h"
#include "U_CarvingWorkspace.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

using namespace qor;
using namespace carvingtest;

namespace {

using TRows = std::vector<std::vector<int>>;  // [y][x], as pictures are written down

TBitmap32 Grey(int W, int H) {
  TBitmap32 B(W, H);
  B.Clear(Color32(128, 128, 128));
  return B;
}

// Puts Rows into plane P of the workspace (and of the reference when given).
void SetPlane(TCarvingWorkspace &E, int P, const TRows &Rows, TReferenceCarver *R = nullptr) {
  for (int Y = 0; Y < int(Rows.size()); ++Y)
    for (int X = 0; X < int(Rows[Y].size()); ++X) {
      E.WorkPlanes[P](X, Y) = std::uint8_t(Rows[Y][X]);
      if (R) R->Work[P][X][Y] = Rows[Y][X];
    }
}

TRows RowsOf(const TByteGrid &G) {
  TRows Rows(std::size_t(G.Height()), std::vector<int>(std::size_t(G.Width())));
  for (int Y = 0; Y < G.Height(); ++Y)
    for (int X = 0; X < G.Width(); ++X) Rows[Y][X] = G(X, Y);
  return Rows;
}

// The bitmap a view shows for the given planes (rows of Y, U, V).
TBitmap32 ViewOf(const TRows &Y, const TRows &U, const TRows &V) {
  const int H = int(Y.size()), W = H ? int(Y[0].size()) : 0;
  TQorPicture Picture(W, H, PFMT_YUV444P);
  for (int R = 0; R < H; ++R)
    for (int X = 0; X < W; ++X) {
      *Picture.PixelPtr(0, X, R) = std::uint8_t(Y[R][X]);
      *Picture.PixelPtr(1, X, R) = std::uint8_t(U[R][X]);
      *Picture.PixelPtr(2, X, R) = std::uint8_t(V[R][X]);
    }
  TBitmap32 B;
  Picture.AssignTo(&B);
  return B;
}

TRows Filled(int W, int H, int V) { return TRows(std::size_t(H), std::vector<int>(std::size_t(W), V)); }

std::vector<int> Positions(const TSeam &Seam) {
  std::vector<int> P;
  for (const TSeamPoint &S : Seam) P.push_back(S.Pos);
  return P;
}

std::vector<TCarvingIsa> Isas() {
  std::vector<TCarvingIsa> L{TCarvingIsa::Scalar};
  if (BestCarvingIsa() == TCarvingIsa::Avx2) L.push_back(TCarvingIsa::Avx2);
  return L;
}

struct TIsaScope {
  TCarvingIsa Saved = CarvingIsa();
  explicit TIsaScope(TCarvingIsa Isa) { SetCarvingIsa(Isa); }
  ~TIsaScope() { SetCarvingIsa(Saved); }
};

// Narrow zones make small pictures cross many zone seams (and empty zones).
struct TZoneScope {
  explicit TZoneScope(int Shift) { TCarvingPass::SetZoneShift(Shift); }
  ~TZoneScope() { TCarvingPass::SetZoneShift(8); }
};

}  // namespace

// --- Worked examples ---------------------------------------------------------

TEST(SeamSearch, WorkedExampleAndEnergyImage) {
  TRecordingHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Grey(3, 3));
  const TRows Map = {{5, 1, 5}, {5, 1, 1}, {9, 9, 0}};
  for (int Y = 0; Y < 3; ++Y)
    for (int X = 0; X < 3; ++X) E.Energy(X, Y) = std::int16_t(Map[Y][X]);
  Host.OptShowEnergyImage = true;
  E.AnimationDelay = 250;
  Host.Log.clear();
  E.FindVerticalSeam();
  EXPECT_EQ(Positions(E.CurrentSeam), (std::vector<int>{1, 2, 2}));
  for (const TSeamPoint &P : E.CurrentSeam) EXPECT_EQ(P.Shift, 0);
  // C = (5, 1, 5), (6, 2, 2), (11, 11, 2): luma 255 (C - 1) / 10, with
  // 127.5 -> 128 and 25.5 -> 26 (halves to even), the seam in blue.
  const TRows Luma = {{102, 0, 102}, {128, 26, 26}, {255, 255, 26}};
  const TRows U = {{128, 200, 128}, {128, 128, 200}, {128, 128, 200}};
  EXPECT_EQ(BitmapHash(Host.View(TCarvingView::ImageEnergy)), BitmapHash(ViewOf(Luma, U, Filled(3, 3, 128))));
  ASSERT_EQ(Host.Log.size(), 5u);
  EXPECT_EQ(Host.Log[0], "KeepCentered?");
  EXPECT_EQ(Host.Log[1], "ShowEnergyImage?");
  EXPECT_EQ(Host.Log[2].rfind("Invalidate ImageEnergy", 0), 0u);
  EXPECT_EQ(Host.Log[3].rfind("Repaint ImageEnergy", 0), 0u);
  EXPECT_EQ(Host.Log[4], "Pause 250");

  // The same map transposed, searched left to right: rows 1, 2, 2; the
  // horizontal search only invalidates its image.
  for (int Y = 0; Y < 3; ++Y)
    for (int X = 0; X < 3; ++X) E.Energy(Y, X) = std::int16_t(Map[Y][X]);
  Host.Log.clear();
  E.FindHorizontalSeam();
  EXPECT_EQ(Positions(E.CurrentSeam), (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(Host.Log.size(), 3u);
}

TEST(SeamSearch, UniformPictureTieRules) {
  TRecordingHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Grey(6, 4));
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 6; ++X) EXPECT_EQ(E.Energy(X, Y), 0);
  E.FindVerticalSeam();
  EXPECT_EQ(Positions(E.CurrentSeam), (std::vector<int>{5, 5, 5, 5}));  // rightmost end, straight steps
  E.FindHorizontalSeam();
  EXPECT_EQ(Positions(E.CurrentSeam), (std::vector<int>(6, 0)));  // topmost end
}

TEST(SeamSearch, KeepCenteredAlternatesAndSharesTheToggle) {
  struct TCase {
    int W;
    std::vector<int> Ends;  // ends of successive vertical seams, toggle starting true
  };
  // m = (W - 1) / 2 rounded half to even: 2 for W - 1 = 5, 4 for W - 1 = 7;
  // the rightmost of equal costs wins inside each half.
  const TCase Cases[] = {{6, {2, 5, 2}}, {8, {4, 7, 4}}, {1, {0, 0}}, {2, {0, 1}}, {3, {1, 2}}};
  for (const TCase &C : Cases) {
    TRecordingHost Host;
    Host.OptKeepCentered = true;
    TCarvingWorkspace E(Host);
    E.ResetWorkspace(Grey(C.W, 3));
    for (std::size_t I = 0; I < C.Ends.size(); ++I) {
      E.FindVerticalSeam();
      EXPECT_EQ(E.CurrentSeam.back().Pos, C.Ends[I]) << "W " << C.W << " seam " << I;
      EXPECT_EQ(E.CenterToggle, I % 2 == 1);
    }
  }
  TRecordingHost Host;
  Host.OptKeepCentered = true;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Grey(4, 8));
  E.FindVerticalSeam();  // left half, toggle now false
  E.FindHorizontalSeam();  // so the horizontal seam ends in the lower half
  EXPECT_EQ(E.CurrentSeam.back().Pos, 4);
  EXPECT_TRUE(E.CenterToggle);
  E.ResetWorkspace(Grey(4, 8));
  EXPECT_TRUE(E.CenterToggle);  // a reset leaves the toggle alone
  E.CenterToggle = false;
  E.AnimationDelay = 500;
  E.ResetWorkspace(Grey(2, 2));
  EXPECT_FALSE(E.CenterToggle);
  EXPECT_EQ(E.AnimationDelay, 500);
}

TEST(EnergyMap, SmallPicturesHaveNoInterior) {
  const int Sizes[][2] = {{1, 1}, {2, 5}, {5, 2}, {2, 2}, {1, 7}, {7, 1}};
  for (const auto &S : Sizes) {
    TRecordingHost Host;
    TCarvingWorkspace E(Host);
    E.ResetWorkspace(Grey(S[0], S[1]));
    for (int Kind = 0; Kind < 3; ++Kind) {
      E.ComputeEnergy(Kind);
      EXPECT_EQ(E.EnergyMin, 4845);
      EXPECT_EQ(E.EnergyMax, -4845);
      for (int Y = 0; Y < S[1]; ++Y)
        for (int X = 0; X < S[0]; ++X) EXPECT_EQ(E.Energy(X, Y), -4845) << S[0] << "x" << S[1];
    }
  }
}

TEST(EnergyMap, KindsMasksAndTheL2Rounding) {
  TRecordingHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Grey(3, 3));
  // Gx = Gy = 2 at the centre: the map truncates sqrt(8) to 2.
  SetPlane(E, 0, {{14, 11, 13}, {12, 14, 13}, {13, 12, 10}});
  E.ComputeEnergy(0);
  EXPECT_EQ(E.Energy(1, 1), 2);
  E.ComputeEnergy(1);
  EXPECT_EQ(E.Energy(1, 1), 2);
  E.ComputeEnergy(2);
  EXPECT_EQ(E.Energy(1, 1), 2);
  EXPECT_EQ(E.Energy(0, 0), 2);  // the ring holds EnergyMax

  // A removal that leaves the same neighbourhood around a recomputed cell
  // rounds sqrt(8) to 3 instead. Column 2 is marked for removal so the seam
  // takes it; the cells beside it (columns 1 and 2 afterwards) are updated.
  TCarvingWorkspace R(Host);
  R.ResetWorkspace(Grey(5, 3));
  SetPlane(R, 0, {{14, 11, 99, 13, 50}, {12, 14, 0, 13, 60}, {13, 12, 77, 10, 70}});
  R.MaskActive = true;
  for (int Y = 0; Y < 3; ++Y) R.Mask(2, Y) = 2;
  Host.OptL2Norm = true;
  R.RemoveColumns(1);
  EXPECT_EQ(Positions(R.CurrentSeam), (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(R.Energy(1, 1), 3);

  // With the mask active, a protected border cell holds twice EnergyMax and
  // a removal cell -10000; without it the marks leave the map alone.
  TCarvingWorkspace M(Host);
  M.ResetWorkspace(Grey(4, 4));
  SetPlane(M, 0, {{0, 0, 0, 0}, {0, 50, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
  M.Mask(0, 0) = 1;
  M.Mask(2, 2) = 2;
  M.ComputeEnergy(0);
  const int Max = M.EnergyMax;
  EXPECT_EQ(Max, 500);
  EXPECT_EQ(M.Energy(0, 0), Max);
  EXPECT_EQ(M.Energy(2, 2), 150);
  M.MaskActive = true;
  M.ComputeEnergy(0);
  EXPECT_EQ(M.EnergyMax, Max);
  EXPECT_EQ(M.Energy(0, 0), 2 * Max);
  EXPECT_EQ(M.Energy(2, 2), -10000);
}

TEST(EnergyMap, EdgeViewColoursMarksAndChoosesBlackWhenFlat) {
  TRecordingHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Grey(4, 3));
  E.Mask(1, 1) = 1;
  E.Mask(2, 1) = 2;
  E.Mask(0, 0) = 1;  // on the ring: not coloured
  E.ShowEdgeView(3);
  // A uniform picture has EnergyMax = EnergyMin: the view is black.
  const TRows U = {{128, 128, 128, 128}, {128, 0, 64, 128}, {128, 128, 128, 128}};
  const TRows V = {{128, 128, 128, 128}, {128, 0, 255, 128}, {128, 128, 128, 128}};
  EXPECT_EQ(BitmapHash(Host.View(TCarvingView::ImageConv)), BitmapHash(ViewOf(Filled(4, 3, 0), U, V)));
}

// The views' luma is the floating-point product Scale / Range x Value in
// extended precision, rounded half to even, not the exact ratio: 235 / 50
// x 25 comes out just below 117.5 and gives 117, 255 / 54 x 27 just below
// 127.5 and gives 127 (the exact halves would give 118 and 128).
TEST(Views, LumaIsTheFloatingPointProductRoundedHalfToEven) {
  TRecordingHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Grey(3, 3));
  E.Energy.Fill(0);
  E.Energy(1, 1) = 25;
  E.EnergyMin = 0;
  E.EnergyMax = 50;
  E.ShowEdgeView(3);
  EXPECT_EQ(BitmapHash(Host.View(TCarvingView::ImageConv)),
            BitmapHash(ViewOf({{0, 0, 0}, {0, 117, 0}, {0, 0, 0}}, Filled(3, 3, 128), Filled(3, 3, 128))));

  E.ResetWorkspace(Grey(55, 1));
  E.OffsetMap.SetSize(55, 1);
  E.SeamList.assign(55, TSeam(1));
  for (int X = 0; X < 55; ++X) {
    E.OffsetMap(X, 0) = X;
    E.SeamList[std::size_t(X)][0].Pos = X;
  }
  const TColor32 Grey127 = ViewOf({{127}}, {{128}}, {{128}}).Pixel(0, 0);
  ASSERT_NE(Grey127, ViewOf({{128}}, {{128}}, {{128}}).Pixel(0, 0));
  E.ShowOffsets(0);
  EXPECT_EQ(Host.View(TCarvingView::ImageOffset).Pixel(27, 0), Grey127);
  // Seam 27 of 55 on the source: the same ramp, 255 / 54 x 27.
  E.ShowSeamsOnSource(0);
  EXPECT_EQ(Host.View(TCarvingView::ImageLines).Pixel(27, 0),
            ViewOf({{127}}, {{200}}, {{E.SourcePlanes[2](27, 0)}}).Pixel(0, 0));
}

TEST(SeamRemoval, OffsetsOfTheWorkedExample) {
  TRecordingHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Grey(5, 3));
  E.MaskActive = true;
  for (int Y = 0; Y < 3; ++Y) {
    E.Mask(0, Y) = 2;
    E.Mask(2, Y) = 2;
  }
  E.AddingColumns = true;
  E.SeamList.assign(2, TSeam());
  E.RemoveColumns(1);
  EXPECT_EQ(Positions(E.CurrentSeam), (std::vector<int>{2, 2, 2}));
  for (int Y = 0; Y < 3; ++Y)
    EXPECT_EQ((std::vector<int>{E.OffsetMap(0, Y), E.OffsetMap(1, Y), E.OffsetMap(2, Y), E.OffsetMap(3, Y)}),
              (std::vector<int>{0, 0, 1, 1}));
  E.ResetWorkspace(Grey(5, 3));
  for (int Y = 0; Y < 3; ++Y) {
    E.Mask(0, Y) = 2;
    E.Mask(2, Y) = 2;
  }
  E.SeamList.assign(2, TSeam());
  E.RemoveColumns(2);  // first column 2 (rightmost of the equal costs), then column 0
  EXPECT_EQ(E.SeamList[0][1], (TSeamPoint{2, 0}));
  EXPECT_EQ(E.SeamList[1][1], (TSeamPoint{0, 0}));
  for (int Y = 0; Y < 3; ++Y) {
    EXPECT_EQ((std::vector<int>{E.OffsetMap(0, Y), E.OffsetMap(1, Y), E.OffsetMap(2, Y)}),
              (std::vector<int>{1, 2, 2}));
    // Cells the width passed keep what they held then.
    EXPECT_EQ(E.OffsetMap(3, Y), 1);
    EXPECT_EQ(E.OffsetMap(4, Y), 0);
  }
  EXPECT_EQ(E.WorkPlanes[0].Width(), 3);
  EXPECT_EQ(E.Energy.Width(), 5);  // not shortened
}

TEST(SeamRemoval, HostCallsAndProgressTexts) {
  TRecordingHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Grey(5, 4));
  Host.Log.clear();
  E.RemoveColumns(2);
  const std::vector<std::string> Columns = {
      "ProgressShow", "ProgressPosition 0", "ProgressText Removing 2 row(s)", "ProgressMaximum 2", "L2Norm?",
      "KeepCentered?", "ShowEnergyImage?", "ProgressStep", "ProgressRepaint", "KeepCentered?", "ShowEnergyImage?",
      "ProgressStep", "ProgressRepaint", "ProgressHide"};
  EXPECT_EQ(Host.Log, Columns);
  Host.Log.clear();
  E.RemoveLines(1);
  EXPECT_EQ(Host.Log[2], "ProgressText Removing 1 line(s)");
  Host.Log.clear();
  E.RemovingObjects = true;
  E.RemoveColumns(1);
  EXPECT_EQ(Host.Log, (std::vector<std::string>{"L2Norm?", "KeepCentered?", "ShowEnergyImage?"}));
  E.RemovingObjects = false;
  Host.Log.clear();
  E.AddColumns(1);
  EXPECT_EQ(Host.Log[2], "ProgressText Searching 1 candidate seam(s)");
  EXPECT_EQ(Host.Count("ProgressText Adding 1 column(s)"), 1);
  Host.Log.clear();
  E.AddLines(2);
  EXPECT_EQ(Host.Count("ProgressText Adding 2 line(s)"), 1);
}

TEST(SeamRemoval, UniformPictureRunsDownTheLastColumn) {
  TRecordingHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Grey(7, 5));
  E.AddingColumns = true;
  E.SeamList.assign(3, TSeam());
  E.RemoveColumns(3);
  for (int K = 0; K < 3; ++K)
    for (const TSeamPoint &P : E.SeamList[K]) EXPECT_EQ(P, (TSeamPoint{6 - K, 0}));
  for (int Y = 0; Y < 5; ++Y)
    for (int X = 0; X < 7; ++X) EXPECT_EQ(E.OffsetMap(X, Y), 0);
  // All offsets equal: the offset view is black and still drawn.
  E.ShowOffsets(0);
  EXPECT_EQ(BitmapHash(Host.View(TCarvingView::ImageOffset)),
            BitmapHash(ViewOf(Filled(7, 5, 0), Filled(7, 5, 128), Filled(7, 5, 128))));
}

// Seams forced through a column by removal marks, checked against the
// reference for each position the local update treats specially.
TEST(SeamRemoval, LocalUpdateAtEveryPosition) {
  for (int S : {0, 1, 2, 5, 6, 7}) {
    for (bool L2 : {false, true}) {
      TRecordingHost EH, RH;
      EH.OptL2Norm = RH.OptL2Norm = L2;
      TCarvingWorkspace E(EH);
      TReferenceCarver R(RH);
      TBitmap32 B(8, 5);
      std::mt19937 Rng(unsigned(S * 2 + L2));
      for (int Y = 0; Y < 5; ++Y)
        for (int X = 0; X < 8; ++X) B.Pixel(X, Y) = Color32(Rng() & 255, Rng() & 255, Rng() & 255);
      E.ResetWorkspace(B);
      R.ResetWorkspace(B);
      E.MaskActive = R.MaskActive = true;
      for (int Y = 0; Y < 5; ++Y) E.Mask(S, Y) = 2, R.Mask[S][Y] = 2;
      E.RemoveColumns(1);
      R.RemoveColumns(1);
      EXPECT_EQ(Positions(E.CurrentSeam), std::vector<int>(5, S));
      ExpectSameState(E, EH, R, RH);
    }
  }
}

// --- Insertion ---------------------------------------------------------------

TEST(SeamInsertion, WorkedRowAndTheEnds) {
  struct TCase {
    int Seam;  // column marked for removal, so the candidate seam takes it
    std::vector<int> Row;
    bool ShowSeams;
  };
  const TCase Cases[] = {
      {2, {10, 20, 25, 30, 40}, false},  // (20 + 30) / 2
      {0, {10, 10, 20, 30, 40}, false},  // column 0: the new pixel copies the seam pixel
      {3, {10, 20, 30, 35, 40}, false},  // the last column: right neighbour is the moved seam pixel
      {2, {10, 20, 25, 30, 40}, true},
  };
  for (const TCase &C : Cases) {
    TRecordingHost Host;
    TCarvingWorkspace E(Host);
    E.ResetWorkspace(Grey(4, 3));
    const TRows Row = {{10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30, 40}};
    SetPlane(E, 0, Row);
    SetPlane(E, 1, {{1, 3, 6, 9}, {1, 3, 6, 9}, {1, 3, 6, 9}});
    SetPlane(E, 2, Row);
    E.MaskActive = true;
    for (int Y = 0; Y < 3; ++Y) E.Mask(C.Seam, Y) = 2;
    E.ShowSeams = C.ShowSeams;
    E.AddColumns(1);
    ASSERT_EQ(E.WorkPlanes[0].Width(), 5);
    EXPECT_EQ(RowsOf(E.WorkPlanes[0])[1], C.Row);
    const int New = C.Seam;
    EXPECT_EQ(E.WorkPlanes[1](New, 1), C.ShowSeams ? 0 : (std::vector<int>{1, 3, 6, 9}[std::max(C.Seam - 1, 0)] +
                                                            std::vector<int>{1, 3, 6, 9}[C.Seam]) / 2);
    EXPECT_EQ(E.WorkPlanes[2](New, 1), C.ShowSeams ? 0 : C.Row[New]);
    EXPECT_EQ(E.Mask.Width(), 5);  // extended with zero cells
    EXPECT_EQ(E.Mask(4, 1), 0);
    EXPECT_FALSE(E.AddingColumns);
    // One seam: no seam drawn on "Source image with seams".
    EXPECT_EQ(BitmapHash(Host.View(TCarvingView::ImageLines)),
              BitmapHash(ViewOf(RowsOf(E.SourcePlanes[0]), RowsOf(E.SourcePlanes[1]), RowsOf(E.SourcePlanes[2]))));
  }
}

TEST(SeamInsertion, LinesAreMagentaAndAveraged) {
  TRecordingHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Grey(3, 4));
  SetPlane(E, 0, {{10, 10, 10}, {20, 20, 20}, {31, 31, 31}, {40, 40, 40}});
  E.MaskActive = true;
  for (int X = 0; X < 3; ++X) E.Mask(X, 2) = 2;
  E.ShowSeams = true;
  E.AddLines(1);
  ASSERT_EQ(E.WorkPlanes[0].Height(), 5);
  for (int X = 0; X < 3; ++X) {
    EXPECT_EQ(E.WorkPlanes[0](X, 2), 25);  // 51 halved, rounded down
    EXPECT_EQ(E.WorkPlanes[1](X, 2), 200);
    EXPECT_EQ(E.WorkPlanes[2](X, 2), 200);
    EXPECT_EQ(E.WorkPlanes[0](X, 3), 31);
  }
  EXPECT_EQ(E.Mask.Height(), 5);
}

TEST(SeamInsertion, UniformPictureGrowsAtTheRightEdge) {
  for (int Delay : {-1, 0}) {
    TRecordingHost Host;
    TCarvingWorkspace E(Host);
    E.ResetWorkspace(Grey(10, 4));
    E.ShowSeams = true;
    E.AnimationDelay = Delay;
    E.AddColumns(4);
    ASSERT_EQ(E.WorkPlanes[0].Width(), 14);
    // Recorded at W0 - 1, W0 - 2, ...: each new pixel sits before its seam
    // pixel, all within the last 2N columns.
    for (int K = 0; K < 4; ++K)
      for (const TSeamPoint &P : E.SeamList[K]) EXPECT_EQ(P, (TSeamPoint{9 - K, 0}));
    for (int Y = 0; Y < 4; ++Y)
      for (int X = 0; X < 14; ++X) EXPECT_EQ(E.WorkPlanes[1](X, Y) == 0, X >= 6 && X % 2 == 0) << X;
  }
}

// --- Bad input and sizes -------------------------------------------------------

TEST(Workspace, EmptyPictureGivesEmptyViewsAndNoOps) {
  TRecordingHost Host;
  for (TBitmap32 &V : Host.Views) V.SetSize(3, 3);
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(TBitmap32());
  EXPECT_EQ(E.SourceWidth, 0);
  EXPECT_EQ(E.SourceHeight, 0);
  EXPECT_TRUE(Host.View(TCarvingView::ImageRes).Empty());
  EXPECT_TRUE(Host.View(TCarvingView::ImageConv).Empty());
  EXPECT_EQ(Host.Log.front(), "SourceSize 0x0");
  Host.Log.clear();
  E.RemoveColumns(3);
  E.RemoveLines(3);
  E.AddColumns(3);
  E.AddLines(3);
  E.FindVerticalSeam();
  E.FindHorizontalSeam();
  E.ComputeEnergy(0);
  EXPECT_TRUE(Host.Log.empty());
  E.ShowOffsets(0);
  E.ShowSeamsOnSource(1);
  E.ShowEdgeView(0);
  E.ShowResult();
  EXPECT_TRUE(Host.View(TCarvingView::ImageOffset).Empty());
  EXPECT_TRUE(Host.View(TCarvingView::ImageLines).Empty());
}

TEST(Workspace, SeamCountsAreClampedToKeepOneColumn) {
  TRecordingHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Grey(4, 3));
  E.RemoveColumns(100);
  EXPECT_EQ(E.WorkPlanes[0].Width(), 1);
  E.RemoveColumns(1);  // nothing left to remove
  EXPECT_EQ(E.WorkPlanes[0].Width(), 1);
  E.AddColumns(5);  // a one-column picture has no second seam to find
  EXPECT_EQ(E.WorkPlanes[0].Width(), 1);
  E.RemoveLines(0);
  E.RemoveLines(-4);
  EXPECT_EQ(E.WorkPlanes[0].Height(), 3);
  E.AddLines(10);
  EXPECT_EQ(E.WorkPlanes[0].Height(), 5);
}

TEST(Workspace, LongThinPictures) {
  for (bool Wide : {true, false}) {
    TSilentCarvingHost Host;
    Host.OptKeepCentered = true;
    TCarvingWorkspace E(Host);
    TBitmap32 B(Wide ? 4000 : 2, Wide ? 2 : 4000);
    for (int I = 0; I < 8000; ++I) B.Bits()[I] = Color32(std::uint8_t(I * 7), std::uint8_t(I), std::uint8_t(I * 13));
    E.ResetWorkspace(B);
    E.ShowSeams = true;
    if (Wide) {
      E.AddColumns(3999);
      EXPECT_EQ(E.WorkPlanes[0].Width(), 7999);
      E.RemoveColumns(7998);
      EXPECT_EQ(E.WorkPlanes[0].Width(), 1);
      E.AddLines(1);
      EXPECT_EQ(E.WorkPlanes[0].Height(), 3);
    } else {
      E.AddLines(3999);
      EXPECT_EQ(E.WorkPlanes[0].Height(), 7999);
      E.RemoveLines(7998);
      EXPECT_EQ(E.WorkPlanes[0].Height(), 1);
      E.AddColumns(1);
      EXPECT_EQ(E.WorkPlanes[0].Width(), 3);
    }
    EXPECT_GE(E.Mask.Width(), E.WorkPlanes[0].Width());
    EXPECT_GE(E.Mask.Height(), E.WorkPlanes[0].Height());
    E.ComputeEnergy(2);
    E.ShowEdgeView(Wide ? 0 : 1);
  }
}

// --- Against the reference ------------------------------------------------------

namespace {

void RunScenario(unsigned Seed, TCarvingIsa Isa, int ZoneShift) {
  TIsaScope Scope(Isa);
  TZoneScope Zones(ZoneShift);
  std::mt19937 Rng(Seed);
  auto Pick = [&](int Lo, int Hi) { return Lo + int(Rng() % unsigned(Hi - Lo + 1)); };
  const bool Big = Seed % 7 == 0;
  const int W = Big ? Pick(20, 48) : Pick(Seed % 23 == 0 ? 0 : 1, 12);
  const int H = Big ? Pick(20, 40) : Pick(Seed % 23 == 0 ? 0 : 1, 12);
  const int Spread = std::vector<int>{256, 4, 2, 40}[Seed % 4];  // few values make many equal costs
  TBitmap32 B(W, H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const int G = Pick(0, Spread - 1) * (255 / std::max(Spread - 1, 1));
      B.Pixel(X, Y) = Color32(std::uint8_t(G), std::uint8_t(Pick(0, 255)), std::uint8_t(G));
    }
  // F is the engine again, on a host that takes in only the drawings it
  // can see (a window) or only the final ones (a batch program): the views
  // must end every operation as the reference's, drawn per seam, do.
  TRecordingHost EH, RH, FH;
  FH.OptViewUpdates = Seed % 2 ? TViewUpdates::Final : TViewUpdates::Visible;
  TCarvingWorkspace E(EH), F(FH);
  TReferenceCarver R(RH);
  auto Options = [&] {
    EH.OptKeepCentered = RH.OptKeepCentered = FH.OptKeepCentered = Pick(0, 2) == 0;
    EH.OptL2Norm = RH.OptL2Norm = FH.OptL2Norm = Pick(0, 2) == 0;
    EH.OptShowEnergyImage = RH.OptShowEnergyImage = FH.OptShowEnergyImage = Pick(0, 4) == 0;
    E.ShowSeams = R.ShowSeams = F.ShowSeams = Pick(0, 1) == 0;
    E.AnimationDelay = R.AnimationDelay = F.AnimationDelay = std::vector<int>{-1, -1, -1, 0, 30}[Pick(0, 4)];
  };
  E.CenterToggle = R.CenterToggle = F.CenterToggle = Pick(0, 1) == 0;
  Options();
  E.ResetWorkspace(B);
  R.ResetWorkspace(B);
  F.ResetWorkspace(B);
  if (Pick(0, 2) == 0) {
    E.MaskActive = R.MaskActive = F.MaskActive = Pick(0, 3) != 0;
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        const int M = Pick(0, 9) < 7 ? 0 : Pick(1, 2);
        E.Mask(X, Y) = F.Mask(X, Y) = std::uint8_t(M);
        R.Mask[X][Y] = M;
      }
  }
  const int Ops = Pick(1, 4);
  for (int I = 0; I < Ops; ++I) {
    Options();
    const int Cw = E.WorkPlanes[0].Width(), Ch = E.WorkPlanes[0].Height();
    const int Op = Pick(0, 11);
    const int N = Pick(0, 2) == 0 ? Pick(-1, 2) : Pick(1, std::max(1, (Op % 2 ? Ch : Cw) + 1));
    SCOPED_TRACE("seed " + std::to_string(Seed) + " isa " + CarvingIsaName(Isa) + " zones " +
                 std::to_string(1 << ZoneShift) + " op " + std::to_string(I) +
                 " kind " + std::to_string(Op) + " n " + std::to_string(N) + " size " + std::to_string(Cw) + "x" +
                 std::to_string(Ch));
    for (TCarvingWorkspace *Engine : {&E, &F}) {
      switch (Op) {
        case 0: case 6: Engine->RemoveColumns(N); break;
        case 1: case 7: Engine->RemoveLines(N); break;
        case 2: case 8: Engine->AddColumns(N); break;
        case 3: case 9: Engine->AddLines(N); break;
        case 4: Engine->ComputeEnergy(N & 3); Engine->ShowEdgeView(N & 1); break;
        case 5: Engine->FindVerticalSeam(); Engine->ShowEdgeView(0); break;
        case 10: Engine->FindHorizontalSeam(); Engine->ShowEdgeView(1); break;
        default:
          Engine->ShowOffsets(N & 1);
          Engine->ShowSeamsOnSource(N & 1);
          Engine->ShowResult();
          break;
      }
    }
    switch (Op) {
      case 0: case 6: R.RemoveColumns(N); break;
      case 1: case 7: R.RemoveLines(N); break;
      case 2: case 8: R.AddColumns(N); break;
      case 3: case 9: R.AddLines(N); break;
      case 4: R.ComputeEnergy(N & 3); R.ShowEdgeView(N & 1); break;
      case 5: R.FindVerticalSeam(); R.ShowEdgeView(0); break;
      case 10: R.FindHorizontalSeam(); R.ShowEdgeView(1); break;
      default:
        R.ShowOffsets(N & 1);
        R.ShowSeamsOnSource(N & 1);
        R.ShowResult();
        break;
    }
    ExpectSameState(E, EH, R, RH);
    ExpectSameViews(FH, RH);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace

TEST(AgainstReference, RandomPicturesOptionsAndSequences) {
  for (TCarvingIsa Isa : Isas())
    for (int ZoneShift : {8, 3, 1, 0})
      for (unsigned Seed = 1; Seed <= 400; ++Seed) {
        RunScenario(Seed, Isa, ZoneShift);
        if (HasFailure()) return;
      }
}

// --- Photographs ------------------------------------------------------------------

TEST(Photographs, MatchTheReference) {
  TBitmap32 Full;
  ASSERT_TRUE(test::DecodeJpegPhoto(test::CorpusPhoto("IMG-20191006-WA0002.jpg"), 8, Full));  // 128 x 96
  struct TCase {
    int Op, N;
    bool L2, Centered, Seams;
  };
  const TCase Cases[] = {{0, 40, false, false, false}, {1, 30, true, false, true}, {2, 30, false, true, true},
                         {3, 25, false, false, false}, {2, 20, true, false, false}};
  for (TCarvingIsa Isa : Isas())
    for (const TCase &C : Cases) {
      TIsaScope Scope(Isa);
      TZoneScope Zones(int(&C - Cases));  // zones of 1 to 16 cells
      SCOPED_TRACE(std::string(CarvingIsaName(Isa)) + " op " + std::to_string(C.Op));
      TRecordingHost EH, RH;
      EH.OptL2Norm = RH.OptL2Norm = C.L2;
      EH.OptKeepCentered = RH.OptKeepCentered = C.Centered;
      TCarvingWorkspace E(EH);
      TReferenceCarver R(RH);
      E.ShowSeams = R.ShowSeams = C.Seams;
      E.ResetWorkspace(Full);
      R.ResetWorkspace(Full);
      switch (C.Op) {
        case 0: E.RemoveColumns(C.N); R.RemoveColumns(C.N); break;
        case 1: E.RemoveLines(C.N); R.RemoveLines(C.N); break;
        case 2: E.AddColumns(C.N); R.AddColumns(C.N); break;
        default: E.AddLines(C.N); R.AddLines(C.N); break;
      }
      ExpectSameState(E, EH, R, RH);
    }
}

// A candidate search of N seams: SeamList and OffsetMap give back, for every
// removed and every remaining pixel, its place in the picture before the
// search.
TEST(Photographs, RecordedSeamsGiveBackEveryPixel) {
  TBitmap32 Photo1024;
  ASSERT_TRUE(test::DecodeJpegPhoto(test::CorpusPhoto("IMG-20191006-WA0002.jpg"), 1, Photo1024));
  ASSERT_EQ(Photo1024.Width(), 1024);
  for (bool Vertical : {true, false}) {
    TSilentCarvingHost Host;
    TCarvingWorkspace E(Host);
    E.ResetWorkspace(Photo1024);
    const TYuvPlanes Before = E.WorkPlanes;
    const int N = Vertical ? 200 : 150;
    (Vertical ? E.AddingColumns : E.AddingLines) = true;
    E.SeamList.assign(std::size_t(N), TSeam());
    Vertical ? E.RemoveColumns(N) : E.RemoveLines(N);
    const int Rows = Vertical ? 768 : 1024, Cells = Vertical ? 1024 : 768;
    for (int R = 0; R < Rows; ++R) {
      std::set<int> Removed;
      for (int K = 0; K < N; ++K) {
        const TSeamPoint &P = E.SeamList[std::size_t(K)][std::size_t(R)];
        ASSERT_TRUE(Removed.insert(P.Pos + P.Shift).second) << "a pixel removed twice";
      }
      int X = 0;
      for (int I = 0; I < Cells; ++I) {
        if (Removed.count(I)) continue;
        const int Offset = Vertical ? E.OffsetMap(X, R) : E.OffsetMap(R, X);
        ASSERT_EQ(X + Offset, I);
        for (int P = 0; P < 3; ++P) {
          const int Now = Vertical ? E.WorkPlanes[P](X, R) : E.WorkPlanes[P](R, X);
          const int Was = Vertical ? Before[P](I, R) : Before[P](R, I);
          ASSERT_EQ(Now, Was);
        }
        ++X;
      }
      ASSERT_EQ(X, Cells - N);
    }
  }
}
