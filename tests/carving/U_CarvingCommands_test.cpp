// The carving commands: "Apply", the single-seam commands, the aspect-ratio
// presets and the target limits, driven on a workspace with a silent host
// and checked against the engine's operations called one by one.
#include "U_CarvingCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "CarvingTestSupport.h"
#include "U_ObjectRemoval.h"

namespace qor {
void PrintTo(const TCarvingSize &Size, std::ostream *Out) { *Out << Size.Width << " x " << Size.Height; }
}  // namespace qor

using namespace qor;

namespace {

// A host that keeps the views and records the progress texts and how often
// each view was written, with the options settable.
class TCommandHost : public TSilentCarvingHost {
 public:
  std::vector<std::string> Texts;
  int ViewWrites[6] = {};

  void ProgressSetText(const std::string &Text) override { Texts.push_back(Text); }
  void InvalidateView(TCarvingView View) override { ++ViewWrites[int(View)]; }
  int TotalViewWrites() const {
    int N = 0;
    for (int W : ViewWrites) N += W;
    return N;
  }
};

// A deterministic picture with smooth gradients, a few hard edges and
// noise, so that seams have real choices to make.
TBitmap32 Picture(int W, int H, std::uint32_t Seed = 1) {
  TBitmap32 B(W, H);
  std::uint32_t State = Seed * 2654435761u + 12345u;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      State = State * 1664525u + 1013904223u;
      const int Noise = int(State >> 28);
      const int Edge = (X * 7 / std::max(W, 1) + Y * 5 / std::max(H, 1)) % 2 ? 90 : 0;
      B.Pixel(X, Y) = Color32(std::uint8_t((X * 255 / std::max(W, 1) + Noise + Edge) & 255),
                              std::uint8_t((Y * 255 / std::max(H, 1) + 2 * Noise) & 255),
                              std::uint8_t((128 + Edge - Noise) & 255));
    }
  return B;
}

// Two workspaces on the same picture: Command runs the command, Manual the
// engine's operations by hand.
struct TTwin {
  TCommandHost CommandHost, ManualHost;
  TCarvingWorkspace Command{CommandHost}, Manual{ManualHost};

  explicit TTwin(const TBitmap32 &Source) {
    Command.ResetWorkspace(Source);
    Manual.ResetWorkspace(Source);
    CommandHost.Texts.clear();
    ManualHost.Texts.clear();
  }
  void SetL2(bool L2) { CommandHost.OptL2Norm = ManualHost.OptL2Norm = L2; }

  void ExpectSame() {
    EXPECT_TRUE(Command.WorkPlanes == Manual.WorkPlanes);
    EXPECT_TRUE(Command.Energy == Manual.Energy);
    EXPECT_TRUE(Command.Mask == Manual.Mask);
    EXPECT_EQ(CommandHost.Texts, ManualHost.Texts);
    for (TCarvingView View : {TCarvingView::ImageRes, TCarvingView::ImageConv, TCarvingView::ImageLines,
                              TCarvingView::ImageOffset, TCarvingView::ImageEnergy})
      EXPECT_TRUE(SamePixels(CommandHost.ViewBitmap(View), ManualHost.ViewBitmap(View)))
          << CarvingViewName(View);
  }
};

// --- Steps of an enlargement --------------------------------------------------

TEST(EnlargementSteps, SplitAsTheStepCountSays) {
  struct TCase {
    int Count, Steps;
    std::vector<int> Expected;
  };
  const TCase Cases[] = {
      {10, 3, {3, 3, 3, 1}},
      {10, 5, {2, 2, 2, 2, 2}},
      {10, 1, {10}},
      {10, 4, {2, 2, 2, 2, 2}},
      {10, 10, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      // More steps than seams: the step size would be 0; every seam is
      // still added, one per step.
      {3, 5, {1, 1, 1}},
      {1, 1000000000, {1}},
      {0, 3, {}},
      {-4, 3, {}},
      {7, 0, {7}},
  };
  for (const TCase &C : Cases)
    EXPECT_EQ(EnlargementSteps(C.Count, C.Steps), C.Expected) << C.Count << " in " << C.Steps;
}

// --- Aspect-ratio presets --------------------------------------------------------

TEST(AspectRatio, PresetsOfTheListItems) {
  EXPECT_EQ(AspectRatioPreset("4/3"), (TAspectRatio{4, 3}));
  EXPECT_EQ(AspectRatioPreset("16/10"), (TAspectRatio{16, 10}));
  EXPECT_EQ(AspectRatioPreset("15/9"), (TAspectRatio{15, 9}));
  EXPECT_EQ(AspectRatioPreset("16/9"), (TAspectRatio{16, 9}));
  for (const char *Typed : {"Select", "", "16/9 ", "3/2", "4:3"})
    EXPECT_FALSE(AspectRatioPreset(Typed).has_value()) << Typed;
}

TEST(AspectRatio, Targets) {
  struct TCase {
    int W, H;
    TAspectRatio Ratio;
    TCarvingSize Expected;
  };
  const TCase Cases[] = {
      // H1 = 450, W1 = 888.9 -> 889; 89 is not below 50, so the width changes.
      {800, 500, {16, 9}, {889, 500}},
      // Portrait: (3, 4), H1 = 800, W1 = 600: nothing changes.
      {600, 800, {4, 3}, {600, 800}},
      // Portrait 16/9 becomes 9/16: H1 = 888.9 -> 889, W1 = 450; the height changes.
      {500, 800, {16, 9}, {500, 889}},
      {800, 800, {4, 3}, {1067, 800}},
      {1024, 768, {4, 3}, {1024, 768}},
      {1000, 500, {16, 10}, {800, 500}},
      // W1 = 6 x 3 / 4 = 4.5 rounds to the even 4: |2 - 4| < |6 - 3|, so the
      // height becomes H1 = 2.67 -> 3. Rounding 4.5 up would change the width.
      {2, 6, {4, 3}, {2, 3}},
      // W1 = 1.78 -> 2: a target the engine cannot reach from one column.
      {1, 1, {16, 9}, {2, 1}},
      {1, 1000, {4, 3}, {1, 1}},
  };
  for (const TCase &C : Cases)
    EXPECT_EQ(AspectRatioTarget(C.W, C.H, C.Ratio), C.Expected) << C.W << "x" << C.H;
}

// The quotients are taken in floating point; for every size up to 100000
// they round exactly as the rational values would, halves included.
TEST(AspectRatio, FloatingQuotientsRoundLikeTheRationalValues) {
  auto Exact = [](long long Num, long long Den) {
    const long long Q = Num / Den, R = Num % Den;
    return 2 * R > Den || (2 * R == Den && Q % 2 != 0) ? Q + 1 : Q;
  };
  for (TAspectRatio R : {TAspectRatio{4, 3}, TAspectRatio{16, 10}, TAspectRatio{15, 9}, TAspectRatio{16, 9}})
    for (int S = 1; S <= 100000; ++S) {
      // Landscape S x S: W1 = S * A / B, H1 = S * B / A; the width always
      // changes, to W1. A portrait 1 x S' shows H1 through the height.
      ASSERT_EQ(AspectRatioTarget(S, S, R).Width, Exact(1LL * S * R.A, R.B)) << S;
      const int Tall = S + 1;
      const TCarvingSize P = AspectRatioTarget(S, Tall, R);
      // Portrait: (A, B) exchanged, H1 = S * A / B, W1 = Tall * B / A.
      const long long H1 = Exact(1LL * S * R.A, R.B), W1 = Exact(1LL * Tall * R.B, R.A);
      const TCarvingSize Expected = std::llabs(S - W1) < std::llabs(Tall - H1)
                                        ? TCarvingSize{S, int(H1)}
                                        : TCarvingSize{int(W1), Tall};
      ASSERT_EQ(P, Expected) << S;
    }
}

// --- Target limits -------------------------------------------------------------------

TEST(TargetLimit, BothModes) {
  struct TCase {
    bool MultiStep;
    int Output, Source, Expected;
  };
  const TCase Cases[] = {
      {false, 300, 300, 599}, {false, 200, 300, 599}, {true, 200, 300, 398},
      {true, 300, 300, 598},  {false, 1, 1, 1},
      // Multi-step on a picture one pixel wide: 2 x 0 would be below the
      // smallest target; 1 (no change) stays allowed.
      {true, 1, 5, 1},
      {false, 1073741824, 1073741824, 2147483647},
  };
  for (const TCase &C : Cases)
    EXPECT_EQ(TargetLimit(C.MultiStep, C.Output, C.Source), C.Expected)
        << C.MultiStep << " " << C.Output << " " << C.Source;
  EXPECT_STREQ(MaximumWidthText, "Maximum width.");
  EXPECT_STREQ(MaximumHeightText, "Maximum height.");
}

// --- "Apply" ---------------------------------------------------------------------------

struct TApplyCase {
  const char *Name;
  int TargetWidth, TargetHeight, Steps;
  bool L2;
  // The engine's operations "Apply" must amount to.
  std::function<void(TCarvingWorkspace &)> Manual;
  // Expected calls of BeforeEnlargement, as "columns 40+10" / "lines 30+6".
  std::vector<std::string> Enlargements;
};

void ExpectApplyAsManual(const TApplyCase &C) {
  SCOPED_TRACE(C.Name);
  TTwin Twin(Picture(40, 30));
  Twin.SetL2(C.L2);
  TApplyOptions Options;
  Options.TargetWidth = C.TargetWidth;
  Options.TargetHeight = C.TargetHeight;
  Options.Steps = C.Steps;
  std::vector<std::string> Enlargements;
  Options.BeforeEnlargement = [&](TCarvingAxis Axis, int Size, int Count) {
    Enlargements.push_back(std::string(Axis == TCarvingAxis::Columns ? "columns " : "lines ") +
                           std::to_string(Size) + "+" + std::to_string(Count));
  };
  const TCarvingSize Reached = ApplyTargetSize(Twin.Command, Options);
  C.Manual(Twin.Manual);
  EXPECT_EQ(Reached, (TCarvingSize{C.TargetWidth, C.TargetHeight}));
  EXPECT_EQ(Enlargements, C.Enlargements);
  Twin.ExpectSame();
}

TEST(Apply, AmountsToTheEngineOperations) {
  const TApplyCase Cases[] = {
      {"narrower, then taller: width first", 32, 36, 1, false,
       [](TCarvingWorkspace &E) {
         E.RemoveColumns(8);
         E.ShowResult();
         E.ShowEdgeView(0);
         E.AddLines(6);
         E.ComputeEnergy(1);
         E.ShowEdgeView(1);
         E.ShowResult();
       },
       {"lines 30+6"}},
      {"wider in 3 steps: 3, 3, 3, 1", 50, 30, 3, false,
       [](TCarvingWorkspace &E) {
         for (int S : {3, 3, 3, 1}) E.AddColumns(S);
         E.ComputeEnergy(0);
         E.ShowEdgeView(0);
         E.ShowResult();
       },
       {"columns 40+10"}},
      {"wider with more steps than seams", 43, 30, 5, false,
       [](TCarvingWorkspace &E) {
         for (int S : {1, 1, 1}) E.AddColumns(S);
         E.ComputeEnergy(0);
         E.ShowEdgeView(0);
         E.ShowResult();
       },
       {"columns 40+3"}},
      {"wider and lower with the L2 norm", 47, 22, 1, true,
       [](TCarvingWorkspace &E) {
         E.AddColumns(7);
         E.ComputeEnergy(2);
         E.ShowEdgeView(0);
         E.ShowResult();
         E.RemoveLines(8);
         E.ShowResult();
         E.ShowEdgeView(1);
       },
       {"columns 40+7"}},
      {"higher in 2 steps with the L2 norm", 40, 35, 2, true,
       [](TCarvingWorkspace &E) {
         for (int S : {2, 2, 1}) E.AddLines(S);
         E.ComputeEnergy(2);
         E.ShowEdgeView(1);
         E.ShowResult();
       },
       {"lines 30+5"}},
      {"to one pixel", 1, 1, 1, false,
       [](TCarvingWorkspace &E) {
         E.RemoveColumns(39);
         E.ShowResult();
         E.ShowEdgeView(0);
         E.RemoveLines(29);
         E.ShowResult();
         E.ShowEdgeView(1);
       },
       {}},
  };
  for (const TApplyCase &C : Cases) ExpectApplyAsManual(C);
}

TEST(Apply, ProgressShowsEachStep) {
  TTwin Twin(Picture(40, 30));
  TApplyOptions Options;
  Options.TargetWidth = 50;
  Options.TargetHeight = 30;
  Options.Steps = 3;
  ApplyTargetSize(Twin.Command, Options);
  const std::vector<std::string> Expected = {
      "Searching 3 candidate seam(s)", "Adding 3 column(s)", "Searching 3 candidate seam(s)",
      "Adding 3 column(s)",            "Searching 3 candidate seam(s)", "Adding 3 column(s)",
      "Searching 1 candidate seam(s)", "Adding 1 column(s)"};
  EXPECT_EQ(Twin.CommandHost.Texts, Expected);
}

TEST(Apply, StartsFromTheSourceUnlessMultiStep) {
  const TBitmap32 Source = Picture(40, 30, 7);
  TApplyOptions Narrow;
  Narrow.TargetWidth = 30;
  Narrow.TargetHeight = 30;
  TApplyOptions Wider = Narrow;
  Wider.TargetWidth = 35;

  // Without multi-step the second run ignores the first.
  {
    TTwin Twin(Source);
    ApplyTargetSize(Twin.Command, Narrow);
    ApplyTargetSize(Twin.Command, Wider);
    ApplyTargetSize(Twin.Manual, Wider);
    EXPECT_TRUE(Twin.Command.WorkPlanes == Twin.Manual.WorkPlanes);
  }
  // With it the second run widens the narrowed output by 5.
  {
    TTwin Twin(Source);
    ApplyTargetSize(Twin.Command, Narrow);
    Wider.MultiStep = true;
    EXPECT_EQ(ApplyTargetSize(Twin.Command, Wider), (TCarvingSize{35, 30}));
    Twin.Manual.RemoveColumns(10);
    Twin.Manual.AddColumns(5);
    EXPECT_TRUE(Twin.Command.WorkPlanes == Twin.Manual.WorkPlanes);
  }
}

TEST(Apply, TargetEqualToTheSizeCarvesNothing) {
  TCommandHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Picture(24, 18));
  const int Writes = Host.TotalViewWrites();
  const TYuvPlanes Before = E.WorkPlanes;
  TApplyOptions Options;
  Options.TargetWidth = 24;
  Options.TargetHeight = 18;
  for (bool MultiStep : {false, true}) {
    Options.MultiStep = MultiStep;
    EXPECT_EQ(ApplyTargetSize(E, Options), (TCarvingSize{24, 18}));
    EXPECT_TRUE(E.WorkPlanes == Before);
    EXPECT_EQ(Host.TotalViewWrites(), Writes);
    EXPECT_TRUE(Host.Texts.empty());
  }
}

// Starting again from the source with nothing to carve still replaces the
// output: its view must show the source picture again, not the last result.
TEST(Apply, BackToTheSourceSizeShowsTheSourceAgain) {
  TCommandHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Picture(24, 18));
  const TBitmap32 SourceView = Host.ViewBitmap(TCarvingView::ImageRes);
  TApplyOptions Options;
  Options.TargetWidth = 20;
  Options.TargetHeight = 18;
  ApplyTargetSize(E, Options);
  ASSERT_EQ(Host.ViewBitmap(TCarvingView::ImageRes).Width(), 20);
  Options.TargetWidth = 24;
  EXPECT_EQ(ApplyTargetSize(E, Options), (TCarvingSize{24, 18}));
  EXPECT_TRUE(E.WorkPlanes == E.SourcePlanes);
  EXPECT_TRUE(SamePixels(Host.ViewBitmap(TCarvingView::ImageRes), SourceView));
}

TEST(Apply, CopiesTheSourceMaskWhenAMaskIsActive) {
  TCommandHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Picture(12, 10));
  for (int Y = 0; Y < 10; ++Y)
    for (int X = 0; X < 12; ++X) E.SourceMask(X, Y) = std::uint8_t((X + Y) % 3);
  E.Mask.Fill(2);
  const TByteGrid Scrambled = E.Mask;
  TApplyOptions Options;
  Options.TargetWidth = 12;
  Options.TargetHeight = 10;

  Options.MultiStep = true;
  E.MaskActive = true;
  ApplyTargetSize(E, Options);
  EXPECT_TRUE(E.Mask == Scrambled);  // the working mask carries on

  Options.MultiStep = false;
  E.MaskActive = false;
  ApplyTargetSize(E, Options);
  EXPECT_TRUE(E.Mask == Scrambled);  // no mask in use: left alone

  E.MaskActive = true;
  ApplyTargetSize(E, Options);
  EXPECT_TRUE(E.Mask == E.SourceMask);
}

// --- Single seams and presets -------------------------------------------------------

TEST(SingleSeams, RemoveOneColumnOrLineFromTheOutput) {
  TTwin Twin(Picture(20, 16));
  EXPECT_EQ(RemoveOneColumn(Twin.Command), (TCarvingSize{19, 16}));
  EXPECT_EQ(RemoveOneLine(Twin.Command), (TCarvingSize{19, 15}));
  Twin.Manual.RemoveColumns(1);
  Twin.Manual.ShowResult();
  Twin.Manual.ShowEdgeView(0);
  Twin.Manual.RemoveLines(1);
  Twin.Manual.ShowResult();
  Twin.Manual.ShowEdgeView(1);
  Twin.ExpectSame();
}

TEST(SingleSeams, OnePixelWideOrHighKeepsItsSize) {
  TCommandHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Picture(1, 5));
  EXPECT_EQ(RemoveOneColumn(E), (TCarvingSize{1, 5}));
  E.ResetWorkspace(Picture(5, 1));
  EXPECT_EQ(RemoveOneLine(E), (TCarvingSize{5, 1}));
  // A single pixel has no seam to duplicate either.
  E.ResetWorkspace(Picture(1, 1));
  EXPECT_EQ(ApplyAspectRatio(E, {16, 9}), (TCarvingSize{1, 1}));
}

TEST(Presets, ChangeOneSideInOneStep) {
  // Portrait 30 x 50 with 16/9: (9, 16), H1 = 53.3 -> 53, W1 = 28.1 -> 28;
  // |2| < |-3|, so 3 lines are added.
  {
    TTwin Twin(Picture(30, 50));
    EXPECT_EQ(ApplyAspectRatio(Twin.Command, {16, 9}), (TCarvingSize{30, 53}));
    Twin.Manual.AddLines(3);
    Twin.Manual.ComputeEnergy(1);
    Twin.Manual.ShowEdgeView(1);
    Twin.Manual.ShowResult();
    Twin.ExpectSame();
  }
  // Portrait 30 x 60 with 4/3: H1 = 40, W1 = 45; 20 lines are removed.
  {
    TTwin Twin(Picture(30, 60));
    Twin.SetL2(true);
    EXPECT_EQ(ApplyAspectRatio(Twin.Command, {4, 3}), (TCarvingSize{30, 40}));
    Twin.Manual.RemoveLines(20);
    Twin.Manual.ShowResult();
    Twin.Manual.ShowEdgeView(1);
    Twin.ExpectSame();
  }
  // Landscape 48 x 30 with 16/10: W1 = 48: nothing to do, nothing shown.
  {
    TTwin Twin(Picture(48, 30));
    const int Writes = Twin.CommandHost.TotalViewWrites();
    EXPECT_EQ(ApplyAspectRatio(Twin.Command, {16, 10}), (TCarvingSize{48, 30}));
    EXPECT_EQ(Twin.CommandHost.TotalViewWrites(), Writes);
  }
}

TEST(Presets, WorkedExample800x500To16by9) {
  TCommandHost Host;
  TCarvingWorkspace E(Host);
  E.ResetWorkspace(Picture(800, 500));
  EXPECT_EQ(ApplyAspectRatio(E, {16, 9}), (TCarvingSize{889, 500}));
  EXPECT_EQ(Host.ViewBitmap(TCarvingView::ImageRes).Width(), 889);
  // Presets use no steps: one candidate search of 89 seams.
  EXPECT_EQ(Host.Texts, (std::vector<std::string>{"Searching 89 candidate seam(s)", "Adding 89 column(s)"}));
}

// --- Drawings a host does not take in --------------------------------------------------

using carvingtest::TRecordingHost;

// How often View was drawn (written and invalidated) since the log began.
int Drawings(const TRecordingHost &Host, TCarvingView View) {
  const std::string Head = std::string("Invalidate ") + CarvingViewName(View) + " ";
  return int(std::count_if(Host.Log.begin(), Host.Log.end(),
                           [&](const std::string &Entry) { return Entry.rfind(Head, 0) == 0; }));
}

// Hosts that take in every drawing, those a window can see, and only the
// final ones run the same random commands on the same random pictures and
// masks, with the options changing between commands: after every command
// their views hold the same pixels.
TEST(ViewUpdates, EveryHostEndsEachCommandWithTheSameViews) {
  for (unsigned Seed = 1; Seed <= 120; ++Seed) {
    std::mt19937 Rng(Seed);
    auto Pick = [&](int Lo, int Hi) { return Lo + int(Rng() % unsigned(Hi - Lo + 1)); };
    const bool Big = Seed % 5 == 0;
    const int W = Big ? Pick(30, 60) : Pick(2, 16), H = Big ? Pick(24, 40) : Pick(2, 16);
    TRecordingHost Hosts[3];
    Hosts[1].OptViewUpdates = TViewUpdates::Visible;
    Hosts[2].OptViewUpdates = TViewUpdates::Final;
    TCarvingWorkspace E0(Hosts[0]), E1(Hosts[1]), E2(Hosts[2]);
    TCarvingWorkspace *const Engines[] = {&E0, &E1, &E2};
    const TBitmap32 Source = Picture(W, H, Seed);
    // A block of remove marks and a few protected cells, drawn on both masks
    // as the drawing tools do.
    const bool Marked = Pick(0, 2) != 0;
    const int X1 = Pick(0, W - 1), Y1 = Pick(0, H - 1);
    const int X2 = std::min(W, X1 + Pick(1, std::max(1, W / 4))), Y2 = std::min(H, Y1 + Pick(1, std::max(1, H / 4)));
    const int ProtectX = Pick(0, W - 1);
    for (TCarvingWorkspace *E : Engines) {
      E->ResetWorkspace(Source);
      if (!Marked) continue;
      for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
          const std::uint8_t M = X >= X1 && X < X2 && Y >= Y1 && Y < Y2 ? mcRemove
                                 : X == ProtectX                        ? mcProtect
                                                                        : mcNone;
          E->SourceMask(X, Y) = E->Mask(X, Y) = M;
        }
      E->MaskActive = true;
    }
    const int Commands = Pick(1, 4);
    for (int I = 0; I < Commands; ++I) {
      const bool Energy = Pick(0, 3) != 0, L2 = Pick(0, 2) == 0, Centered = Pick(0, 2) == 0;
      const bool Seams = Pick(0, 1) == 0;
      const int Delay = Pick(0, 5) == 0 ? 0 : -1;
      const TCarvingSize Now = OutputSize(E0);
      TApplyOptions Apply;
      Apply.MultiStep = Pick(0, 2) == 0;
      Apply.TargetWidth = Pick(1, TargetLimit(Apply.MultiStep, Now.Width, W));
      Apply.TargetHeight = Pick(1, TargetLimit(Apply.MultiStep, Now.Height, H));
      Apply.Steps = std::vector<int>{1, 2, 3, 5, 1000}[std::size_t(Pick(0, 4))];
      const TAspectRatio Ratio = std::vector<TAspectRatio>{{4, 3}, {16, 10}, {15, 9}, {16, 9}}[std::size_t(Pick(0, 3))];
      const TCarvingAxis Axis = Pick(0, 1) ? TCarvingAxis::Columns : TCarvingAxis::Lines;
      const bool Back = Pick(0, 2) != 0;
      const int Command = Pick(0, 5);
      SCOPED_TRACE("seed " + std::to_string(Seed) + " command " + std::to_string(I) + " kind " +
                   std::to_string(Command) + " from " + std::to_string(Now.Width) + "x" +
                   std::to_string(Now.Height) + " to " + std::to_string(Apply.TargetWidth) + "x" +
                   std::to_string(Apply.TargetHeight) + " steps " + std::to_string(Apply.Steps));
      for (int K = 0; K < 3; ++K) {
        TRecordingHost &Host = Hosts[K];
        TCarvingWorkspace &E = *Engines[K];
        Host.OptShowEnergyImage = Energy;
        Host.OptL2Norm = L2;
        Host.OptKeepCentered = Centered;
        E.ShowSeams = Seams;
        E.AnimationDelay = Delay;
        switch (Command) {
          case 0: case 1: ApplyTargetSize(E, Apply); break;
          case 2: RemoveOneColumn(E); break;
          case 3: RemoveOneLine(E); break;
          case 4: ApplyAspectRatio(E, Ratio); break;
          default: RemoveObjects(E, Axis, {Back}); break;
        }
      }
      EXPECT_TRUE(E1.WorkPlanes == E0.WorkPlanes);
      EXPECT_TRUE(E2.WorkPlanes == E0.WorkPlanes);
      carvingtest::ExpectSameViews(Hosts[1], Hosts[0]);
      carvingtest::ExpectSameViews(Hosts[2], Hosts[0]);
      if (HasFailure()) return;
    }
  }
}

// The work the hosts are spared: the energy image of every seam search but
// the last, where no one sees it, and the views of every enlargement step
// but the last. A window still sees the energy image of each vertical seam
// (repainted at once) and the output after each step.
TEST(ViewUpdates, DrawingsEachHostTakesIn) {
  struct TCase {
    const char *Name;
    TViewUpdates Updates;
    int TargetWidth, TargetHeight, Steps;
    // Drawings of the energy image, seams, offsets and output views.
    int Energy, Seams, Offsets, Output;
  };
  // The picture is 40 x 30; the targets shrink or widen it by 10 seams.
  const TCase Cases[] = {
      {"narrower, every drawing", TViewUpdates::Every, 30, 30, 1, 10, 0, 0, 1},
      {"narrower, a window", TViewUpdates::Visible, 30, 30, 1, 10, 0, 0, 1},
      {"narrower, final only", TViewUpdates::Final, 30, 30, 1, 1, 0, 0, 1},
      {"lower, every drawing", TViewUpdates::Every, 40, 20, 1, 10, 0, 0, 1},
      {"lower, a window", TViewUpdates::Visible, 40, 20, 1, 1, 0, 0, 1},
      {"lower, final only", TViewUpdates::Final, 40, 20, 1, 1, 0, 0, 1},
      {"wider in 5 steps, every drawing", TViewUpdates::Every, 50, 30, 5, 10, 5, 5, 6},
      {"wider in 5 steps, a window", TViewUpdates::Visible, 50, 30, 5, 10, 1, 1, 6},
      {"wider in 5 steps, final only", TViewUpdates::Final, 50, 30, 5, 1, 1, 1, 1},
      {"higher in 5 steps, a window", TViewUpdates::Visible, 40, 40, 5, 1, 1, 1, 6},
      {"higher in 5 steps, final only", TViewUpdates::Final, 40, 40, 5, 1, 1, 1, 1},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TRecordingHost Host;
    Host.OptViewUpdates = C.Updates;
    Host.OptShowEnergyImage = true;
    TCarvingWorkspace E(Host);
    E.ResetWorkspace(Picture(40, 30));
    Host.Log.clear();
    TApplyOptions Apply;
    Apply.TargetWidth = C.TargetWidth;
    Apply.TargetHeight = C.TargetHeight;
    Apply.Steps = C.Steps;
    ApplyTargetSize(E, Apply);
    EXPECT_EQ(Drawings(Host, TCarvingView::ImageEnergy), C.Energy);
    EXPECT_EQ(Drawings(Host, TCarvingView::ImageLines), C.Seams);
    EXPECT_EQ(Drawings(Host, TCarvingView::ImageOffset), C.Offsets);
    EXPECT_EQ(Drawings(Host, TCarvingView::ImageRes), C.Output);
    EXPECT_EQ(Drawings(Host, TCarvingView::ImageConv), 1);
  }
}

// --- No picture ---------------------------------------------------------------------------

TEST(NoPicture, EveryCommandDoesNothing) {
  for (bool Empty : {false, true}) {
    TCommandHost Host;
    TCarvingWorkspace E(Host);
    if (Empty) E.ResetWorkspace(TBitmap32());  // SourceWidth 0
    const int Writes = Host.TotalViewWrites();
    TApplyOptions Options;
    Options.TargetWidth = 10;
    Options.TargetHeight = 10;
    EXPECT_EQ(ApplyTargetSize(E, Options), (TCarvingSize{0, 0}));
    EXPECT_EQ(RemoveOneColumn(E), (TCarvingSize{0, 0}));
    EXPECT_EQ(RemoveOneLine(E), (TCarvingSize{0, 0}));
    EXPECT_EQ(ApplyAspectRatio(E, {16, 9}), (TCarvingSize{0, 0}));
    EXPECT_EQ(Host.TotalViewWrites(), Writes);
    EXPECT_TRUE(Host.Texts.empty());
  }
}

}  // namespace
