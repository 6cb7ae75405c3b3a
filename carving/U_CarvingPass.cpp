#include "U_CarvingPass_p.h"

#include <algorithm>
#include <cstring>

namespace qor {

void TCarvingPass::Begin(std::uint8_t *Luma, std::ptrdiff_t LumaStride, std::int16_t *Energy,
                         std::ptrdiff_t EnergyStride, int Rows, int Width, TEnergyOperator Op, int MaxSeams) {
  FLuma = Luma;
  FLumaStride = LumaStride;
  FEnergy = Energy;
  FEnergyStride = EnergyStride;
  FRows = Rows;
  FWidth0 = FWidth = Width;
  FRemoved = 0;
  FOp = Op;
  FCostStride = Width;
  FCost.reset(new std::int32_t[std::size_t(std::max(Rows, 0)) * std::size_t(std::max(Width, 0))]);
  FZoneShift = ZoneShift;
  const int ZoneWidth = 1 << FZoneShift;
  FZones = std::max(1, (Width + ZoneWidth - 1) / ZoneWidth);
  FBegin.resize(std::size_t(Rows) * std::size_t(FZones));
  FFirst.resize(std::size_t(Rows) * std::size_t(FZones + 1));
  for (int Y = 0; Y < Rows; ++Y) {
    for (int Z = 0; Z < FZones; ++Z) Begins(Y)[Z] = Firsts(Y)[Z] = Z * ZoneWidth;
    Firsts(Y)[FZones] = Width;
  }
  FBeyond.resize(std::size_t(std::max(MaxSeams, 0)) * std::size_t(Rows));
  if (Rows <= 0 || Width <= 0) return;

  // The rows are contiguous until the first removal.
  const std::int16_t *E0 = EnergyBase(0);
  std::int32_t *C0 = CostBase(0);
  for (int X = 0; X < Width; ++X) C0[X] = E0[X];
  for (int Y = 1; Y < Rows; ++Y) ActiveCarvingKernels.CostRow(CostBase(Y - 1), EnergyBase(Y), CostBase(Y), Width);
}

[[gnu::always_inline]] inline TCarvingPass::TSpot TCarvingPass::Locate(int Y, int X) const {
  const std::int32_t *F = Firsts(Y);
  // Removals only lower the logical starts (F[z] <= z * zone width), so
  // the zone holding x is at or after zone x / zone width.
  int Z = std::min(X >> FZoneShift, FZones - 1);
  while (Z < FZones - 1 && F[Z + 1] <= X) ++Z;
  return TSpot{Z, Begins(Y)[Z] + X - F[Z]};
}

template <class T>
void TCarvingPass::ReadCells(const T *Row, int Y, int X0, int Count, T *Out) const {
  if (Count <= 0) return;
  const std::int32_t *B = Begins(Y), *F = Firsts(Y);
  const TSpot At = Locate(Y, X0);
  int Z = At.Zone, Cell = At.Cell;
  for (;;) {
    const int Run = std::min(Count, B[Z] + (F[Z + 1] - F[Z]) - Cell);
    std::memcpy(Out, Row + Cell, std::size_t(Run) * sizeof(T));
    Out += Run;
    Count -= Run;
    if (Count <= 0 || ++Z >= FZones) return;
    Cell = B[Z];
  }
}

void TCarvingPass::CopyCostRow(int Y, std::int32_t *Out) const { ReadCells(CostBase(Y), Y, 0, FWidth, Out); }

void TCarvingPass::CopyLumaRow(int Y, std::uint8_t *Out) const { ReadCells(LumaBase(Y), Y, 0, FWidth, Out); }

void TCarvingPass::FindSeam(int Lo, int Hi, bool PreferLast, std::int32_t *Seam) const {
  const int H = FRows, W = FWidth;
  if (H <= 0 || W <= 0) return;
  // The end: walk cells Lo .. Hi of the last row zone by zone.
  const std::int32_t *Last = CostBase(H - 1);
  const std::int32_t *B = Begins(H - 1), *F = Firsts(H - 1);
  int Best = Lo;
  std::int32_t BestCost = Last[Physical(H - 1, Lo)];
  for (int Z = 0; Z < FZones && F[Z] <= Hi; ++Z) {
    const int From = std::max(Lo + 1, F[Z]), To = std::min(Hi, F[Z + 1] - 1);
    const std::int32_t *C = Last + (B[Z] - F[Z]);
    if (PreferLast) {
      for (int X = From; X <= To; ++X)
        if (C[X] <= BestCost) BestCost = C[X], Best = X;
    } else {
      for (int X = From; X <= To; ++X)
        if (C[X] < BestCost) BestCost = C[X], Best = X;
    }
  }
  Seam[H - 1] = Best;
  // Back up the rows: straight, else left, else right when strictly cheaper.
  // Each step depends on the last, so the row a few steps ahead is fetched
  // early: the seam stays within a few cells of P there.
  constexpr int Ahead = 6;
  for (int Y = H - 2; Y >= 0; --Y) {
    const std::int32_t *Row = CostBase(Y);
    const int P = Seam[Y + 1];
    if (Y >= Ahead) __builtin_prefetch(CostBase(Y - Ahead) + Physical(Y - Ahead, P));
    const TSpot At = Locate(Y, P);
    const std::int32_t Begin = Begins(Y)[At.Zone];
    const std::int32_t End = Begin + Firsts(Y)[At.Zone + 1] - Firsts(Y)[At.Zone];
    auto Cost = [&](int X) {
      const int Cell = At.Cell + X - P;
      return (Cell >= Begin && Cell < End) ? Row[Cell] : Row[Physical(Y, X)];
    };
    const std::int32_t Mid = Row[At.Cell];
    int Q = P;
    std::int32_t QCost = Mid;
    if (P > 0) {
      const std::int32_t L = Cost(P - 1);
      if (L < Mid) Q = P - 1, QCost = L;
    }
    if (P < W - 1 && Cost(P + 1) < QCost) Q = P + 1;
    Seam[Y] = Q;
  }
}

void TCarvingPass::UpdateEnergy(int Y, int S, int OldWidth, int &EnergyMin, int &EnergyMax) {
  // The cells beside the seam, s - 1 and s, see new neighbours; a cell
  // whose right neighbour would be the last column or beyond is left alone.
  if (S <= 0 || S >= OldWidth - 2) return;
  // Luma of cells s - 2 .. s + 1 of the three rows; A[k] is cell s - 2 + k,
  // and Cell[k] where cell s - 2 + k of row Y lies.
  std::uint8_t A[4] = {0, 0, 0, 0}, B[4] = {0, 0, 0, 0}, C[4] = {0, 0, 0, 0};
  int Cell[4] = {0, 0, 0, 0};
  const int From = S > 1 ? S - 2 : S - 1, Skip = From - (S - 2);
  ReadCells(LumaBase(Y - 1), Y - 1, From, 4 - Skip, A + Skip);
  ReadCells(LumaBase(Y + 1), Y + 1, From, 4 - Skip, C + Skip);
  const std::uint8_t *L = LumaBase(Y);
  const std::int32_t *Bg = Begins(Y), *F = Firsts(Y);
  TSpot At = Locate(Y, From);
  for (int K = Skip; K < 4; ++K) {
    while (At.Cell >= Bg[At.Zone] + (F[At.Zone + 1] - F[At.Zone])) {
      ++At.Zone;
      At.Cell = Bg[At.Zone];
    }
    Cell[K] = At.Cell;
    B[K] = L[At.Cell++];
  }
  std::int16_t *E = EnergyBase(Y);
  for (int X = S > 1 ? S - 1 : S; X <= S; ++X) {
    const int V = EnergyAt(A, B, C, X - (S - 2), FOp);
    E[Cell[X - (S - 2)]] = std::int16_t(V);
    if (V < EnergyMin) EnergyMin = V;
    if (V > EnergyMax) EnergyMax = V;
  }
}

// Recomputes costs Lo .. Hi of row Y from row Y - 1. Where both rows are
// contiguous over a run of cells (the cells, their upper neighbours and
// their own zone), the run goes to the row routine as one piece; the few
// cells whose upper neighbours straddle a zone seam are done one by one.
void TCarvingPass::UpdateCosts(int Y, int Lo, int Hi, int &ChangedLo, int &ChangedHi) {
  const int W = FWidth;
  const std::int32_t *BO = Begins(Y), *FO = Firsts(Y), *BP = Begins(Y - 1), *FP = Firsts(Y - 1);
  const std::int32_t *Prev = CostBase(Y - 1);
  std::int32_t *Out = CostBase(Y);
  const std::int16_t *E = EnergyBase(Y);
  int First = Hi + 1, Last = Lo - 1;
  auto Merge = [&](int A, int B) {
    if (A > B) return;
    First = std::min(First, A);
    Last = std::max(Last, B);
  };
  int ZO = Locate(Y, Lo).Zone, ZP = Locate(Y - 1, Lo).Zone;
  int X = Lo;
  while (X <= Hi) {
    while (X >= FO[ZO + 1]) ++ZO;
    while (X >= FP[ZP + 1]) ++ZP;
    const int OEnd = FO[ZO + 1] - 1, PEnd = FP[ZP + 1] - 1;
    const int RunEnd = std::min({Hi, OEnd, PEnd == W - 1 ? PEnd : PEnd - 1});
    const std::ptrdiff_t ShiftO = BO[ZO] - FO[ZO], ShiftP = BP[ZP] - FP[ZP];
    if ((X == 0 || X - 1 >= FP[ZP]) && RunEnd >= X) {
      int A, B;
      ActiveCarvingKernels.CostRange(Prev + ShiftP, E + ShiftO, Out + ShiftO, W, X, RunEnd, &A, &B);
      Merge(A, B);
      X = RunEnd + 1;
      continue;
    }
    // A cell whose upper neighbours straddle a zone seam: the neighbour
    // across it is the last cell of the previous non-empty zone or the
    // first of the next.
    std::int32_t M = Prev[ShiftP + X];
    if (X > 0) {
      std::int32_t L;
      if (X - 1 >= FP[ZP]) {
        L = Prev[ShiftP + X - 1];
      } else {
        int Z = ZP - 1;
        while (FP[Z] == FP[Z + 1]) --Z;
        L = Prev[BP[Z] + (FP[Z + 1] - FP[Z]) - 1];
      }
      M = std::min(M, L);
    }
    if (X < W - 1) {
      std::int32_t R;
      if (X + 1 <= PEnd) {
        R = Prev[ShiftP + X + 1];
      } else {
        int Z = ZP + 1;
        while (FP[Z] == FP[Z + 1]) ++Z;
        R = Prev[BP[Z]];
      }
      M = std::min(M, R);
    }
    const std::int32_t V = AddCost(E[ShiftO + X], M);
    if (V != Out[ShiftO + X]) {
      Out[ShiftO + X] = V;
      Merge(X, X);
    }
    ++X;
  }
  ChangedLo = First;
  ChangedHi = Last;
}

// Asks for the cache lines that row Y's removal and cost update will touch:
// around its seam cell S and over the band of changed costs (which widens
// by at most one cell per row), before the pass reaches the row.
void TCarvingPass::Prefetch(int Y, int S, int ChangedLo, int ChangedHi) const {
  int Lo = S - 2, Hi = S + 2;
  if (ChangedLo <= ChangedHi) {
    Lo = std::min(Lo, ChangedLo - Ahead - 1);
    Hi = std::max(Hi, ChangedHi + Ahead + 1);
  }
  Lo = std::max(Lo, 0);
  Hi = std::min(Hi, FWidth);
  const int From = Physical(Y, Lo), To = Physical(Y, Hi);
  const char *C = reinterpret_cast<const char *>(CostBase(Y));
  for (int I = From * 4; I <= To * 4 + 3; I += 64) __builtin_prefetch(C + I, 1);
  const char *E = reinterpret_cast<const char *>(EnergyBase(Y));
  for (int I = From * 2; I <= To * 2 + 1; I += 64) __builtin_prefetch(E + I, 1);
  __builtin_prefetch(LumaBase(Y) + Physical(Y, S), 1);
}

void TCarvingPass::RemoveSeam(const std::int32_t *Seam, int &EnergyMin, int &EnergyMax) {
  const int H = FRows, W = FWidth, Wn = W - 1;
  std::int16_t *Beyond = FBeyond.data() + std::size_t(FRemoved) * std::size_t(H);
  // Cells of the row above whose cost changed (none in row 0).
  int ChangedLo = 1, ChangedHi = 0;

  auto Costs = [&](int Y) {
    const int S0 = Seam[Y - 1], S1 = Seam[Y];
    int Lo = std::min(S0, S1) - 1, Hi = std::max(S0, S1);
    if (ChangedLo <= ChangedHi) {
      Lo = std::min(Lo, ChangedLo - 1);
      Hi = std::max(Hi, ChangedHi + 1);
    }
    UpdateCosts(Y, std::max(Lo, 0), std::min(Hi, Wn - 1), ChangedLo, ChangedHi);
  };

  // One pass down the rows: row y loses its cell, then row y - 1 (whose
  // luma neighbours are now all in place) gets its energies and costs.
  FWidth = Wn;
  for (int Y = 0; Y < H; ++Y) {
    if (Y + Ahead < H) Prefetch(Y + Ahead, Seam[Y + Ahead], ChangedLo, ChangedHi);
    std::int32_t *B = Begins(Y), *F = Firsts(Y);
    std::uint8_t *L = LumaBase(Y);
    std::int16_t *E = EnergyBase(Y);
    std::int32_t *C = CostBase(Y);
    Beyond[Y] = E[Physical(Y, W - 1)];
    const TSpot At = Locate(Y, Seam[Y]);
    const int Z = At.Zone;
    const int Before = At.Cell - B[Z], After = B[Z] + (F[Z + 1] - F[Z]) - 1 - At.Cell;
    if (Before < After) {
      const int From = B[Z];
      std::memmove(L + From + 1, L + From, std::size_t(Before));
      std::memmove(E + From + 1, E + From, std::size_t(Before) * sizeof(std::int16_t));
      std::memmove(C + From + 1, C + From, std::size_t(Before) * sizeof(std::int32_t));
      ++B[Z];
    } else {
      const int From = At.Cell;
      std::memmove(L + From, L + From + 1, std::size_t(After));
      std::memmove(E + From, E + From + 1, std::size_t(After) * sizeof(std::int16_t));
      std::memmove(C + From, C + From + 1, std::size_t(After) * sizeof(std::int32_t));
    }
    for (int K = Z + 1; K <= FZones; ++K) --F[K];
    if (Y >= 2) {
      UpdateEnergy(Y - 1, Seam[Y - 1], W, EnergyMin, EnergyMax);
      Costs(Y - 1);
    }
  }
  if (H >= 2) Costs(H - 1);
  ++FRemoved;
}

void TCarvingPass::Finish() {
  for (int Y = 0; Y < FRows; ++Y) {
    const std::int32_t *B = Begins(Y), *F = Firsts(Y);
    std::int16_t *E = EnergyBase(Y);
    std::uint8_t *L = FLuma ? LumaBase(Y) : nullptr;
    for (int Z = 0; Z < FZones; ++Z) {
      const int N = F[Z + 1] - F[Z];
      if (N > 0 && B[Z] != F[Z]) {
        std::memmove(E + F[Z], E + B[Z], std::size_t(N) * sizeof(std::int16_t));
        if (L) std::memmove(L + F[Z], L + B[Z], std::size_t(N));
      }
    }
  }
  for (int K = 0; K < FRemoved; ++K) {
    const std::int16_t *Beyond = FBeyond.data() + std::size_t(K) * std::size_t(FRows);
    const int X = FWidth0 - 1 - K;
    for (int Y = 0; Y < FRows; ++Y) FEnergy[Y * FEnergyStride + X] = Beyond[Y];
  }
}

void TRowReplay::Reset(int Width) {
  FWidth = Width;
  const std::size_t Words = (std::size_t(Width) + 63) / 64;
  FBits.assign(Words, ~std::uint64_t(0));
  if (Width & 63) FBits.back() = (std::uint64_t(1) << (Width & 63)) - 1;
  FGroupCount.resize((Words + 7) / 8);
  for (std::size_t G = 0; G < FGroupCount.size(); ++G) FGroupCount[G] = std::min(512, Width - int(G) * 512);
  FLast = Width - 1;
}

int TRowReplay::Remove(int Pos) {
  const int Index = ActiveCarvingKernels.TakeCell(FBits.data(), FGroupCount.data(), Pos);
  if (Index == FLast)
    while (FLast >= 0 && !Present(FLast)) --FLast;
  return Index;
}

int TRowReplay::NextPresent(int Index) const {
  int I = Index + 1;
  if (I >= FWidth) return -1;
  std::size_t W = std::size_t(I) >> 6;
  std::uint64_t Bits = FBits[W] & (~std::uint64_t(0) << (I & 63));
  while (!Bits) {
    if (++W >= FBits.size()) return -1;
    Bits = FBits[W];
  }
  return int(W * 64) + __builtin_ctzll(Bits);
}

}  // namespace qor
