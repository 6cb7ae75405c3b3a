/*
 * Checks the carving engine against a slow model built from [x][y] vectors. TRecordingHost answers
 * the engine's queries from its Opt fields, keeps one bitmap per view and logs the calls as text,
 * and TReferenceCarver repeats seam search, removal and insertion while talking to its own host
 * the same way. A comparison runs the engine with one recording host and the reference with
 * another, then ExpectSameState checks grids, energy bounds, seams, flags, the two host logs entry
 * by entry and the view pixels. ResetWorkspace must come first, since it sizes every reference
 * grid. CurrentSeam, SeamList and Offset are shared by the search, removal and insertion methods.
 */
#pragma once
// Test support for the carving engine:
// - TRecordingHost, a fake host that records every call (with a checksum of
//   a view's pixels whenever the view is invalidated or repainted);
// - TReferenceCarver, a plain transcription of the engine's algorithms on
//   column lists ([x][y] vectors), one seam at a time, every cell moved. It
//   is slow and obviously faithful; the fast engine must agree with it on
//   every grid, every view and every host call.

#include "U_Bitmap32.h"
#include "U_CarvingHost.h"
#include "U_CarvingWorkspace.h"
#include "U_QorPicture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace carvingtest {

using namespace qor;

inline std::uint64_t BitmapHash(const TBitmap32 &B) {
  // Width and height enter the seed, with the height shifted 32 bits, so equal pixel runs in
  // different shapes such as 2x1 and 1x2 hash differently; each 32-bit pixel is then xored in and
  // multiplied.
  std::uint64_t H = 1469598103934665603ull ^ std::uint64_t(B.Width()) ^ (std::uint64_t(B.Height()) << 32);
  for (int Y = 0; Y < B.Height(); ++Y)
    for (int X = 0; X < B.Width(); ++X) H = (H ^ B.Pixel(X, Y)) * 1099511628211ull;
  return H;
}

// Every override except ViewBitmap and ViewUpdates appends one entry to Log, queries included, so
// the engine and the reference must make the same calls in the same order with the same arguments.
class TRecordingHost : public TCarvingHost {
 public:
  bool OptKeepCentered = false, OptShowEnergyImage = false, OptL2Norm = false;
  TViewUpdates OptViewUpdates = TViewUpdates::Every;
  std::vector<std::string> Log;
  // One bitmap per view, indexed by int(V); ViewBitmap hands out this same storage, so the
  // pictures written there are what Describe hashes.
  TBitmap32 Views[6];

  bool KeepCentered() override {
    Log.push_back("KeepCentered?");
    return OptKeepCentered;
  }
  bool ShowEnergyImage() override {
    Log.push_back("ShowEnergyImage?");
    return OptShowEnergyImage;
  }
  bool L2Norm() override {
    Log.push_back("L2Norm?");
    return OptL2Norm;
  }
  void ProgressShow() override { Log.push_back("ProgressShow"); }
  void ProgressSetPosition(int P) override { Log.push_back("ProgressPosition " + std::to_string(P)); }
  void ProgressSetText(const std::string &T) override { Log.push_back("ProgressText " + T); }
  void ProgressSetMaximum(int M) override { Log.push_back("ProgressMaximum " + std::to_string(M)); }
  void ProgressStep() override { Log.push_back("ProgressStep"); }
  void ProgressRepaint() override { Log.push_back("ProgressRepaint"); }
  void ProgressHide() override { Log.push_back("ProgressHide"); }
  TBitmap32 &ViewBitmap(TCarvingView V) override { return Views[int(V)]; }
  TViewUpdates ViewUpdates() override { return OptViewUpdates; }
  void InvalidateView(TCarvingView V) override { Log.push_back(std::string("Invalidate ") + Describe(V)); }
  void RepaintView(TCarvingView V) override { Log.push_back(std::string("Repaint ") + Describe(V)); }
  void RefreshStretch() override { Log.push_back("RefreshStretch"); }
  void ShowSourceSize(int W, int H) override {
    Log.push_back("SourceSize " + std::to_string(W) + "x" + std::to_string(H));
  }
  void Pause(int Ms) override { Log.push_back("Pause " + std::to_string(Ms)); }

  TBitmap32 &View(TCarvingView V) { return Views[int(V)]; }
  int Count(const std::string &Entry) const {
    int N = 0;
    for (const std::string &L : Log) N += L == Entry;
    return N;
  }

 private:
  std::string Describe(TCarvingView V) {
    char Hash[32];
    // The hash is printed as a space and 16 hex digits, so the entry records the view's pixels at
    // the moment of the call.
    std::snprintf(Hash, sizeof Hash, " %016llx", (unsigned long long)BitmapHash(View(V)));
    return std::string(CarvingViewName(V)) + Hash;
  }
};

// --- The reference -----------------------------------------------------------

using TColumns = std::vector<std::vector<int>>;  // [x][y]

inline int Cols(const TColumns &G) { return int(G.size()); }
// Only column 0 is measured, and an empty grid gives 0; callers assume rectangular grids, which
// Mask may not be after insertion.
inline int ColLen(const TColumns &G) { return G.empty() ? 0 : int(G[0].size()); }

// Scale / Range x Value evaluated as written, in extended precision (x87
// long double), rounded to the nearest integer with halves to even (the
// default rounding mode).
inline long long RefScaled(long long Scale, long long Range, long long Value) {
  // Example: RefScaled(255, 2, 1) computes 127.5 and returns 128, the even neighbour.
  return (long long)std::nearbyint((long double)Scale / (long double)Range * (long double)Value);
}

class TReferenceCarver {
 public:
  explicit TReferenceCarver(TCarvingHost &Host) : Host(Host) {}

  TCarvingHost &Host;
  // Source keeps the planes as loaded and Work is the image being carved; plane 0 is luma, the
  // only plane read for energy.
  std::array<TColumns, 3> Source, Work;
  // A Mask value of 1 adds EMax to a cell's energy and 2 forces it to -10000. During a search for
  // insertion, Offset counts for each cell the seams removed at lower positions in its row.
  TColumns Energy, SourceMask, Mask, Offset;
  // ComputeEnergy resets EMin and EMax to these values; when there is no interior cell, as in a
  // 2x2 image, they stay there and every unmasked cell becomes -4845.
  int EMin = 4845, EMax = -4845;
  bool MaskActive = false;
  TSeam CurrentSeam;
  TSeamList SeamList;
  bool ShowSeams = false, AddingColumns = false, AddingLines = false, RemovingObjects = false;
  // Flips on each Range call while KeepCentered is on, so successive seams search alternate
  // halves.
  bool CenterToggle = true;
  int AnimationDelay = -1;
  int SourceWidth = -1, SourceHeight = -1;

  // The host sees ShowSourceSize, then the edge view's invalidation, then the result view's
  // invalidate, repaint and stretch refresh, in that order. Kind 3 draws no seam overlay, and
  // seams, flags and SeamList are left as they were.
  void ResetWorkspace(const TBitmap32 &Bitmap) {
    TQorPicture Picture(&Bitmap, PFMT_YUV444P);
    const int W = Picture.Width(), H = Picture.Height();
    SourceWidth = W;
    SourceHeight = H;
    SourceMask.assign(std::size_t(W), std::vector<int>(std::size_t(H), 0));
    Mask = SourceMask;
    for (int P = 0; P < 3; ++P) {
      Source[P].assign(std::size_t(W), std::vector<int>(std::size_t(H)));
      for (int X = 0; X < W; ++X)
        for (int Y = 0; Y < H; ++Y) Source[P][X][Y] = *Picture.PixelPtr(P, X, Y);
    }
    Work = Source;
    Energy.assign(std::size_t(W), std::vector<int>(std::size_t(H), 0));
    Host.ShowSourceSize(W, H);
    ComputeEnergy(2);
    ShowEdgeView(3);
    ShowResult();
  }

  int Luma(int X, int Y) const { return Work[0][X][Y]; }

  // The gradients weigh the luma neighbours 3, 10, 3 and read them without bounds checks, so X and
  // Y must be interior. For Kind 2, Gx 2 and Gy 3 give the square root of 13, 3.606, which is
  // floored to 3 or rounded to 4.
  int Cell(int Kind, int X, int Y, bool Round) const {
    const int Gx = 3 * (Luma(X - 1, Y - 1) - Luma(X + 1, Y - 1)) + 10 * (Luma(X - 1, Y) - Luma(X + 1, Y)) +
                   3 * (Luma(X - 1, Y + 1) - Luma(X + 1, Y + 1));
    const int Gy = 3 * (Luma(X - 1, Y - 1) - Luma(X - 1, Y + 1)) + 10 * (Luma(X, Y - 1) - Luma(X, Y + 1)) +
                   3 * (Luma(X + 1, Y - 1) - Luma(X + 1, Y + 1));
    if (Kind == 0) return std::abs(Gx);
    if (Kind == 1) return std::abs(Gy);
    const long double R = std::sqrt((long double)(Gx * Gx + Gy * Gy));
    return int(Round ? std::nearbyint(R) : std::floor(R));
  }

  void ComputeEnergy(int Kind) {
    // Any kind other than 0 or 1 means the magnitude.
    if (Kind != 0 && Kind != 1) Kind = 2;
    const int W = Cols(Work[0]), H = ColLen(Work[0]);
    // Resizing keeps old values, but once W and H are nonzero every border cell is overwritten
    // below and every interior cell in the loop.
    Energy.resize(std::size_t(W));
    for (auto &C : Energy) C.resize(std::size_t(H));
    EMin = 4845;
    EMax = -4845;
    // Only interior cells set EMin and EMax; the border then takes EMax, the highest interior
    // energy.
    for (int X = 1; X <= W - 2; ++X)
      for (int Y = 1; Y <= H - 2; ++Y) {
        const int V = Cell(Kind, X, Y, false);
        Energy[X][Y] = V;
        if (V < EMin) EMin = V;
        if (V > EMax) EMax = V;
      }
    if (W == 0 || H == 0) return;
    for (int X = 0; X < W; ++X) {
      Energy[X][0] = EMax;
      Energy[X][H - 1] = EMax;
    }
    for (int Y = 0; Y < H; ++Y) {
      Energy[0][Y] = EMax;
      Energy[W - 1][Y] = EMax;
    }
    // The mask is applied after the border fill, so border cells are raised or forced too.
    if (MaskActive)
      for (int X = 0; X < W; ++X)
        for (int Y = 0; Y < H; ++Y) {
          if (Mask[X][Y] == 1) Energy[X][Y] += EMax;
          if (Mask[X][Y] == 2) Energy[X][Y] = -10000;
        }
  }

  // --- Views -----------------------------------------------------------------
  struct TPic {
    // Planes are row-major and start at 128 wherever nothing is drawn. Set drops coordinates
    // outside the picture and keeps the low 8 bits, so -1 is stored as 255 and 300 as 44.
    int W = 0, H = 0;
    std::vector<int> P[3];
    TPic(int W, int H) : W(W), H(H) {
      for (auto &Plane : P) Plane.assign(std::size_t(W) * std::size_t(H), 128);
    }
    void Set(int Plane, int X, int Y, long long V) {
      if (X < 0 || Y < 0 || X >= W || Y >= H) return;
      P[Plane][std::size_t(Y) * W + X] = int(V & 255);
    }
    void ShowIn(TCarvingHost &Host, TCarvingView View) const {
      TQorPicture Picture(W, H, PFMT_YUV444P);
      for (int Plane = 0; Plane < 3; ++Plane)
        for (int Y = 0; Y < H; ++Y)
          for (int X = 0; X < W; ++X) *Picture.PixelPtr(Plane, X, Y) = std::uint8_t(P[Plane][std::size_t(Y) * W + X]);
      Picture.AssignTo(&Host.ViewBitmap(View));
    }
  };

  static long long Scaled(long long Scale, long long V, long long Min, long long Max) {
    // Equal bounds give 0 instead of dividing by zero; otherwise Scaled(235, 5, 0, 10) computes
    // 117.5 and returns 118.
    if (Max == Min) return 0;
    return RefScaled(Scale, Max - Min, V - Min);
  }

  // The host logs Invalidate, Repaint and RefreshStretch in this order, and the engine must match
  // it.
  void ShowResult() {
    TPic Pic(Cols(Work[0]), ColLen(Work[0]));
    for (int P = 0; P < 3; ++P)
      for (int X = 0; X < Pic.W; ++X)
        for (int Y = 0; Y < Pic.H; ++Y) Pic.Set(P, X, Y, Work[P][X][Y]);
    Pic.ShowIn(Host, TCarvingView::ImageRes);
    Host.InvalidateView(TCarvingView::ImageRes);
    Host.RepaintView(TCarvingView::ImageRes);
    Host.RefreshStretch();
  }

  // After insertion Energy and Mask may be smaller than Work, so missing cells read as EMin and 0.
  // Luma carries the scaled energy, interior mask cells color the chroma, and Kind 0 or 1 overlays
  // CurrentSeam. The view is invalidated but not repainted.
  void ShowEdgeView(int Kind) {
    const int W = Cols(Work[0]), H = ColLen(Work[0]);
    TPic Pic(W, H);
    for (int X = 0; X < W; ++X)
      for (int Y = 0; Y < H; ++Y) {
        const int E = (X < Cols(Energy) && Y < int(Energy[X].size())) ? Energy[X][Y] : EMin;
        Pic.Set(0, X, Y, Scaled(235, E, EMin, EMax));
        const bool Interior = X >= 1 && Y >= 1 && X <= W - 2 && Y <= H - 2;
        const int M = (X < Cols(Mask) && Y < int(Mask[X].size())) ? Mask[X][Y] : 0;
        if (Interior && M == 1) {
          Pic.Set(1, X, Y, 0);
          Pic.Set(2, X, Y, 0);
        }
        if (Interior && M == 2) {
          Pic.Set(1, X, Y, 64);
          Pic.Set(2, X, Y, 255);
        }
      }
    if (Kind == 0)
      for (int Y = 0; Y < int(CurrentSeam.size()); ++Y) Pic.Set(1, CurrentSeam[Y].Pos, Y, 200);
    if (Kind == 1)
      for (int X = 0; X < int(CurrentSeam.size()); ++X) Pic.Set(2, X, CurrentSeam[X].Pos, 0);
    Pic.ShowIn(Host, TCarvingView::ImageConv);
    Host.InvalidateView(TCarvingView::ImageConv);
  }

  void DrawSeams(TPic &Pic, int Direction) const {
    const int N = int(SeamList.size());
    if (N < 2) return;
    for (int I = 0; I < N; ++I)
      for (int J = 0; J < int(SeamList[I].size()); ++J) {
        const int P = SeamList[I][J].Pos + SeamList[I][J].Shift;
        const int X = Direction == 0 ? P : J, Y = Direction == 0 ? J : P;
        if (X < 0 || Y < 0 || X >= Pic.W || Y >= Pic.H) continue;
        Pic.Set(0, X, Y, RefScaled(255, N - 1, I));
        Pic.Set(Direction == 0 ? 1 : 2, X, Y, 200);
      }
  }

  void ShowOffsets(int Direction) {
    const int W = Cols(Offset), H = ColLen(Offset);
    TPic Pic(W, H);
    // An empty Offset gives a 0x0 picture; otherwise the values are stretched between their own
    // minimum and maximum.
    if (W > 0 && H > 0) {
      int Lo = Offset[0][0], Hi = Offset[0][0];
      for (auto &C : Offset)
        for (int V : C) {
          Lo = std::min(Lo, V);
          Hi = std::max(Hi, V);
        }
      for (int X = 0; X < W; ++X)
        for (int Y = 0; Y < H; ++Y) Pic.Set(0, X, Y, Scaled(255, Offset[X][Y], Lo, Hi));
    }
    if (ShowSeams) DrawSeams(Pic, Direction);
    Pic.ShowIn(Host, TCarvingView::ImageOffset);
    Host.InvalidateView(TCarvingView::ImageOffset);
  }

  void ShowSeamsOnSource(int Direction) {
    const int W = Cols(Source[0]), H = ColLen(Source[0]);
    TPic Pic(W, H);
    for (int P = 0; P < 3; ++P)
      for (int X = 0; X < W; ++X)
        for (int Y = 0; Y < H; ++Y) Pic.Set(P, X, Y, Source[P][X][Y]);
    DrawSeams(Pic, Direction);
    Pic.ShowIn(Host, TCarvingView::ImageLines);
    Host.InvalidateView(TCarvingView::ImageLines);
  }

  // --- Seam search -------------------------------------------------------------
  void DrawEnergyImage(const TColumns &C, bool Vertical) {
    const int W = Cols(C), H = ColLen(C);
    TPic Pic(W, H);
    // C[0][0] is read unchecked, and the seam searches call this only after returning early on an
    // empty grid. The picture shows cumulative seam costs, not raw energy.
    int Lo = C[0][0], Hi = C[0][0];
    for (auto &Col : C)
      for (int V : Col) {
        Lo = std::min(Lo, V);
        Hi = std::max(Hi, V);
      }
    for (int X = 0; X < W; ++X)
      for (int Y = 0; Y < H; ++Y) Pic.Set(0, X, Y, Scaled(255, C[X][Y], Lo, Hi));
    for (int I = 0; I < int(CurrentSeam.size()); ++I) {
      if (Vertical)
        Pic.Set(1, CurrentSeam[I].Pos, I, 200);
      else
        Pic.Set(2, I, CurrentSeam[I].Pos, 0);
    }
    Pic.ShowIn(Host, TCarvingView::ImageEnergy);
    Host.InvalidateView(TCarvingView::ImageEnergy);
  }

  // Without KeepCentered the whole span is searched. With it, calls alternate between [0, M] and
  // [M, Count - 1], where M is the midpoint rounded with halves to even: Count 6 gives M = 2 and
  // Count 8 gives 4. KeepCentered is queried, and logged, on every call.
  void Range(int Count, int &Lo, int &Hi) {
    Lo = 0;
    Hi = Count - 1;
    if (!Host.KeepCentered()) return;
    const int M = int(std::nearbyint((Count - 1) / 2.0));
    if (CenterToggle) {
      CenterToggle = false;
      Hi = M;
    } else {
      CenterToggle = true;
      Lo = M;
    }
  }

  // Costs build from the top down, each cell adding the cheapest of the three cells above it;
  // cells beyond Energy's size read 0.
  void FindVerticalSeam() {
    const int W = Cols(Work[0]), H = ColLen(Work[0]);
    if (W == 0 || H == 0) {
      CurrentSeam.clear();
      return;
    }
    TColumns C(static_cast<std::size_t>(W), std::vector<int>(static_cast<std::size_t>(H)));
    auto E = [&](int X, int Y) { return (X < Cols(Energy) && Y < int(Energy[X].size())) ? Energy[X][Y] : 0; };
    for (int X = 0; X < W; ++X) C[X][0] = E(X, 0);
    for (int Y = 1; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        int M = C[X][Y - 1];
        if (X > 0 && C[X - 1][Y - 1] < M) M = C[X - 1][Y - 1];
        if (X < W - 1 && C[X + 1][Y - 1] < M) M = C[X + 1][Y - 1];
        C[X][Y] = E(X, Y) + M;
      }
    int Lo, Hi;
    Range(W, Lo, Hi);
    // The <= sends ties to the rightmost column: bottom costs 5, 3, 3 pick column 2, while the
    // horizontal search uses < and picks the first tied line.
    int Best = Lo;
    for (int X = Lo; X <= Hi; ++X)
      if (C[X][H - 1] <= C[Best][H - 1]) Best = X;
    CurrentSeam.assign(std::size_t(H), TSeamPoint{});
    CurrentSeam[H - 1].Pos = Best;
    // Backtracking goes straight unless a neighbour is strictly cheaper; left is checked first,
    // then right against whatever was chosen.
    for (int Y = H - 2; Y >= 0; --Y) {
      const int P = CurrentSeam[Y + 1].Pos;
      int Q = P;
      if (P > 0 && C[P - 1][Y] < C[P][Y]) Q = P - 1;
      if (P < W - 1 && C[P + 1][Y] < C[Q][Y]) Q = P + 1;
      CurrentSeam[Y].Pos = Q;
    }
    // Unlike the horizontal search, this one draws, repaints the energy view and pauses when
    // animating, and the engine must log the same calls in the same order.
    if (Host.ShowEnergyImage()) {
      DrawEnergyImage(C, true);
      Host.RepaintView(TCarvingView::ImageEnergy);
      if (AnimationDelay != -1) Host.Pause(AnimationDelay);
    }
  }

  void FindHorizontalSeam() {
    const int W = Cols(Work[0]), H = ColLen(Work[0]);
    if (W == 0 || H == 0) {
      CurrentSeam.clear();
      return;
    }
    TColumns C(static_cast<std::size_t>(W), std::vector<int>(static_cast<std::size_t>(H)));
    auto E = [&](int X, int Y) { return (X < Cols(Energy) && Y < int(Energy[X].size())) ? Energy[X][Y] : 0; };
    for (int Y = 0; Y < H; ++Y) C[0][Y] = E(0, Y);
    for (int X = 1; X < W; ++X)
      for (int Y = 0; Y < H; ++Y) {
        int M = C[X - 1][Y];
        if (Y > 0 && C[X - 1][Y - 1] < M) M = C[X - 1][Y - 1];
        if (Y < H - 1 && C[X - 1][Y + 1] < M) M = C[X - 1][Y + 1];
        C[X][Y] = E(X, Y) + M;
      }
    int Lo, Hi;
    Range(H, Lo, Hi);
    int Best = Lo;
    for (int Y = Lo; Y <= Hi; ++Y)
      if (C[W - 1][Y] < C[W - 1][Best]) Best = Y;
    CurrentSeam.assign(std::size_t(W), TSeamPoint{});
    CurrentSeam[W - 1].Pos = Best;
    for (int X = W - 2; X >= 0; --X) {
      const int P = CurrentSeam[X + 1].Pos;
      int Q = P;
      if (P > 0 && C[X][P - 1] < C[X][P]) Q = P - 1;
      if (P < H - 1 && C[X][P + 1] < C[X][Q]) Q = P + 1;
      CurrentSeam[X].Pos = Q;
    }
    if (Host.ShowEnergyImage()) DrawEnergyImage(C, false);
  }

  // --- Removal -----------------------------------------------------------------
  void Local(int Kind, int X, int Y) {
    // Uses the rounded magnitude rather than ComputeEnergy's floor, and can widen EMin and EMax
    // but never narrow them.
    const int V = Cell(Kind, X, Y, true);
    Energy[X][Y] = V;
    if (V < EMin) EMin = V;
    if (V > EMax) EMax = V;
  }

  // Cell I of line R of an [x][y] grid, counted for seams of one
  // direction: I runs across the seams (the column for vertical seams, the
  // line for horizontal ones) and R along them.
  static int &At(TColumns &G, bool Vertical, int I, int R) { return Vertical ? G[I][R] : G[R][I]; }

  void RemoveColumns(int N) { RemoveSeams(true, N); }
  void RemoveLines(int N) { RemoveSeams(false, N); }

  // N is clamped so that one cell stays in each row: a span of 5 with N 10 removes 4. Energy is
  // computed once and then patched around each seam. Progress calls are skipped while removing
  // objects, and during a search for insertion Offset and SeamList record every seam.
  void RemoveSeams(bool Vertical, int N) {
    const int Across = Vertical ? Cols(Work[0]) : ColLen(Work[0]);
    const int Rows = Vertical ? ColLen(Work[0]) : Cols(Work[0]);
    if (Across == 0 || Rows == 0) return;
    N = std::min(N, Across - 1);
    if (N < 1) return;
    const bool Adding = Vertical ? AddingColumns : AddingLines;
    const int Mark = Vertical ? 0 : 200;
    if (!RemovingObjects) {
      Host.ProgressShow();
      Host.ProgressSetPosition(0);
      Host.ProgressSetText(Adding ? "Searching " + std::to_string(N) + " candidate seam(s)"
                                  : "Removing " + std::to_string(N) + (Vertical ? " row(s)" : " line(s)"));
      Host.ProgressSetMaximum(N);
    }
    if (Adding) {
      Offset.assign(std::size_t(Cols(Work[0])), std::vector<int>(std::size_t(ColLen(Work[0])), 0));
      if (int(SeamList.size()) < N) SeamList.resize(std::size_t(N));
    }
    // The L2Norm query is logged after the progress calls; without it, vertical seams use |Gx| and
    // horizontal seams |Gy|.
    const int Kind = Host.L2Norm() ? 2 : Vertical ? 0 : 1;
    ComputeEnergy(Kind);
    const auto LocalAt = [&](int I, int R) {
      if (Vertical)
        Local(Kind, I, R);
      else
        Local(Kind, R, I);
    };
    const auto Step = [&] {
      if (!RemovingObjects) {
        Host.ProgressStep();
        Host.ProgressRepaint();
      }
    };
    for (int K = 1; K <= N; ++K) {
      // W is the span before this seam goes: Across on the first pass, and one less on each pass
      // after that.
      const int W = Across - K + 1;
      if (Vertical)
        FindVerticalSeam();
      else
        FindHorizontalSeam();
      if (Adding) {
        // Shift is the Offset at the seam cell. A seam at Pos 2 in a row that already lost a seam
        // at Pos 1 gets Shift 1, so Pos + Shift = 3 is its position before any removal.
        SeamList[K - 1].assign(std::size_t(Rows), TSeamPoint{});
        for (int R = 0; R < Rows; ++R)
          SeamList[K - 1][R] = TSeamPoint{CurrentSeam[R].Pos, At(Offset, Vertical, CurrentSeam[R].Pos, R)};
      }
      for (int R = 0; R < Rows; ++R) {
        const int S = CurrentSeam[R].Pos;
        // Cells after the seam move one step toward it. Work is shrunk below, but Energy, Offset
        // and Mask keep their size, so their last cells stay stale.
        for (int I = S; I <= W - 2; ++I) {
          for (int P = 0; P < 3; ++P) At(Work[P], Vertical, I, R) = At(Work[P], Vertical, I + 1, R);
          At(Energy, Vertical, I, R) = At(Energy, Vertical, I + 1, R);
          if (Adding) At(Offset, Vertical, I, R) = At(Offset, Vertical, I + 1, R) + 1;
          if (MaskActive) At(Mask, Vertical, I, R) = At(Mask, Vertical, I + 1, R);
        }
        if (ShowSeams) {
          At(Work[1], Vertical, S, R) = Mark;
          At(Work[2], Vertical, S, R) = Mark;
        }
      }
      // Only cells S - 1 and S have changed neighbourhoods, and each is recomputed only if it is
      // interior in the new span W - 1; with W 6 and S 4, neither one is.
      for (int R = 1; R <= Rows - 2; ++R) {
        const int S = CurrentSeam[R].Pos;
        if (1 < S && S < W - 2) LocalAt(S - 1, R);
        if (0 < S && S < W - 2) LocalAt(S, R);
      }
      // The new span is Across - K: vertical seams drop the last column, and horizontal seams drop
      // the last cell of each column.
      for (int P = 0; P < 3; ++P) {
        if (Vertical)
          Work[P].resize(std::size_t(Across - K));
        else
          for (auto &C : Work[P]) C.resize(std::size_t(Across - K));
      }
      // A vertical step reports its progress before its animation frame, a
      // horizontal one after it.
      if (Vertical) Step();
      if (AnimationDelay != -1) {
        ShowResult();
        Host.Pause(AnimationDelay);
      }
      if (!Vertical) Step();
    }
    if (!RemovingObjects) Host.ProgressHide();
  }

  // --- Insertion -------------------------------------------------------------
  void AddColumns(int N) { AddSeams(true, N); }
  void AddLines(int N) { AddSeams(false, N); }

  // Runs a removal on a copy with the Adding flag set to collect N seams and their offsets, shows
  // them on the source and offset views, restores Work, and then inserts the seams one by one.
  // Energy, Offset and Mask keep what the removal left.
  void AddSeams(bool Vertical, int N) {
    const int Across = Vertical ? Cols(Work[0]) : ColLen(Work[0]);
    const int Rows = Vertical ? ColLen(Work[0]) : Cols(Work[0]);
    if (Across == 0 || Rows == 0) return;
    N = std::min(N, Across - 1);
    if (N < 1) return;
    bool &Adding = Vertical ? AddingColumns : AddingLines;
    const int Mark = Vertical ? 0 : 200;
    Adding = true;
    // Cleared so that seams from an earlier call do not reach RemoveSeams, which only ever grows
    // the list.
    SeamList.assign(std::size_t(N), TSeam());
    const auto Copy = Work;
    RemoveSeams(Vertical, N);
    ShowSeamsOnSource(Vertical ? 0 : 1);
    ShowOffsets(Vertical ? 0 : 1);
    Work = Copy;
    Host.ProgressShow();
    Host.ProgressSetPosition(0);
    Host.ProgressSetText("Adding " + std::to_string(N) + (Vertical ? " column(s)" : " line(s)"));
    Host.ProgressSetMaximum(N);
    for (int K = 0; K < N; ++K) {
      const int Grown = Across + K + 1;
      if (Vertical) {
        for (int P = 0; P < 3; ++P) Work[P].push_back(std::vector<int>(std::size_t(Rows), 0));
        // New Mask columns are only Rows tall, which can be shorter than columns kept from before
        // a horizontal removal; ExpectMaskEquals allows for this.
        if (Cols(Mask) < Grown) Mask.resize(std::size_t(Grown), std::vector<int>(std::size_t(Rows), 0));
      } else {
        for (int P = 0; P < 3; ++P)
          for (auto &C : Work[P]) C.push_back(0);
        for (auto &C : Mask)
          if (int(C.size()) < Grown) C.resize(std::size_t(Grown), 0);
      }
      for (int R = 0; R < Rows; ++R) {
        // Pos + Shift is the seam's position in the grid as grown so far.
        const int I0 = SeamList[K][R].Pos + SeamList[K][R].Shift;
        for (int P = 0; P < 3; ++P) {
          // Cells from the last filled one down to I0 move up one place to free I0.
          for (int I = Across + K - 1; I >= I0; --I) At(Work[P], Vertical, I + 1, R) = At(Work[P], Vertical, I, R);
          // The new cell averages its two neighbours with integer division, so 10 and 15 give 12.
          // At I0 0 it has no lower neighbour and takes the upper one's value. With ShowSeams, the
          // chroma planes get Mark instead.
          const int Before = I0 > 0 ? At(Work[P], Vertical, I0 - 1, R) : At(Work[P], Vertical, I0 + 1, R);
          At(Work[P], Vertical, I0, R) =
              (P > 0 && ShowSeams) ? Mark : (Before + At(Work[P], Vertical, I0 + 1, R)) / 2;
        }
        // Later seams at or past I0 move up one place so that Pos + Shift still points at them: a
        // later seam at 5 with I0 3 moves to 6.
        for (int M = K + 1; M < N; ++M)
          if (SeamList[M][R].Pos + SeamList[M][R].Shift >= I0) ++SeamList[M][R].Shift;
      }
      if (AnimationDelay != -1) {
        ShowResult();
        Host.Pause(AnimationDelay);
      }
      Host.ProgressStep();
      Host.ProgressRepaint();
    }
    Host.ProgressHide();
    ShowResult();
    Adding = false;
  }
};

// --- Comparison --------------------------------------------------------------

template <class T>
void ExpectGridEquals(const TGrid<T> &Got, const TColumns &Want, const char *What) {
  ASSERT_EQ(Got.Width(), Cols(Want)) << What;
  // With zero width the height is not compared.
  if (Got.Width() == 0) return;
  ASSERT_EQ(Got.Height(), ColLen(Want)) << What;
  for (int X = 0; X < Got.Width(); ++X)
    for (int Y = 0; Y < Got.Height(); ++Y) ASSERT_EQ(int(Got(X, Y)), Want[X][Y]) << What << " [" << X << "][" << Y << "]";
}

// The engine keeps Mask rectangular; the reference's new columns may be
// shorter than column 0. Every reference cell must match, and the engine's
// extra cells must be 0 (no reader ever reaches them).
inline void ExpectMaskEquals(const TByteGrid &Got, const TColumns &Want) {
  ASSERT_EQ(Got.Width(), Cols(Want));
  int Tallest = 0;
  // The tallest reference column sets the expected height, and shorter columns compare as 0 past
  // their end.
  for (auto &C : Want) Tallest = std::max(Tallest, int(C.size()));
  if (Got.Width() == 0) return;
  ASSERT_EQ(Got.Height(), Tallest);
  for (int X = 0; X < Got.Width(); ++X)
    for (int Y = 0; Y < Got.Height(); ++Y) {
      const int W = Y < int(Want[X].size()) ? Want[X][Y] : 0;
      ASSERT_EQ(int(Got(X, Y)), W) << "Mask [" << X << "][" << Y << "]";
    }
}

// The views of two hosts hold the same pixels.
inline void ExpectSameViews(const TRecordingHost &A, const TRecordingHost &B) {
  for (int V = 0; V < 6; ++V) {
    EXPECT_EQ(A.Views[V].Width(), B.Views[V].Width()) << CarvingViewName(TCarvingView(V));
    EXPECT_EQ(A.Views[V].Height(), B.Views[V].Height()) << CarvingViewName(TCarvingView(V));
    EXPECT_EQ(BitmapHash(A.Views[V]), BitmapHash(B.Views[V])) << CarvingViewName(TCarvingView(V));
  }
}

inline void ExpectSameState(const TCarvingWorkspace &E, const TRecordingHost &EH, const TReferenceCarver &R,
                            const TRecordingHost &RH) {
  for (int P = 0; P < 3; ++P) {
    ExpectGridEquals(E.WorkPlanes[P], R.Work[P], "WorkPlanes");
    ExpectGridEquals(E.SourcePlanes[P], R.Source[P], "SourcePlanes");
  }
  ExpectGridEquals(E.Energy, R.Energy, "Energy");
  EXPECT_EQ(E.EnergyMin, R.EMin);
  EXPECT_EQ(E.EnergyMax, R.EMax);
  ExpectMaskEquals(E.Mask, R.Mask);
  ExpectGridEquals(E.SourceMask, R.SourceMask, "SourceMask");
  ExpectGridEquals(E.OffsetMap, R.Offset, "OffsetMap");
  EXPECT_EQ(E.CurrentSeam, R.CurrentSeam);
  EXPECT_EQ(E.SeamList, R.SeamList);
  EXPECT_EQ(E.CenterToggle, R.CenterToggle);
  EXPECT_EQ(E.AddingColumns, R.AddingColumns);
  EXPECT_EQ(E.AddingLines, R.AddingLines);
  EXPECT_EQ(E.SourceWidth, R.SourceWidth);
  EXPECT_EQ(E.SourceHeight, R.SourceHeight);
  // The logs must have the same length before entries are compared by index. Since the entries
  // carry view hashes, this also checks what each view showed at every call.
  ASSERT_EQ(EH.Log.size(), RH.Log.size());
  for (std::size_t I = 0; I < EH.Log.size(); ++I) ASSERT_EQ(EH.Log[I], RH.Log[I]) << "host call " << I;
  ExpectSameViews(EH, RH);
}

}  // namespace carvingtest
