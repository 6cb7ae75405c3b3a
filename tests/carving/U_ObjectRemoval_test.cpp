// Object removal on a workspace with a silent host: the size limit, the
// two end conditions of the loop, "Resize after removing", and that the
// loop is nothing but one-seam removals until the marks are gone.
#include "U_ObjectRemoval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "CarvingTestSupport.h"
#include "U_MaskModel.h"

using namespace qor;

namespace {

class TProgressHost : public TSilentCarvingHost {
 public:
  std::vector<std::string> Texts;
  int Steps = 0;
  int Maximum = -1;
  bool Visible = false;
  void ProgressShow() override { Visible = true; }
  void ProgressHide() override { Visible = false; }
  void ProgressSetText(const std::string &Text) override { Texts.push_back(Text); }
  void ProgressSetMaximum(int M) override { Maximum = M; }
  void ProgressStep() override { ++Steps; }
};

TBitmap32 Picture(int W, int H) {
  TBitmap32 B(W, H);
  std::uint32_t State = 12345u;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      State = State * 1664525u + 1013904223u;
      const int Noise = int(State >> 27);
      B.Pixel(X, Y) = Color32(std::uint8_t((X * 5 + Noise) & 255), std::uint8_t((Y * 3 + Noise) & 255),
                              std::uint8_t((X * Y + 2 * Noise) & 255));
    }
  return B;
}

struct TFixture {
  TProgressHost Host;
  TCarvingWorkspace Workspace{Host};
  TFixture(int W, int H) { Workspace.ResetWorkspace(Picture(W, H)); }
  // Marks columns [X1, X2) x rows [Y1, Y2) in the source mask, as painting
  // does.
  void Mark(int X1, int Y1, int X2, int Y2, std::uint8_t Value = mcRemove) {
    for (int Y = Y1; Y < Y2; ++Y)
      for (int X = X1; X < X2; ++X) Workspace.SourceMask(X, Y) = Workspace.Mask(X, Y) = Value;
    Workspace.MaskActive = true;
  }
  long long MarksInOutput() const {
    long long N = 0;
    for (int Y = 0; Y < Workspace.WorkPlanes[0].Height(); ++Y)
      for (int X = 0; X < Workspace.WorkPlanes[0].Width(); ++X) N += Workspace.Mask(X, Y) == mcRemove;
    return N;
  }
};

}  // namespace

// A source 100 wide takes up to 48 marked columns; one 60 high up to 28
// marked rows. One more brings the warning, and nothing is carved.
TEST(ObjectRemoval, LimitIsJustUnderHalfThePicture) {
  struct TCase {
    TCarvingAxis Axis;
    int Marked;
    TObjectRemovalResult::TOutcome Want;
  };
  const TCase Cases[] = {
      {TCarvingAxis::Columns, 48, TObjectRemovalResult::orRemoved},
      {TCarvingAxis::Columns, 49, TObjectRemovalResult::orTooLarge},
      {TCarvingAxis::Lines, 28, TObjectRemovalResult::orRemoved},
      {TCarvingAxis::Lines, 29, TObjectRemovalResult::orTooLarge},
  };
  for (const TCase &C : Cases) {
    TFixture F(100, 60);
    const bool Columns = C.Axis == TCarvingAxis::Columns;
    if (Columns)
      F.Mark(20, 10, 20 + C.Marked, 14);
    else
      F.Mark(10, 15, 14, 15 + C.Marked);
    const TObjectRemovalResult R = RemoveObjects(F.Workspace, C.Axis, {false});
    SCOPED_TRACE(C.Marked);
    EXPECT_EQ(R.Outcome, C.Want);
    EXPECT_EQ(R.MarkedLines, C.Marked);
    if (C.Want == TObjectRemovalResult::orTooLarge) {
      EXPECT_EQ(R.Passes, 0);
      EXPECT_EQ(R.Size, (TCarvingSize{100, 60}));
      EXPECT_TRUE(F.Host.Texts.empty());
    } else {
      EXPECT_EQ(F.MarksInOutput(), 0);
      EXPECT_GE(R.Passes, C.Marked);
      const TCarvingSize Want = Columns ? TCarvingSize{100 - R.Passes, 60} : TCarvingSize{100, 60 - R.Passes};
      EXPECT_EQ(R.Size, Want);
      EXPECT_EQ(F.Host.Texts, std::vector<std::string>{"Searching seams to remove ..."});
      EXPECT_EQ(F.Host.Maximum, C.Marked);
      EXPECT_EQ(F.Host.Steps, R.Passes);
      EXPECT_FALSE(F.Host.Visible);
      EXPECT_FALSE(F.Workspace.RemovingObjects);
    }
  }
}

// Unchecked "Resize after removing" leaves the picture narrower by the
// passes; checked, the same passes are inserted again and the size comes
// back. The removal is exactly one-seam removals from the source, then one
// insertion of that many seams.
TEST(ObjectRemoval, ResizeBackInsertsThePassesAgain) {
  for (bool ResizeBack : {false, true}) {
    TFixture F(100, 60);
    F.Mark(30, 20, 37, 45);
    F.Mark(70, 5, 72, 9, mcProtect);
    // An earlier command left the output carved.
    F.Workspace.RemoveColumns(5);
    const TObjectRemovalResult R = RemoveObjects(F.Workspace, TCarvingAxis::Columns, {ResizeBack});
    ASSERT_EQ(R.Outcome, TObjectRemovalResult::orRemoved);
    EXPECT_GE(R.Passes, 7);
    EXPECT_EQ(R.Size.Width, ResizeBack ? 100 : 100 - R.Passes);
    EXPECT_EQ(R.Size.Height, 60);

    TSilentCarvingHost Host;
    TCarvingWorkspace Manual(Host);
    Manual.ResetWorkspace(Picture(100, 60));
    Manual.SourceMask = Manual.Mask = F.Workspace.SourceMask;
    Manual.MaskActive = true;
    Manual.RemovingObjects = true;
    for (int K = 0; K < R.Passes; ++K) Manual.RemoveColumns(1);
    Manual.RemovingObjects = false;
    if (ResizeBack) Manual.AddColumns(R.Passes);
    Manual.ComputeEnergy(0);
    EXPECT_TRUE(Manual.WorkPlanes == F.Workspace.WorkPlanes);
    EXPECT_TRUE(Manual.Mask == F.Workspace.Mask);
    EXPECT_TRUE(Manual.Energy == F.Workspace.Energy);
    // The source mask is untouched, so the command can run again.
    EXPECT_EQ(F.Workspace.SourceMask(30, 20), mcRemove);
  }
}

TEST(ObjectRemoval, WithoutMaskNothingHappens) {
  TFixture F(50, 40);
  F.Workspace.RemoveColumns(3);
  const TObjectRemovalResult R = RemoveObjects(F.Workspace, TCarvingAxis::Columns, {});
  EXPECT_EQ(R.Outcome, TObjectRemovalResult::orNothing);
  EXPECT_EQ(R.Size, (TCarvingSize{47, 40}));

  TSilentCarvingHost Host;
  TCarvingWorkspace Empty(Host);
  Empty.MaskActive = true;
  EXPECT_EQ(RemoveObjects(Empty, TCarvingAxis::Lines, {}).Outcome, TObjectRemovalResult::orNothing);
}

// Only protect marks: there is nothing to remove, so the first pass leaves
// zero marks and ends the loop.
TEST(ObjectRemoval, ProtectMarksOnlyEndAfterOnePass) {
  TFixture F(60, 40);
  F.Mark(10, 10, 20, 20, mcProtect);
  const TObjectRemovalResult R = RemoveObjects(F.Workspace, TCarvingAxis::Lines, {true});
  EXPECT_EQ(R.Outcome, TObjectRemovalResult::orRemoved);
  EXPECT_EQ(R.Passes, 1);
  EXPECT_EQ(R.Size, (TCarvingSize{60, 40}));
}

// "Keep centered" holds every other seam in the half away from the object;
// such a pass removes no mark and ends the loop with marks left.
TEST(ObjectRemoval, UnreachableMarksEndTheLoop) {
  TFixture F(80, 40);
  F.Host.OptKeepCentered = true;
  F.Mark(5, 0, 8, 40);
  const TObjectRemovalResult R = RemoveObjects(F.Workspace, TCarvingAxis::Columns, {false});
  EXPECT_EQ(R.Outcome, TObjectRemovalResult::orRemoved);
  EXPECT_LT(R.Passes, 80);
  EXPECT_GE(R.Size.Width, 1);
}

// However the marks behave, the picture keeps at least one column.
TEST(ObjectRemoval, NeverRemovesTheLastColumn) {
  for (int W : {3, 4, 5, 6}) {
    TFixture F(W, 3);
    F.Mark(W - 1, 0, W, 3);
    const TObjectRemovalResult R = RemoveObjects(F.Workspace, TCarvingAxis::Columns, {false});
    EXPECT_GE(R.Size.Width, 1) << W;
    EXPECT_LE(R.Passes, W - 1) << W;
  }
}

// Passes that carve the picture down to its last column leave the
// insertion of "Resize after removing" nothing to search: the energy image
// of the last pass is then the final one. A host that takes in only the
// final views ends with the views of one that takes in every drawing, here
// and on the same picture turned for horizontal seams.
TEST(ObjectRemoval, FinalViewsAreThoseOfEveryDrawing) {
  // 5 x 2 pixels and their marks (1 protect, 2 remove), found by a search
  // for masks whose passes keep changing the count of marks.
  const TColor32 Pixels[2][5] = {{0xFF124A26u, 0xFF9EC3EAu, 0xFFED99A8u, 0xFF3661FCu, 0xFFC84522u},
                                 {0xFFFA9DD7u, 0xFFD4C69Du, 0xFF19A474u, 0xFFEBB5E1u, 0xFFB9C4F2u}};
  const std::uint8_t Marks[2][5] = {{1, 0, 1, 1, 2}, {1, 1, 1, 0, 0}};
  for (bool Columns : {true, false})
    for (bool Back : {true, false}) {
      SCOPED_TRACE(std::string(Columns ? "columns" : "lines") + (Back ? ", resized back" : ""));
      carvingtest::TRecordingHost Hosts[2];
      Hosts[1].OptViewUpdates = TViewUpdates::Final;
      TCarvingWorkspace E0(Hosts[0]), E1(Hosts[1]);
      TBitmap32 Source(Columns ? 5 : 2, Columns ? 2 : 5);
      for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 5; ++X) Source.Pixel(Columns ? X : Y, Columns ? Y : X) = Pixels[Y][X];
      TObjectRemovalResult Result[2];
      for (int K = 0; K < 2; ++K) {
        TCarvingWorkspace &E = K == 0 ? E0 : E1;
        Hosts[K].OptShowEnergyImage = true;
        E.ResetWorkspace(Source);
        for (int Y = 0; Y < 2; ++Y)
          for (int X = 0; X < 5; ++X)
            E.SourceMask(Columns ? X : Y, Columns ? Y : X) = E.Mask(Columns ? X : Y, Columns ? Y : X) = Marks[Y][X];
        E.MaskActive = true;
        Result[K] = RemoveObjects(E, Columns ? TCarvingAxis::Columns : TCarvingAxis::Lines, {Back});
      }
      if (Columns) {
        EXPECT_EQ(Result[0].Passes, 4);
      }
      EXPECT_EQ(Result[1].Passes, Result[0].Passes);
      EXPECT_TRUE(E1.WorkPlanes == E0.WorkPlanes);
      carvingtest::ExpectSameViews(Hosts[1], Hosts[0]);
    }
}
