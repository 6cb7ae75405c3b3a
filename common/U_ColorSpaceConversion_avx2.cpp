// AVX2 rows of the two fixed conversions. Each lane computes exactly the
// integer forms of U_ColorSpaceConversion_p.h, which equal the tables.

#include "U_ColorSpaceConversion_p.h"

#include <immintrin.h>

namespace qor::colorconv {

namespace {

// One term's constants in registers: the (A, B) pair and the clamps. They
// are loaded once before a row: the rows' byte stores may alias anything,
// so constants read through a reference inside the loop would be read
// again at every step.
struct TTermRegs {
  __m256i Pair, Lo, Hi;
  explicit TTermRegs(const TFixedTerm &T)
      : Pair(_mm256_set1_epi32(T.Pair)), Lo(_mm256_set1_epi32(T.Lo)), Hi(_mm256_set1_epi32(T.Hi)) {}
};

inline __m256i Fixed(__m256i Pairs, const TTermRegs &T) {
  return _mm256_srai_epi32(_mm256_madd_epi16(Pairs, T.Pair), 14);
}
inline __m256i Term(__m256i Pairs, const TTermRegs &T) {
  return _mm256_min_epi32(_mm256_max_epi32(Fixed(Pairs, T), T.Lo), T.Hi);
}

// (v, 1) pairs from 32-bit lanes holding v in their low 16 bits.
inline __m256i WithOne(__m256i V) {
  return _mm256_or_si256(_mm256_and_si256(V, _mm256_set1_epi32(0xFFFF)), _mm256_set1_epi32(0x10000));
}

// Byte Index of each 32-bit pixel into the low byte of its lane.
inline __m256i ByteShuffle(int Index) {
  alignas(32) std::int8_t Mask[32];
  for (int I = 0; I < 32; ++I) Mask[I] = (I % 4 == 0) ? std::int8_t((I % 16) + Index) : std::int8_t(0x80);
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(Mask));
}

// The low bytes of 16 lanes (two vectors) to 16 bytes in order.
inline void StoreLowBytes(std::uint8_t *P, __m256i A, __m256i B) {
  const __m256i Mask = _mm256_set1_epi32(255);
  __m256i W = _mm256_packus_epi32(_mm256_and_si256(A, Mask), _mm256_and_si256(B, Mask));
  W = _mm256_permute4x64_epi64(W, 0xD8);
  const __m128i Bytes = _mm_packus_epi16(_mm256_castsi256_si128(W), _mm256_extracti128_si256(W, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(P), Bytes);
}

}  // namespace

int RgbToYuvRowAvx2(const std::uint8_t *Source, std::uint8_t *Y, std::uint8_t *U, std::uint8_t *V, int Count,
                    const TRgbToYuvFixed &F) {
  const __m256i One = _mm256_set1_epi32(0x10000);
  const __m256i ShR = ByteShuffle(F.RIndex), ShG = ByteShuffle(F.GIndex), ShB = ByteShuffle(F.BIndex);
  // A coefficient keeps its sign over 0 .. 255, so each term needs at most
  // its upper clamp (0 for the negative ones); the lower one is never hit.
  const TTermRegs T[9] = {TTermRegs(F.Terms[0]), TTermRegs(F.Terms[1]), TTermRegs(F.Terms[2]),
                          TTermRegs(F.Terms[3]), TTermRegs(F.Terms[4]), TTermRegs(F.Terms[5]),
                          TTermRegs(F.Terms[6]), TTermRegs(F.Terms[7]), TTermRegs(F.Terms[8])};
  const __m256i Offset[3] = {_mm256_set1_epi32(F.Offset[0]), _mm256_set1_epi32(F.Offset[1]),
                             _mm256_set1_epi32(F.Offset[2])};
  auto Upper = [](__m256i Pairs, const TTermRegs &R) { return _mm256_min_epi32(Fixed(Pairs, R), R.Hi); };
  int X = 0;
  for (; X + 16 <= Count; X += 16) {
    __m256i Out[3][2];
    for (int H = 0; H < 2; ++H) {
      const __m256i P = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Source + 4 * (X + 8 * H)));
      const __m256i R = _mm256_or_si256(_mm256_shuffle_epi8(P, ShR), One);
      const __m256i G = _mm256_or_si256(_mm256_shuffle_epi8(P, ShG), One);
      const __m256i B = _mm256_or_si256(_mm256_shuffle_epi8(P, ShB), One);
      for (int C = 0; C < 3; ++C) {
        const __m256i Sum = _mm256_add_epi32(_mm256_add_epi32(Upper(R, T[3 * C]), Upper(G, T[3 * C + 1])),
                                             _mm256_add_epi32(Upper(B, T[3 * C + 2]), Offset[C]));
        Out[C][H] = Sum;
      }
    }
    StoreLowBytes(Y + X, Out[0][0], Out[0][1]);
    StoreLowBytes(U + X, Out[1][0], Out[1][1]);
    StoreLowBytes(V + X, Out[2][0], Out[2][1]);
  }
  return X;
}

int YuvToRgbRowAvx2(const std::uint8_t *Y, const std::uint8_t *U, const std::uint8_t *V, std::uint32_t *Dest,
                    int Count, const TYuvToRgbFixed &F) {
  const __m256i Bias = _mm256_set1_epi32(128), Sixteen = _mm256_set1_epi32(16);
  const __m256i Alpha = _mm256_set1_epi32(int(0xFF000000u));
  const TTermRegs RV[2] = {TTermRegs(F.RV[0]), TTermRegs(F.RV[1])};
  const TTermRegs GU[2] = {TTermRegs(F.GU[0]), TTermRegs(F.GU[1])};
  const TTermRegs GV[2] = {TTermRegs(F.GV[0]), TTermRegs(F.GV[1])};
  const TTermRegs BU[2] = {TTermRegs(F.BU[0]), TTermRegs(F.BU[1])};
  const TTermRegs Comp(F.Comp);
  auto Load8 = [](const std::uint8_t *P) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(P)));
  };
  // A chroma offset: its positive part max(t, 0) plus its negative part
  // min(t, 0).
  auto Offset = [](__m256i Pairs, const TTermRegs *T) {
    return _mm256_add_epi32(_mm256_max_epi32(Fixed(Pairs, T[0]), T[0].Lo),
                            _mm256_min_epi32(Fixed(Pairs, T[1]), T[1].Hi));
  };
  int X = 0;
  for (; X + 8 <= Count; X += 8) {
    const __m256i L = _mm256_sub_epi32(Load8(Y + X), Sixteen);
    const __m256i Du = WithOne(_mm256_sub_epi32(Load8(U + X), Bias));
    const __m256i Dv = WithOne(_mm256_sub_epi32(Load8(V + X), Bias));
    const __m256i R = Term(WithOne(_mm256_add_epi32(L, Offset(Dv, RV))), Comp);
    const __m256i G = Term(WithOne(_mm256_add_epi32(L, _mm256_add_epi32(Offset(Du, GU), Offset(Dv, GV)))), Comp);
    const __m256i B = Term(WithOne(_mm256_add_epi32(L, Offset(Du, BU))), Comp);
    const __m256i Pixel = _mm256_or_si256(_mm256_or_si256(Alpha, _mm256_slli_epi32(R, 16)),
                                          _mm256_or_si256(_mm256_slli_epi32(G, 8), B));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(Dest + X), Pixel);
  }
  return X;
}

}  // namespace qor::colorconv
