#pragma once
// Row routines of the carving engine, one table per instruction-set level.
// Private to carving/.

#include <cstdint>

namespace qor {

// Local energy operators on the luma rows above, at and below a cell:
// Dh = 3 (a[x-1] - a[x+1]) + 10 (b[x-1] - b[x+1]) + 3 (c[x-1] - c[x+1])
// (left minus right) and Dv = 3 (a[x-1] - c[x-1]) + 10 (a[x] - c[x]) +
// 3 (a[x+1] - c[x+1]) (upper minus lower).
enum class TEnergyOperator {
  AbsDh,    // |Dh|
  AbsDv,    // |Dv|
  L2Trunc,  // sqrt(Dh^2 + Dv^2) truncated
  L2Round,  // sqrt(Dh^2 + Dv^2) rounded to the nearest integer
};

// Adds two costs with 32-bit wrap-around, the arithmetic of the cumulative
// cost grid (reached only by pictures of about 186000 rows or more).
inline std::int32_t AddCost(std::int32_t A, std::int32_t B) {
  return std::int32_t(std::uint32_t(A) + std::uint32_t(B));
}

// One cell of the cumulative cost: Energy[x] plus the smallest of Prev[x-1],
// Prev[x], Prev[x+1] that lie inside 0 .. Width-1. The plain form, and the
// edges of every other form.
inline std::int32_t CostAt(const std::int32_t *Prev, const std::int16_t *Energy, int X, int Width) {
  std::int32_t M = Prev[X];
  if (X > 0 && Prev[X - 1] < M) M = Prev[X - 1];
  if (X < Width - 1 && Prev[X + 1] < M) M = Prev[X + 1];
  return AddCost(Energy[X], M);
}

struct TCarvingKernels {
  // Out[x] = Energy[x] + the smallest of Prev[x-1], Prev[x], Prev[x+1]
  // (neighbours inside 0 .. Width-1), for every x of the row.
  void (*CostRow)(const std::int32_t *Prev, const std::int16_t *Energy, std::int32_t *Out, int Width);
  // The same for x in Lo .. Hi only, comparing each new value with the one
  // Out holds: ChangedLo / ChangedHi receive the first and last x whose
  // value changed (ChangedLo > ChangedHi when none did).
  void (*CostRange)(const std::int32_t *Prev, const std::int16_t *Energy, std::int32_t *Out, int Width,
                    int Lo, int Hi, int *ChangedLo, int *ChangedHi);
  // Out[x] = Op at x for x = 1 .. Width-2; lowers *Min / raises *Max to the
  // values written.
  void (*EnergyRow)(const std::uint8_t *Above, const std::uint8_t *Row, const std::uint8_t *Below,
                    std::int16_t *Out, int Width, TEnergyOperator Op, int *Min, int *Max);
  // Presence bits of a row (bit i of word i / 64 = cell i present) with the
  // count of set bits in each group of eight words: clears the Pos-th set
  // bit (0-based), lowers its group's count and answers the bit's index.
  // Pos must be below the number of set bits.
  int (*TakeCell)(std::uint64_t *Bits, std::int32_t *GroupCount, int Pos);
};

// The table in use: the plain forms until InitCarvingKernels (in
// U_CarvingKernels.h) upgrades it to the best level.
extern TCarvingKernels ActiveCarvingKernels;

extern const TCarvingKernels ScalarCarvingKernels;
extern const TCarvingKernels Avx2CarvingKernels;
// False when the compiler took no AVX2 flags for U_CarvingKernels_avx2.cpp.
extern const bool Avx2CarvingKernelsBuilt;

// One energy value, the reference for every form.
int EnergyAt(const std::uint8_t *Above, const std::uint8_t *Row, const std::uint8_t *Below, int X,
             TEnergyOperator Op);

// floor(sqrt(N)) and sqrt(N) rounded to the nearest integer, for N >= 0.
// No exact half occurs: (r + 0.5)^2 = r^2 + r + 0.25 is never an integer.
int SqrtTrunc(std::int32_t N);
int SqrtRound(std::int32_t N);

}  // namespace qor
