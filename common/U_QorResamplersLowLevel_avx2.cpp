// AVX2 forms of the resampler's row routines; every one gives the scalar
// form's bytes (see U_QorResamplersLowLevel.h for the arithmetic).

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "U_QorResamplersLowLevel_p.h"

namespace qor {

namespace {

// 32 samples per step, every tap of the row summed in registers before the
// step is stored; 16-bit lanes are exact because the absolute weights add
// up to at most 128 (checked first).
void VerticalSamplesAvx2(const std::uint8_t *Source, std::int16_t *Out, std::int32_t N,
                         const TWeightGroupHeader *Header) {
  if (N < 32 || AbsWeightSum(Header) > 128) {
    Sse2ResampleRows.VerticalSamples(Source, Out, N, Header);
    return;
  }
  const std::int32_t *Data = Header->Data();
  const int G = Header->GroupSize;
  const int Taps = Header->TapsUsed;
  std::int32_t p = 0;
  for (; p + 32 <= N; p += 32) {
    __m256i Lo = _mm256_set1_epi16(32), Hi = _mm256_set1_epi16(32);
    for (int k = 0; k < Taps; ++k) {
      const __m256i W = _mm256_set1_epi16(std::int16_t(Data[2 * k * G + G]));
      const std::uint8_t *Row = Source + Data[2 * k * G] + p;
      const __m256i A = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Row)));
      const __m256i B = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Row + 16)));
      Lo = _mm256_add_epi16(Lo, _mm256_mullo_epi16(A, W));
      Hi = _mm256_add_epi16(Hi, _mm256_mullo_epi16(B, W));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(Out + p), _mm256_srai_epi16(Lo, 6));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(Out + p + 16), _mm256_srai_epi16(Hi, 6));
  }
  if (p < N) Sse2ResampleRows.VerticalSamples(Source + p, Out + p, N - p, Header);
}

void CopyClampSamplesAvx2(const std::int16_t *In, std::uint8_t *Out, std::int32_t N, std::int32_t Max,
                          std::int32_t Min) {
  const __m256i VMax = _mm256_set1_epi16(std::int16_t(Max));
  const __m256i VMin = _mm256_set1_epi16(std::int16_t(Min));
  std::int32_t p = 0;
  for (; p + 32 <= N; p += 32) {
    __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(In + p));
    __m256i B = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(In + p + 16));
    A = _mm256_max_epi16(_mm256_min_epi16(A, VMax), VMin);
    B = _mm256_max_epi16(_mm256_min_epi16(B, VMax), VMin);
    // The pack works within 128-bit halves; the permute puts the quarters
    // back in order.
    const __m256i Bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(A, B), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(Out + p), Bytes);
  }
  if (p < N) Sse2ResampleRows.CopyClampSamples(In + p, Out + p, N - p, Max, Min);
}

// The two pixels of an output pair from their sums (one per 128-bit half,
// four channels in 32 bits): shifted by 6, clamped to Min .. Max, stored.
inline void StorePixelPair(__m256i Acc, __m256i VMax, __m256i VMin, std::uint8_t *Out) {
  __m256i V = _mm256_srai_epi32(Acc, 6);
  V = _mm256_packs_epi32(V, V);  // per half: four 16-bit samples twice
  V = _mm256_max_epi16(_mm256_min_epi16(V, VMax), VMin);
  V = _mm256_packus_epi16(V, V);  // per half: the pixel in the low 4 bytes
  const std::int32_t PA = _mm256_extract_epi32(V, 0);
  const std::int32_t PB = _mm256_extract_epi32(V, 4);
  __builtin_memcpy(Out, &PA, 4);
  __builtin_memcpy(Out + 4, &PB, 4);
}

// The two outputs of a group of two side by side, one per 128-bit half:
// each half sums w_k s_k + w_k+1 s_k+1 per channel in 32 bits as the SSE2
// form does. Other group sizes go to the SSE2 form.
void Horizontal32Avx2(const std::int16_t *In, std::uint8_t *Out, std::int32_t Count, std::int32_t Max,
                      std::int32_t Min, const std::uint8_t *Table) {
  const auto *Headers = reinterpret_cast<const TWeightGroupHeader *>(Table);
  if (Count <= 0) return;
  if (Headers->GroupSize != 2) {
    Sse2ResampleRows.Horizontal32(In, Out, Count, Max, Min, Table);
    return;
  }
  const __m256i VMax = _mm256_set1_epi16(std::int16_t(Max));
  const __m256i VMin = _mm256_set1_epi16(std::int16_t(Min));
  const __m256i PairLanes = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  std::int32_t X = 0;
  for (; X + 2 <= Count; X += 2) {
    const TWeightGroupHeader &Header = Headers[X / 2];
    const std::int32_t *Data = Header.Data();
    const int Taps = Header.TapsUsed;
    __m256i Acc = _mm256_set1_epi32(32);
    int k = 0;
    for (; k + 2 <= Taps; k += 2) {
      // Tap k: offsets Data[0..1], weights Data[2..3]; tap k+1 four later.
      const std::int32_t *T0 = Data + 4 * k, *T1 = T0 + 4;
      const __m128i A = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(In + T0[0])),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i *>(In + T1[0])));
      const __m128i B = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(In + T0[1])),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i *>(In + T1[1])));
      // [w0 w0' w1 w1'] as 32-bit, packed to 16 bits (the weights fit),
      // then the pair of output A fills the low half, that of B the high.
      const __m128i Weights = _mm_unpackhi_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(T0)),
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(T1)));
      const __m128i Pairs = _mm_packs_epi32(Weights, Weights);
      const __m256i W = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(Pairs), PairLanes);
      Acc = _mm256_add_epi32(Acc, _mm256_madd_epi16(_mm256_set_m128i(B, A), W));
    }
    if (k < Taps) {
      const std::int32_t *T0 = Data + 4 * k;
      const __m128i Zero = _mm_setzero_si128();
      const __m128i A = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(In + T0[0])), Zero);
      const __m128i B = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(In + T0[1])), Zero);
      const std::int32_t WA = std::int32_t(std::uint32_t(T0[2]) & 0xFFFF);
      const std::int32_t WB = std::int32_t(std::uint32_t(T0[3]) & 0xFFFF);
      const __m256i W = _mm256_set_epi32(WB, WB, WB, WB, WA, WA, WA, WA);
      Acc = _mm256_add_epi32(Acc, _mm256_madd_epi16(_mm256_set_m128i(B, A), W));
    }
    StorePixelPair(Acc, VMax, VMin, Out + 4 * X);
  }
  if (X < Count) HorizontalPixelScalar(In, Out + 4 * X, 4, X, Max, Min, Table);
}

// One step of the prepared form: two taps of an output pair, the four
// sample offsets and the four weights as 16-bit values [A k, A k+1, B k,
// B k+1]. A lone last tap pairs with itself at weight 0.
struct TPreparedStep {
  std::int32_t Offset[4];
  std::int16_t Weight[4];
  std::int32_t Unused[2];
};
static_assert(sizeof(TPreparedStep) == 32);

// Prepared: the group count, the steps of each group, then the steps
// from a 32-byte boundary.
struct TPreparedHead {
  std::int32_t Groups;
};

std::size_t PreparedHeadBytes(std::int32_t Groups) {
  return (sizeof(TPreparedHead) + std::size_t(Groups) * 4 + 31) & ~std::size_t(31);
}

}  // namespace

void PrepareHorizontal32Avx2(const std::uint8_t *Table, std::int32_t Count, std::vector<std::uint8_t> &Prepared) {
  Prepared.clear();
  const auto *Headers = reinterpret_cast<const TWeightGroupHeader *>(Table);
  if (Count < 2 || Headers->GroupSize != 2) return;
  const std::int32_t Groups = Count / 2;
  auto StepsOf = [&](std::int32_t G) { return (Headers[G].TapsUsed + 1) / 2; };
  std::size_t Total = 0;
  for (std::int32_t G = 0; G < Groups; ++G) Total += std::size_t(StepsOf(G));
  const std::size_t Head = PreparedHeadBytes(Groups);
  Prepared.assign(Head + Total * sizeof(TPreparedStep), 0);
  const TPreparedHead H{Groups};
  std::memcpy(Prepared.data(), &H, sizeof H);
  for (std::int32_t G = 0; G < Groups; ++G) {
    const std::int32_t Steps = StepsOf(G);
    std::memcpy(Prepared.data() + sizeof H + std::size_t(G) * 4, &Steps, 4);
  }
  std::uint8_t *At = Prepared.data() + Head;
  auto Weight16 = [](std::int32_t W) { return std::int16_t(std::clamp(W, -32768, 32767)); };
  for (std::int32_t G = 0; G < Groups; ++G) {
    const std::int32_t *Data = Headers[G].Data();
    const int Taps = Headers[G].TapsUsed;
    for (int k = 0; k < Taps; k += 2, At += sizeof(TPreparedStep)) {
      const std::int32_t *T0 = Data + 4 * k;
      const bool Pair = k + 1 < Taps;
      const std::int32_t *T1 = Pair ? T0 + 4 : T0;
      TPreparedStep Step{};
      Step.Offset[0] = T0[0];
      Step.Offset[1] = T1[0];
      Step.Offset[2] = T0[1];
      Step.Offset[3] = T1[1];
      Step.Weight[0] = Weight16(T0[2]);
      Step.Weight[1] = Pair ? Weight16(T1[2]) : 0;
      Step.Weight[2] = Weight16(T0[3]);
      Step.Weight[3] = Pair ? Weight16(T1[3]) : 0;
      std::memcpy(At, &Step, sizeof Step);
    }
  }
}

// The arithmetic of Horizontal32Avx2, step for step: the sums of the pairs
// of taps in 32 bits from 32, shifted by 6, clamped, packed.
void Horizontal32PreparedAvx2(const std::int16_t *In, std::uint8_t *Out, std::int32_t Count, std::int32_t Max,
                              std::int32_t Min, const std::uint8_t *Prepared, const std::uint8_t *Table) {
  if (Count <= 0) return;
  TPreparedHead H;
  std::memcpy(&H, Prepared, sizeof H);
  const auto *Steps = reinterpret_cast<const std::int32_t *>(Prepared + sizeof H);
  const std::size_t Head = PreparedHeadBytes(H.Groups);
  const auto *Step = reinterpret_cast<const TPreparedStep *>(Prepared + Head);
  const __m256i VMax = _mm256_set1_epi16(std::int16_t(Max));
  const __m256i VMin = _mm256_set1_epi16(std::int16_t(Min));
  const __m256i PairLanes = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const std::int32_t Groups = std::min(H.Groups, Count / 2);
  std::int32_t X = 0;
  for (std::int32_t G = 0; G < Groups; ++G, X += 2) {
    __m256i Acc = _mm256_set1_epi32(32);
    for (const TPreparedStep *End = Step + Steps[G]; Step < End; ++Step) {
      const __m128i A = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(In + Step->Offset[0])),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i *>(In + Step->Offset[1])));
      const __m128i B = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(In + Step->Offset[2])),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i *>(In + Step->Offset[3])));
      const __m256i W = _mm256_permutevar8x32_epi32(
          _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(Step->Weight))), PairLanes);
      Acc = _mm256_add_epi32(Acc, _mm256_madd_epi16(_mm256_set_m128i(B, A), W));
    }
    StorePixelPair(Acc, VMax, VMin, Out + 4 * X);
  }
  for (; X < Count; ++X) HorizontalPixelScalar(In, Out + 4 * X, 4, X, Max, Min, Table);
}

const TResampleRowForms Avx2ResampleRows = {VerticalSamplesAvx2, CopyClampSamplesAvx2, HorizontalPlanarScalar,
                                            Horizontal24Scalar, Horizontal32Avx2};

}  // namespace qor
