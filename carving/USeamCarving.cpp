/*
 * Resizes a YUV444P picture by seam carving. Carve copies the three planes into column-major int32
 * grids and changes their width with vertical seams, then their height with horizontal ones, and
 * copies the result into a new picture; a carver carves only once. Seams are cheapest paths
 * through a luma-gradient energy, found by dynamic programming. Removal shifts the cells past the
 * seam and recomputes energy only beside it. Adding first removes as many seams from a copy,
 * recording them in original coordinates, then inserts averaged cells there.
 */
#include "USeamCarving.h"

#include <algorithm>
#include <cstdlib>

namespace qor {

namespace {

// Cell I of line R of an [x][y] grid, counted for seams of one direction:
// I runs across the seams (the column for vertical seams, the line for
// horizontal ones) and R along them.
inline std::int32_t &At(TCarver::TColumnsGrid &G, bool Vertical, int I, int R) {
  return Vertical ? G[std::size_t(I)][std::size_t(R)] : G[std::size_t(R)][std::size_t(I)];
}

// (A + B) / 2 rounded to the nearest integer, halves to even: 51 / 2 =
// 25.5 gives 26, 53 / 2 = 26.5 gives 26.
inline std::int32_t HalfToEven(std::int32_t A, std::int32_t B) {
  // The sum is taken in 64 bits so it cannot overflow; an odd sum rounds its floor up only when
  // that floor is odd.
  const std::int64_t S = std::int64_t(A) + B;
  const std::int64_t Q = S >> 1;  // floor
  return std::int32_t((S & 1) && (Q & 1) ? Q + 1 : Q);
}

}  // namespace

TCarver::TCarver(std::unique_ptr<TQorPicture> Source) : SourcePicture(std::move(Source)) {}

TCarver::~TCarver() = default;

const TQorPicture &TCarver::Carve(int TargetWidth, int TargetHeight) {
  // The source is released at the end of a carve, so a second call reports the already-carved case
  // rather than carving again.
  if (!SourcePicture)
    throw ECarverError(ResultPicture ? "the carver has already carved its picture; make a new carver"
                                     : "the carver has no source picture");
  if (SourcePicture->Data()->Format != PFMT_YUV444P)
    throw ECarverError(std::string("the carver takes \"YUV444P\" pictures, not \"") +
                       SourcePicture->FormatInfo().Name + "\"");
  const int W = SourcePicture->Width(), H = SourcePicture->Height();
  // The planes are transposed into columns, so removing a vertical seam shortens the outer vector
  // and removing a horizontal one shortens each column.
  for (int P = 0; P < 3; ++P) {
    WorkPlanes[P].assign(std::size_t(W), std::vector<std::int32_t>(std::size_t(H)));
    for (int Y = 0; Y < H; ++Y) {
      const std::uint8_t *Row = SourcePicture->PixelPtr(P, 0, Y);
      for (int X = 0; X < W; ++X) WorkPlanes[P][std::size_t(X)][std::size_t(Y)] = Row[X];
    }
  }
  // Width is changed first, so the line seams are searched on the planes as already narrowed or
  // widened. Each step is capped at one less than the current extent: from 100 columns, a target
  // of 250 ends at 199 and a target of 0 ends at 1.
  if (TargetWidth < W) RemoveColumns(W - TargetWidth);
  if (TargetWidth > W) AddColumns(TargetWidth - W);
  if (TargetHeight < H) RemoveLines(H - TargetHeight);
  if (TargetHeight > H) AddLines(TargetHeight - H);
  SourcePicture.reset();

  const int RW = Width(), RH = Height();
  auto Result = std::make_unique<TQorPicture>(RW, RH, PFMT_YUV444P);
  // Every plane value is either a source byte or the rounded mean of two such values, so it fits
  // the byte it is written to.
  for (int P = 0; P < 3; ++P)
    for (int Y = 0; Y < RH; ++Y) {
      std::uint8_t *Row = Result->PixelPtr(P, 0, Y);
      for (int X = 0; X < RW; ++X) Row[X] = std::uint8_t(WorkPlanes[P][std::size_t(X)][std::size_t(Y)]);
    }
  ResultPicture = std::move(Result);
  return *ResultPicture;
}

int TCarver::Cell(int Direction, int X, int Y) const {
  const TColumnsGrid &L = WorkPlanes[0];
  auto Luma = [&](int I, int J) { return L[std::size_t(I)][std::size_t(J)]; };
  if (Direction == 0)
    return std::abs(3 * (Luma(X - 1, Y - 1) - Luma(X + 1, Y - 1)) + 10 * (Luma(X - 1, Y) - Luma(X + 1, Y)) +
                    3 * (Luma(X - 1, Y + 1) - Luma(X + 1, Y + 1)));
  return std::abs(3 * (Luma(X - 1, Y - 1) - Luma(X - 1, Y + 1)) + 10 * (Luma(X, Y - 1) - Luma(X, Y + 1)) +
                  3 * (Luma(X + 1, Y - 1) - Luma(X + 1, Y + 1)));
}

void TCarver::ComputeEnergy(int Direction) {
  Direction = Direction == 1 ? 1 : 0;
  const int W = Width(), H = Height();
  Energy.assign(std::size_t(W), std::vector<std::int32_t>(std::size_t(H), 0));
  EnergyMin = 4845;
  EnergyMax = -4845;
  for (int X = 1; X <= W - 2; ++X)
    for (int Y = 1; Y <= H - 2; ++Y) {
      const int V = Cell(Direction, X, Y);
      Energy[std::size_t(X)][std::size_t(Y)] = V;
      EnergyMin = std::min(EnergyMin, V);
      EnergyMax = std::max(EnergyMax, V);
    }
  if (W == 0 || H == 0) return;
  // Edge cells are made as dear as the dearest interior cell, which steers seams away from the
  // edges.
  for (int X = 0; X < W; ++X) Energy[std::size_t(X)][0] = Energy[std::size_t(X)][std::size_t(H - 1)] = EnergyMax;
  for (int Y = 0; Y < H; ++Y) Energy[0][std::size_t(Y)] = Energy[std::size_t(W - 1)][std::size_t(Y)] = EnergyMax;
}

void TCarver::FindVerticalSeam() {
  const int W = Width(), H = Height();
  CurrentSeam.clear();
  if (W == 0 || H == 0) return;
  // Cumulative cost, the energy grid being at least as large as the planes.
  TColumnsGrid C(static_cast<std::size_t>(W), std::vector<std::int32_t>(static_cast<std::size_t>(H)));
  for (int X = 0; X < W; ++X) C[std::size_t(X)][0] = Energy[std::size_t(X)][0];
  // Each cell adds its energy to the cheapest of the cells above it that touch it: three of them,
  // or two in the first and last columns.
  for (int Y = 1; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      std::int32_t M = C[std::size_t(X)][std::size_t(Y - 1)];
      if (X > 0) M = std::min(M, C[std::size_t(X - 1)][std::size_t(Y - 1)]);
      if (X < W - 1) M = std::min(M, C[std::size_t(X + 1)][std::size_t(Y - 1)]);
      C[std::size_t(X)][std::size_t(Y)] = Energy[std::size_t(X)][std::size_t(Y)] + M;
    }
  int Best = 0;  // the rightmost minimum of the bottom row
  for (int X = 0; X < W; ++X)
    if (C[std::size_t(X)][std::size_t(H - 1)] <= C[std::size_t(Best)][std::size_t(H - 1)]) Best = X;
  CurrentSeam.assign(std::size_t(H), TSeamPoint{});
  CurrentSeam[std::size_t(H - 1)].Pos = Best;
  // Tracing back up, the seam goes straight unless a diagonal is strictly cheaper, and right beats
  // left only when strictly cheaper: costs 5, 5, 4 above take the right cell, and costs 4, 5, 4
  // take the left.
  for (int Y = H - 2; Y >= 0; --Y) {
    const int P = CurrentSeam[std::size_t(Y + 1)].Pos;
    int Q = P;
    if (P > 0 && C[std::size_t(P - 1)][std::size_t(Y)] < C[std::size_t(P)][std::size_t(Y)]) Q = P - 1;
    if (P < W - 1 && C[std::size_t(P + 1)][std::size_t(Y)] < C[std::size_t(Q)][std::size_t(Y)]) Q = P + 1;
    CurrentSeam[std::size_t(Y)].Pos = Q;
  }
}

void TCarver::FindHorizontalSeam() {
  const int W = Width(), H = Height();
  CurrentSeam.clear();
  if (W == 0 || H == 0) return;
  TColumnsGrid C(static_cast<std::size_t>(W), std::vector<std::int32_t>(static_cast<std::size_t>(H)));
  for (int Y = 0; Y < H; ++Y) C[0][std::size_t(Y)] = Energy[0][std::size_t(Y)];
  for (int X = 1; X < W; ++X)
    for (int Y = 0; Y < H; ++Y) {
      std::int32_t M = C[std::size_t(X - 1)][std::size_t(Y)];
      if (Y > 0) M = std::min(M, C[std::size_t(X - 1)][std::size_t(Y - 1)]);
      if (Y < H - 1) M = std::min(M, C[std::size_t(X - 1)][std::size_t(Y + 1)]);
      C[std::size_t(X)][std::size_t(Y)] = Energy[std::size_t(X)][std::size_t(Y)] + M;
    }
  int Best = 0;  // the topmost minimum of the last column
  for (int Y = 0; Y < H; ++Y)
    if (C[std::size_t(W - 1)][std::size_t(Y)] < C[std::size_t(W - 1)][std::size_t(Best)]) Best = Y;
  CurrentSeam.assign(std::size_t(W), TSeamPoint{});
  CurrentSeam[std::size_t(W - 1)].Pos = Best;
  for (int X = W - 2; X >= 0; --X) {
    const int P = CurrentSeam[std::size_t(X + 1)].Pos;
    int Q = P;
    if (P > 0 && C[std::size_t(X)][std::size_t(P - 1)] < C[std::size_t(X)][std::size_t(P)]) Q = P - 1;
    if (P < H - 1 && C[std::size_t(X)][std::size_t(P + 1)] < C[std::size_t(X)][std::size_t(Q)]) Q = P + 1;
    CurrentSeam[std::size_t(X)].Pos = Q;
  }
}

void TCarver::RemoveColumns(int N) { RemoveSeams(true, N); }
void TCarver::RemoveLines(int N) { RemoveSeams(false, N); }
void TCarver::AddColumns(int N) { AddSeams(true, N); }
void TCarver::AddLines(int N) { AddSeams(false, N); }

void TCarver::RemoveSeams(bool Vertical, int N) {
  const int Across = Vertical ? Width() : Height();
  const int Rows = Vertical ? Height() : Width();
  if (Across == 0 || Rows == 0) return;
  // At least one cell per row is kept, and a count below one does nothing.
  N = std::min(N, Across - 1);
  if (N < 1) return;
  const bool Recording = Vertical ? RecordColumns : RecordLines;
  const int Direction = Vertical ? 0 : 1;
  // While recording, OffsetMap holds how many cells have been removed before each surviving cell
  // in its row. A current position plus its offset therefore gives the cell's position in the
  // planes as they were when removal began.
  if (Recording) {
    OffsetMap.assign(std::size_t(Width()), std::vector<std::int32_t>(std::size_t(Height()), 0));
    if (int(SeamList.size()) < N) SeamList.resize(std::size_t(N));
  }
  ComputeEnergy(Direction);
  auto Local = [&](int I, int R) {
    const int X = Vertical ? I : R, Y = Vertical ? R : I;
    const int V = Cell(Direction, X, Y);
    Energy[std::size_t(X)][std::size_t(Y)] = V;
    EnergyMin = std::min(EnergyMin, V);
    EnergyMax = std::max(EnergyMax, V);
  };
  for (int K = 1; K <= N; ++K) {
    const int W = Across - K + 1;  // the extent across the seams before this one
    if (Vertical)
      FindVerticalSeam();
    else
      FindHorizontalSeam();
    // Each seam is stored as its current position and that offset: after a seam at 3 is removed,
    // the cell first at 5 sits at 4 with offset 1, and a seam through it is stored as 4 and 1.
    if (Recording) {
      SeamList[std::size_t(K - 1)].assign(std::size_t(Rows), TSeamPoint{});
      for (int R = 0; R < Rows; ++R) {
        const int Pos = CurrentSeam[std::size_t(R)].Pos;
        SeamList[std::size_t(K - 1)][std::size_t(R)] = TSeamPoint{Pos, At(OffsetMap, Vertical, Pos, R)};
      }
    }
    for (int R = 0; R < Rows; ++R) {
      const int S = CurrentSeam[std::size_t(R)].Pos;
      // Cells past the seam move one step towards it, carrying their energy, and their offset
      // grows by one.
      for (int I = S; I <= W - 2; ++I) {
        for (auto &Plane : WorkPlanes) At(Plane, Vertical, I, R) = At(Plane, Vertical, I + 1, R);
        At(Energy, Vertical, I, R) = At(Energy, Vertical, I + 1, R);
        if (Recording) At(OffsetMap, Vertical, I, R) = At(OffsetMap, Vertical, I + 1, R) + 1;
      }
    }
    // Only the cells now flanking the removed seam have new neighbours; their energy is recomputed
    // where they are interior.
    for (int R = 1; R <= Rows - 2; ++R) {
      const int S = CurrentSeam[std::size_t(R)].Pos;
      if (1 < S && S < W - 2) Local(S - 1, R);
      if (0 < S && S < W - 2) Local(S, R);
    }
    // Shorten the planes; the energy grid keeps its size (its last cells are
    // stale and never read by a search over the shorter planes).
    for (auto &Plane : WorkPlanes) {
      if (Vertical)
        Plane.resize(std::size_t(Across - K));
      else
        for (auto &Column : Plane) Column.resize(std::size_t(Across - K));
    }
  }
}

void TCarver::AddSeams(bool Vertical, int N) {
  const int Across = Vertical ? Width() : Height();
  const int Rows = Vertical ? Height() : Width();
  if (Across == 0 || Rows == 0) return;
  N = std::min(N, Across - 1);
  if (N < 1) return;
  // This is a reference to the member flag, so RemoveSeams below sees recording on. The flag is
  // cleared at the end whatever it was before.
  bool &Recording = Vertical ? RecordColumns : RecordLines;
  Recording = true;
  SeamList.assign(std::size_t(N), Seam());
  // Find the N seams on a copy, then insert them into the original planes.
  TColumnsGrid Copy[3] = {WorkPlanes[0], WorkPlanes[1], WorkPlanes[2]};
  RemoveSeams(Vertical, N);
  // Restoring the copy undoes the removal, while SeamList keeps the seams in these original
  // coordinates.
  for (int P = 0; P < 3; ++P) WorkPlanes[P] = std::move(Copy[P]);
  for (int K = 0; K < N; ++K) {
    for (auto &Plane : WorkPlanes) {
      if (Vertical)
        Plane.push_back(std::vector<std::int32_t>(std::size_t(Rows), 0));
      else
        for (auto &Column : Plane) Column.push_back(0);
    }
    // Cells from the seam's position on move one step outwards, and the freed cell takes the
    // rounded mean of its two neighbours: between 10 and 13 it takes 12.
    for (int R = 0; R < Rows; ++R) {
      const TSeamPoint &Point = SeamList[std::size_t(K)][std::size_t(R)];
      const int I0 = Point.Pos + Point.Shift;
      for (auto &Plane : WorkPlanes) {
        for (int I = Across + K - 1; I >= I0; --I) At(Plane, Vertical, I + 1, R) = At(Plane, Vertical, I, R);
        // At the first column the only neighbour is the one after.
        const std::int32_t Before = I0 > 0 ? At(Plane, Vertical, I0 - 1, R) : At(Plane, Vertical, I0 + 1, R);
        At(Plane, Vertical, I0, R) = HalfToEven(Before, At(Plane, Vertical, I0 + 1, R));
      }
      // Later seams were recorded before any insertion, so each one at or beyond this insertion
      // moves one step: a later seam at 7 becomes 8 after one is inserted at 5.
      for (int M = K + 1; M < N; ++M) {
        TSeamPoint &Later = SeamList[std::size_t(M)][std::size_t(R)];
        if (Later.Pos + Later.Shift >= I0) ++Later.Shift;
      }
    }
  }
  Recording = false;
}

}  // namespace qor
