// AVX2 forms of the carving row routines. Each gives exactly the values of
// the plain forms in U_CarvingKernels.cpp: the cost recurrence is a minimum
// and a wrapping add in 32-bit lanes, and the energies are exact integers
// (the square root is corrected to the exact integer root).

#include "U_CarvingKernels_p.h"

#include <immintrin.h>

#include <cstdlib>

namespace qor {

#if defined(__AVX2__) && defined(__BMI2__)

namespace {

inline __m256i CostVector(const std::int32_t *Prev, const std::int16_t *Energy, int X) {
  const __m256i L = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Prev + X - 1));
  const __m256i M = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Prev + X));
  const __m256i R = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Prev + X + 1));
  const __m256i E = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Energy + X)));
  return _mm256_add_epi32(E, _mm256_min_epi32(_mm256_min_epi32(L, M), R));
}

void CostRowAvx2(const std::int32_t *Prev, const std::int16_t *Energy, std::int32_t *Out, int Width) {
  if (Width < 10) {
    for (int X = 0; X < Width; ++X) Out[X] = CostAt(Prev, Energy, X, Width);
    return;
  }
  Out[0] = CostAt(Prev, Energy, 0, Width);
  int X = 1;
  for (; X + 8 <= Width - 1; X += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(Out + X), CostVector(Prev, Energy, X));
  for (; X < Width; ++X) Out[X] = CostAt(Prev, Energy, X, Width);
}

void CostRangeAvx2(const std::int32_t *Prev, const std::int16_t *Energy, std::int32_t *Out, int Width, int Lo,
                   int Hi, int *ChangedLo, int *ChangedHi) {
  int First = Hi + 1, Last = Lo - 1;
  auto Scalar = [&](int X) {
    const std::int32_t V = CostAt(Prev, Energy, X, Width);
    if (V != Out[X]) {
      Out[X] = V;
      if (First > Hi) First = X;
      Last = X;
    }
  };
  auto Vector = [&](int X) {
    const __m256i New = CostVector(Prev, Energy, X);
    const __m256i Old = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Out + X));
    const unsigned Same = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(New, Old))));
    if (Same != 0xFFu) {
      const unsigned Diff = ~Same & 0xFFu;
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(Out + X), New);
      if (First > Hi) First = X + __builtin_ctz(Diff);
      Last = X + 31 - __builtin_clz(Diff);
    }
  };
  int X = Lo;
  if (X == 0 && X <= Hi) Scalar(X++);
  // Vectors cover interior cells only: X >= 1 and X + 7 <= Width - 2.
  const int VectorEnd = Hi < Width - 2 ? Hi : Width - 2;
  if (VectorEnd - X + 1 >= 8) {
    for (; X + 7 <= VectorEnd; X += 8) Vector(X);
    // The last few cells by one more vector ending at VectorEnd: the cells
    // it covers twice already hold their new values and compare equal.
    if (X <= VectorEnd) {
      Vector(VectorEnd - 7);
      X = VectorEnd + 1;
    }
  }
  for (; X <= Hi; ++X) Scalar(X);
  *ChangedLo = First;
  *ChangedHi = Last;
}

inline __m256i Load16(const std::uint8_t *P) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(P)));
}

// floor(sqrt(N)) for N in 32-bit lanes, 0 <= N < 2^25: the single-precision
// root is within one of the exact integer root, which one step each way
// then corrects.
inline __m256i SqrtTrunc8(__m256i N) {
  __m256i R = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(N)));
  R = _mm256_add_epi32(R, _mm256_cmpgt_epi32(_mm256_mullo_epi32(R, R), N));
  const __m256i T = _mm256_add_epi32(R, _mm256_set1_epi32(1));
  return _mm256_add_epi32(T, _mm256_cmpgt_epi32(_mm256_mullo_epi32(T, T), N));
}

inline __m256i L2Lanes(__m256i Dh, __m256i Dv, bool Round) {
  // Interleaving Dh and Dv lets one multiply-add form Dh^2 + Dv^2 per cell.
  const __m256i Lo = _mm256_unpacklo_epi16(Dh, Dv);
  const __m256i Hi = _mm256_unpackhi_epi16(Dh, Dv);
  const __m256i NLo = _mm256_madd_epi16(Lo, Lo);
  const __m256i NHi = _mm256_madd_epi16(Hi, Hi);
  __m256i RLo = SqrtTrunc8(NLo);
  __m256i RHi = SqrtTrunc8(NHi);
  if (Round) {
    RLo = _mm256_sub_epi32(RLo, _mm256_cmpgt_epi32(_mm256_sub_epi32(NLo, _mm256_mullo_epi32(RLo, RLo)), RLo));
    RHi = _mm256_sub_epi32(RHi, _mm256_cmpgt_epi32(_mm256_sub_epi32(NHi, _mm256_mullo_epi32(RHi, RHi)), RHi));
  }
  // unpacklo/hi work within 128-bit halves, and so does packs: the cells
  // come back in their order.
  return _mm256_packs_epi32(RLo, RHi);
}

void EnergyRowAvx2(const std::uint8_t *A, const std::uint8_t *B, const std::uint8_t *C, std::int16_t *Out,
                   int Width, TEnergyOperator Op, int *Min, int *Max) {
  int X = 1;
  __m256i VMin = _mm256_set1_epi16(32767), VMax = _mm256_set1_epi16(-32768);
  const __m256i Three = _mm256_set1_epi16(3), Ten = _mm256_set1_epi16(10);
  for (; X + 15 <= Width - 2; X += 16) {
    const __m256i A0 = Load16(A + X - 1), A1 = Load16(A + X), A2 = Load16(A + X + 1);
    const __m256i C0 = Load16(C + X - 1), C1 = Load16(C + X), C2 = Load16(C + X + 1);
    __m256i V;
    if (Op == TEnergyOperator::AbsDv) {
      const __m256i Dv = _mm256_add_epi16(
          _mm256_mullo_epi16(Three, _mm256_add_epi16(_mm256_sub_epi16(A0, C0), _mm256_sub_epi16(A2, C2))),
          _mm256_mullo_epi16(Ten, _mm256_sub_epi16(A1, C1)));
      V = _mm256_abs_epi16(Dv);
    } else {
      const __m256i B0 = Load16(B + X - 1), B2 = Load16(B + X + 1);
      const __m256i Dh = _mm256_add_epi16(
          _mm256_mullo_epi16(Three, _mm256_add_epi16(_mm256_sub_epi16(A0, A2), _mm256_sub_epi16(C0, C2))),
          _mm256_mullo_epi16(Ten, _mm256_sub_epi16(B0, B2)));
      if (Op == TEnergyOperator::AbsDh) {
        V = _mm256_abs_epi16(Dh);
      } else {
        const __m256i Dv = _mm256_add_epi16(
            _mm256_mullo_epi16(Three, _mm256_add_epi16(_mm256_sub_epi16(A0, C0), _mm256_sub_epi16(A2, C2))),
            _mm256_mullo_epi16(Ten, _mm256_sub_epi16(A1, C1)));
        V = L2Lanes(Dh, Dv, Op == TEnergyOperator::L2Round);
      }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(Out + X), V);
    VMin = _mm256_min_epi16(VMin, V);
    VMax = _mm256_max_epi16(VMax, V);
  }
  alignas(32) std::int16_t Lanes[32];
  _mm256_store_si256(reinterpret_cast<__m256i *>(Lanes), VMin);
  _mm256_store_si256(reinterpret_cast<__m256i *>(Lanes + 16), VMax);
  int Lo = *Min, Hi = *Max;
  if (X > 1)
    for (int I = 0; I < 16; ++I) {
      if (Lanes[I] < Lo) Lo = Lanes[I];
      if (Lanes[16 + I] > Hi) Hi = Lanes[16 + I];
    }
  for (; X < Width - 1; ++X) {
    const int V = EnergyAt(A, B, C, X, Op);
    Out[X] = std::int16_t(V);
    if (V < Lo) Lo = V;
    if (V > Hi) Hi = V;
  }
  *Min = Lo;
  *Max = Hi;
}

// With BMI2, the Pos-th set bit of a word is one parallel deposit away.
int TakeCellAvx2(std::uint64_t *Bits, std::int32_t *GroupCount, int Pos) {
  std::size_t G = 0;
  while (Pos >= GroupCount[G]) Pos -= GroupCount[G++];
  std::size_t W = G * 8;
  for (;;) {
    const int Count = int(_mm_popcnt_u64(Bits[W]));
    if (Pos < Count) break;
    Pos -= Count;
    ++W;
  }
  const int Bit = __builtin_ctzll(_pdep_u64(std::uint64_t(1) << Pos, Bits[W]));
  Bits[W] &= ~(std::uint64_t(1) << Bit);
  --GroupCount[G];
  return int(W * 64) + Bit;
}

}  // namespace

const TCarvingKernels Avx2CarvingKernels = {CostRowAvx2, CostRangeAvx2, EnergyRowAvx2, TakeCellAvx2};
const bool Avx2CarvingKernelsBuilt = true;

#else
// The compiler took no AVX2 flags: the plain forms stand in, and the level
// is never offered.
const TCarvingKernels Avx2CarvingKernels = ScalarCarvingKernels;
const bool Avx2CarvingKernelsBuilt = false;
#endif

}  // namespace qor
