// SSE2 forms of the resampler's row routines; every one gives the scalar
// form's bytes (see U_QorResamplersLowLevel.h for the arithmetic).

#include <emmintrin.h>

#include "U_QorResamplersLowLevel_p.h"

namespace qor {

namespace {

// 16 samples per step, summed in 16-bit lanes: exact because the caller
// checked that the absolute weights add up to at most 128.
void VerticalSamplesSse2(const std::uint8_t *Source, std::int16_t *Out, std::int32_t N,
                         const TWeightGroupHeader *Header) {
  if (N < 16 || AbsWeightSum(Header) > 128) {
    VerticalSamplesScalar(Source, Out, N, Header);
    return;
  }
  const std::int32_t *Data = Header->Data();
  const int G = Header->GroupSize;
  const int Taps = Header->TapsUsed;
  const __m128i Zero = _mm_setzero_si128();
  const __m128i Half = _mm_set1_epi16(32);
  std::int32_t p = 0;
  for (; p + 16 <= N; p += 16) {
    __m128i Lo = Half, Hi = Half;
    for (int k = 0; k < Taps; ++k) {
      const __m128i W = _mm_set1_epi16(std::int16_t(Data[2 * k * G + G]));
      const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Source + Data[2 * k * G] + p));
      Lo = _mm_add_epi16(Lo, _mm_mullo_epi16(_mm_unpacklo_epi8(V, Zero), W));
      Hi = _mm_add_epi16(Hi, _mm_mullo_epi16(_mm_unpackhi_epi8(V, Zero), W));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + p), _mm_srai_epi16(Lo, 6));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + p + 8), _mm_srai_epi16(Hi, 6));
  }
  if (p < N) VerticalSamplesScalar(Source + p, Out + p, N - p, Header);
}

void CopyClampSamplesSse2(const std::int16_t *In, std::uint8_t *Out, std::int32_t N, std::int32_t Max,
                          std::int32_t Min) {
  const __m128i VMax = _mm_set1_epi16(std::int16_t(Max));
  const __m128i VMin = _mm_set1_epi16(std::int16_t(Min));
  std::int32_t p = 0;
  for (; p + 8 <= N; p += 8) {
    __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i *>(In + p));
    V = _mm_max_epi16(_mm_min_epi16(V, VMax), VMin);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(Out + p), _mm_packus_epi16(V, V));
  }
  if (p < N) CopyClampSamplesScalar(In + p, Out + p, N - p, Max, Min);
}

// One output pixel of four samples: taps in pairs, the two samples of a
// channel interleaved so one multiply-add gives w_k s_k + w_k+1 s_k+1 per
// channel in 32 bits. Weights lie within -256 .. 256 (the table builder
// keeps them there), so each product pair is exact and the 32-bit sum wraps
// exactly as the scalar one does.
void Horizontal32Sse2(const std::int16_t *In, std::uint8_t *Out, std::int32_t Count, std::int32_t Max,
                      std::int32_t Min, const std::uint8_t *Table) {
  const auto *Headers = reinterpret_cast<const TWeightGroupHeader *>(Table);
  const __m128i VMax = _mm_set1_epi16(std::int16_t(Max));
  const __m128i VMin = _mm_set1_epi16(std::int16_t(Min));
  const __m128i Zero = _mm_setzero_si128();
  for (std::int32_t X = 0; X < Count; ++X) {
    const int G = Headers->GroupSize;
    const TWeightGroupHeader &Header = Headers[X / G];
    const std::int32_t *Data = Header.Data() + X % G;
    const int Taps = Header.TapsUsed;
    const int Step = 2 * G;
    __m128i Acc = _mm_set1_epi32(32);
    int k = 0;
    for (; k + 2 <= Taps; k += 2) {
      const std::int32_t *T0 = Data + k * Step, *T1 = T0 + Step;
      const __m128i P0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(In + T0[0]));
      const __m128i P1 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(In + T1[0]));
      const __m128i W = _mm_set1_epi32(std::int32_t((std::uint32_t(T0[G]) & 0xFFFF) | (std::uint32_t(T1[G]) << 16)));
      Acc = _mm_add_epi32(Acc, _mm_madd_epi16(_mm_unpacklo_epi16(P0, P1), W));
    }
    if (k < Taps) {
      const std::int32_t *T0 = Data + k * Step;
      const __m128i P0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(In + T0[0]));
      const __m128i W = _mm_set1_epi32(std::int32_t(std::uint32_t(T0[G]) & 0xFFFF));
      Acc = _mm_add_epi32(Acc, _mm_madd_epi16(_mm_unpacklo_epi16(P0, Zero), W));
    }
    __m128i V = _mm_srai_epi32(Acc, 6);
    V = _mm_packs_epi32(V, V);
    V = _mm_max_epi16(_mm_min_epi16(V, VMax), VMin);
    const std::int32_t Pixel = _mm_cvtsi128_si32(_mm_packus_epi16(V, V));
    __builtin_memcpy(Out + 4 * X, &Pixel, 4);
  }
}

}  // namespace

const TResampleRowForms Sse2ResampleRows = {VerticalSamplesSse2, CopyClampSamplesSse2, HorizontalPlanarScalar,
                                            Horizontal24Scalar, Horizontal32Sse2};

}  // namespace qor
