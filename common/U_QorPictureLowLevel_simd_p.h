// The SIMD forms of the row routines, written once with the compiler's
// vector types and compiled twice: by U_QorPictureLowLevel_sse2.cpp with
// 16-byte vectors and by U_QorPictureLowLevel_avx2.cpp with 32-byte ones.
// Included inside an unnamed namespace of each of those files, so the two
// instantiations never meet at link time. Private to common/.
//
// Every product is taken in 16-bit lanes: a s + 128 <= 255 * 255 + 128 and
// a s + (256 - a) d + 128 <= 65408 stay below 65536, so the unsigned lanes
// hold the exact sums that the plain forms compute, and the results are the
// plain forms' bytes. Tails shorter than one vector go to the plain form.
//
// Needs: VectorBytes, and the plain forms in qor::lowlevel::ScalarForms.

constexpr int Lanes = VectorBytes / 2;  // bytes per step, one 16-bit lane each
using TBytes = std::uint8_t __attribute__((vector_size(Lanes)));
using TWords = std::uint16_t __attribute__((vector_size(VectorBytes)));
using TWordMask = std::int16_t __attribute__((vector_size(VectorBytes)));

inline TWords Load(const std::uint8_t *P) {
  TBytes V;
  __builtin_memcpy(&V, P, sizeof V);
  return __builtin_convertvector(V, TWords);
}
inline void Store(std::uint8_t *P, TWords V) {
  const TBytes B = __builtin_convertvector(V, TBytes);
  __builtin_memcpy(P, &B, sizeof B);
}
inline TWords Broadcast(unsigned V) { return TWords{} + std::uint16_t(V); }
inline TWords Select(TWordMask Mask, TWords IfTrue, TWords IfFalse) {
  const TWords M = TWords(Mask);
  return (IfTrue & M) | (IfFalse & ~M);
}
inline TWords TwoTermV(TWords S, TWords D, TWords A) {
  return ((A * S + 128) >> 8) + (((255 - A) * D + 128) >> 8);
}
inline TWords DifferenceV(TWords S, TWords D, TWords A) { return (A * S + (256 - A) * D + 128) >> 8; }

// Each pixel's alpha (lane 3 of its four) in all four of its lanes.
inline TWords SpreadAlpha(TWords V) {
  TWords R;
  for (int I = 0; I < Lanes; ++I) R[I] = V[(I & ~3) | 3];
  return R;
}

void PixelAlpha32V(const std::uint8_t *S, std::uint8_t *D, int Count) {
  int I = 0;
  for (; I + Lanes / 4 <= Count; I += Lanes / 4) {
    const TWords Sv = Load(S + 4 * I), Dv = Load(D + 4 * I);
    const TWords A = SpreadAlpha(Sv);
    const TWords Blend = TwoTermV(Sv, Dv, A);
    Store(D + 4 * I, Select(A == 0, Dv, Select(A == 255, Sv, Blend)));
  }
  lowlevel::ScalarForms.PixelAlpha32(S + 4 * I, D + 4 * I, Count - I);
}

void ConstBlendV(const std::uint8_t *S, std::uint8_t *D, int Bytes, std::uint8_t M) {
  int I = 0;
  const TWords A = Broadcast(M);
  for (; I + Lanes <= Bytes; I += Lanes) Store(D + I, TwoTermV(Load(S + I), Load(D + I), A));
  for (; I < Bytes; ++I) D[I] = lowlevel::TwoTerm(S[I], D[I], M);
}

void ConstAlpha32V(const std::uint8_t *S, std::uint8_t *D, int Count, std::uint8_t M) {
  if (M == 255) return lowlevel::ScalarForms.ConstAlpha32(S, D, Count, M);
  if (Count > 0) ConstBlendV(S, D, Count * 4, M);
}

void PixelAlphaM32V(const std::uint8_t *S, std::uint8_t *D, int Count, std::uint8_t M) {
  int I = 0;
  for (; I + Lanes / 4 <= Count; I += Lanes / 4) {
    const TWords Sv = Load(S + 4 * I), Dv = Load(D + 4 * I);
    const TWords A = SpreadAlpha(Sv);
    // M (a + 1) <= 255 * 256 fits a 16-bit lane.
    const TWords C = (Broadcast(M) * (A + 1)) >> 8;
    const TWords Blend = TwoTermV(Sv, Dv, C);
    Store(D + 4 * I, Select(A == 0, Dv, Select(C == 255, Sv, Blend)));
  }
  lowlevel::ScalarForms.PixelAlphaM32(S + 4 * I, D + 4 * I, Count - I, M);
}

void ConstAlphaBytesV(const std::uint8_t *S, std::uint8_t *D, int Count, std::uint8_t M) {
  if (M == 0 || M == 255) return lowlevel::ScalarForms.ConstAlphaBytes(S, D, Count, M);
  if (Count > 0) ConstBlendV(S, D, Count, M);
}

void AlphaRowBytesV(const std::uint8_t *S, std::uint8_t *D, int Count, const std::uint8_t *Alpha) {
  int I = 0;
  // The difference form keeps d at a = 0 by itself; 255 is selected.
  for (; I + Lanes <= Count; I += Lanes) {
    const TWords Sv = Load(S + I), Dv = Load(D + I), A = Load(Alpha + I);
    Store(D + I, Select(A == 255, Sv, DifferenceV(Sv, Dv, A)));
  }
  lowlevel::ScalarForms.AlphaRowBytes(S + I, D + I, Count - I, Alpha + I);
}

void AlphaRowMBytesV(const std::uint8_t *S, std::uint8_t *D, int Count, std::uint8_t M, const std::uint8_t *Alpha) {
  int I = 0;
  // c = M (a + 1) <= 65280 fits; its weight c div 256 is 0 (keeps d) for
  // c < 256 and for a = 0 with any byte M; c >= 65280 is selected.
  for (; I + Lanes <= Count; I += Lanes) {
    const TWords Sv = Load(S + I), Dv = Load(D + I), A = Load(Alpha + I);
    const TWords C = Broadcast(M) * (A + 1);
    Store(D + I, Select(C >= 65280, Sv, DifferenceV(Sv, Dv, C >> 8)));
  }
  lowlevel::ScalarForms.AlphaRowMBytes(S + I, D + I, Count - I, M, Alpha + I);
}

// Pairs of neighbours: lanes 2i and 2i + 1 of W summed into lane i of the
// low half.
inline TWords PairSums(TWords W) {
  TWords R{};
  for (int I = 0; I < Lanes / 2; ++I) R[I] = W[2 * I] + W[2 * I + 1];
  return R;
}

void SubsampleV(const std::uint8_t *Alpha, std::uint8_t *Out, int Count, int VShift, int HShift, int Stride) {
  int I = 0;
  if (HShift == 0 && VShift == 1) {
    for (; I + Lanes <= Count; I += Lanes)
      Store(Out + I, (Load(Alpha + I) + Load(Alpha + I + Stride)) >> 1);
  } else if (HShift == 1 && VShift <= 1) {
    // Lanes / 2 outputs a step from Lanes inputs of each row.
    for (; I + Lanes / 2 <= Count; I += Lanes / 2) {
      TWords Sum = Load(Alpha + 2 * I);
      if (VShift) Sum += Load(Alpha + 2 * I + Stride);
      const TWords R = PairSums(Sum) >> (1 + VShift);
      for (int K = 0; K < Lanes / 2; ++K) Out[I + K] = std::uint8_t(R[K]);
    }
  }
  lowlevel::ScalarForms.Subsample(Alpha + (I << HShift), Out + I, Count - I, VShift, HShift, Stride);
}

constexpr lowlevel::TRowForms Forms = {PixelAlpha32V,  ConstAlpha32V,   PixelAlphaM32V, ConstAlphaBytesV,
                                   AlphaRowBytesV, AlphaRowMBytesV, SubsampleV};
