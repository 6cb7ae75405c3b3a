/*
 * Holds the plain C++ forms of the carving row routines and picks at run time which table of
 * routines serves. EnergyAt and the exact integer square roots define every energy value, and the
 * scalar cost, energy and cell-taking routines make up ScalarCarvingKernels. ActiveCarvingKernels
 * starts as that table. SetCarvingIsa copies the chosen table into it and marks a level as chosen,
 * and InitCarvingKernels applies the best level once, only if no level was chosen before.
 */
#include "U_CarvingKernels.h"
#include "U_CarvingKernels_p.h"

#include <cmath>
#include <cstdlib>

namespace qor {

int SqrtTrunc(std::int32_t N) {
  // The double root can be one off, so both loops correct it to the exact floor, with 64-bit
  // products to avoid overflow; N = 15 gives 3.87, so R = 3, and since 16 > 15 it stays 3.
  int R = int(std::sqrt(double(N)));
  while (std::int64_t(R) * R > N) --R;
  while (std::int64_t(R + 1) * (R + 1) <= N) ++R;
  return R;
}

int SqrtRound(std::int32_t N) {
  const int R = SqrtTrunc(N);
  // sqrt(N) > R + 0.5 exactly when N > R^2 + R.
  return N - R * R > R ? R + 1 : R;
}

int EnergyAt(const std::uint8_t *A, const std::uint8_t *B, const std::uint8_t *C, int X, TEnergyOperator Op) {
  // X must lie in 1 .. Width-2; |Dh| and |Dv| stay within 16 * 255 = 4080, so N is below 2^25 and
  // the root fits in int16.
  const int Dh = 3 * (A[X - 1] - A[X + 1]) + 10 * (B[X - 1] - B[X + 1]) + 3 * (C[X - 1] - C[X + 1]);
  if (Op == TEnergyOperator::AbsDh) return std::abs(Dh);
  const int Dv = 3 * (A[X - 1] - C[X - 1]) + 10 * (A[X] - C[X]) + 3 * (A[X + 1] - C[X + 1]);
  if (Op == TEnergyOperator::AbsDv) return std::abs(Dv);
  const std::int32_t N = Dh * Dh + Dv * Dv;
  return Op == TEnergyOperator::L2Trunc ? SqrtTrunc(N) : SqrtRound(N);
}

namespace {

void CostRowScalar(const std::int32_t *Prev, const std::int16_t *Energy, std::int32_t *Out, int Width) {
  // With one or two cells every cell is an edge, so CostAt bounds each neighbour.
  if (Width <= 2) {
    for (int X = 0; X < Width; ++X) Out[X] = CostAt(Prev, Energy, X, Width);
    return;
  }
  Out[0] = CostAt(Prev, Energy, 0, Width);
  for (int X = 1; X < Width - 1; ++X) {
    std::int32_t M = Prev[X];
    if (Prev[X - 1] < M) M = Prev[X - 1];
    if (Prev[X + 1] < M) M = Prev[X + 1];
    Out[X] = AddCost(Energy[X], M);
  }
  Out[Width - 1] = CostAt(Prev, Energy, Width - 1, Width);
}

void CostRangeScalar(const std::int32_t *Prev, const std::int16_t *Energy, std::int32_t *Out, int Width, int Lo,
                     int Hi, int *ChangedLo, int *ChangedHi) {
  // Starting First past Hi and Last before Lo leaves ChangedLo > ChangedHi when nothing changes.
  int First = Hi + 1, Last = Lo - 1;
  for (int X = Lo; X <= Hi; ++X) {
    const std::int32_t V = CostAt(Prev, Energy, X, Width);
    if (V != Out[X]) {
      Out[X] = V;
      if (First > Hi) First = X;
      Last = X;
    }
  }
  *ChangedLo = First;
  *ChangedHi = Last;
}

void EnergyRowScalar(const std::uint8_t *A, const std::uint8_t *B, const std::uint8_t *C, std::int16_t *Out,
                     int Width, TEnergyOperator Op, int *Min, int *Max) {
  int Lo = *Min, Hi = *Max;
  // Columns 0 and Width-1 are left untouched, and Min / Max extend the caller's running values.
  for (int X = 1; X < Width - 1; ++X) {
    const int V = EnergyAt(A, B, C, X, Op);
    Out[X] = std::int16_t(V);
    if (V < Lo) Lo = V;
    if (V > Hi) Hi = V;
  }
  *Min = Lo;
  *Max = Hi;
}

int PopCount(std::uint64_t X) {
  // Sums the bits in pairs, then in nibbles, then in bytes; the multiply gathers the byte sums
  // into the top byte.
  X = X - ((X >> 1) & 0x5555555555555555ull);
  X = (X & 0x3333333333333333ull) + ((X >> 2) & 0x3333333333333333ull);
  X = (X + (X >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return int((X * 0x0101010101010101ull) >> 56);
}

int TakeCellScalar(std::uint64_t *Bits, std::int32_t *GroupCount, int Pos) {
  std::size_t G = 0;
  while (Pos >= GroupCount[G]) Pos -= GroupCount[G++];
  std::size_t W = G * 8;
  for (;;) {
    const int Count = PopCount(Bits[W]);
    if (Pos < Count) break;
    Pos -= Count;
    ++W;
  }
  std::uint64_t Rest = Bits[W];
  // Clearing the lowest set bit Pos times leaves the wanted bit lowest; Bits 0b10110 with Pos 1
  // becomes 0b10100, which gives cell 2.
  for (; Pos > 0; --Pos) Rest &= Rest - 1;
  const int Bit = __builtin_ctzll(Rest);
  Bits[W] &= ~(std::uint64_t(1) << Bit);
  --GroupCount[G];
  return int(W * 64) + Bit;
}

bool CpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  // The AVX2 level is offered only when its forms were built.
  if (!Avx2CarvingKernelsBuilt) return false;
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

TCarvingIsa ActiveIsa = TCarvingIsa::Scalar;
bool LevelChosen = false;

const TCarvingKernels &KernelsOf(TCarvingIsa Isa) {
  return Isa == TCarvingIsa::Avx2 ? Avx2CarvingKernels : ScalarCarvingKernels;
}

}  // namespace

constexpr TCarvingKernels ScalarCarvingKernels = {CostRowScalar, CostRangeScalar, EnergyRowScalar,
                                                   TakeCellScalar};

// The plain forms from the start (constant initialisation: no order of
// start-up matters), until InitCarvingKernels.
TCarvingKernels ActiveCarvingKernels = ScalarCarvingKernels;

void InitCarvingKernels() {
  // Once per process; a level chosen with SetCarvingIsa before stays.
  static const bool Done = [] {
    if (!LevelChosen) SetCarvingIsa(BestCarvingIsa());
    return true;
  }();
  (void)Done;
}

TCarvingIsa CarvingIsa() {
  InitCarvingKernels();
  return ActiveIsa;
}

TCarvingIsa BestCarvingIsa() { return CpuHasAvx2() ? TCarvingIsa::Avx2 : TCarvingIsa::Scalar; }

bool SetCarvingIsa(TCarvingIsa Isa) {
  // On refusal, nothing changes.
  if (Isa == TCarvingIsa::Avx2 && !CpuHasAvx2()) return false;
  ActiveIsa = Isa;
  LevelChosen = true;
  ActiveCarvingKernels = KernelsOf(Isa);
  return true;
}

const char *CarvingIsaName(TCarvingIsa Isa) { return Isa == TCarvingIsa::Avx2 ? "avx2" : "scalar"; }

}  // namespace qor
