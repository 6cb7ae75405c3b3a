#pragma once
// The forms of the resampler's row routines, one table per instruction
// set. Private to common/ and its tests.

#include <cstdint>

#include "U_QorResamplersLowLevel.h"

namespace qor {

struct TResampleRowForms {
  // The vertical routine over N samples (pixels times samples per pixel):
  // every layout is a run of bytes to the vertical pass.
  void (*VerticalSamples)(const std::uint8_t *Source, std::int16_t *Out, std::int32_t N,
                          const TWeightGroupHeader *Header);
  // Copy-and-clamp over N samples.
  void (*CopyClampSamples)(const std::int16_t *In, std::uint8_t *Out, std::int32_t N,
                           std::int32_t Max, std::int32_t Min);
  THorizontalRowProc HorizontalPlanar;
  THorizontalRowProc Horizontal24;
  THorizontalRowProc Horizontal32;
};

extern const TResampleRowForms ScalarResampleRows;
extern const TResampleRowForms Sse2ResampleRows;
extern const TResampleRowForms Avx2ResampleRows;

// The sum of the absolute weights of a vertical row (its TapsUsed taps):
// at most 128 means every 16-bit partial sum of 8-bit samples is exact.
inline std::int64_t AbsWeightSum(const TWeightGroupHeader *Header) {
  const std::int32_t *Data = Header->Data();
  const int G = Header->GroupSize;
  std::int64_t Sum = 0;
  for (int k = 0; k < Header->TapsUsed; ++k) {
    const std::int32_t W = Data[2 * k * G + G];
    Sum += W < 0 ? -std::int64_t(W) : W;
  }
  return Sum;
}

// The scalar forms, which the SIMD forms call for their tails and for rows
// whose weights do not fit their lanes.
void VerticalSamplesScalar(const std::uint8_t *Source, std::int16_t *Out, std::int32_t N,
                           const TWeightGroupHeader *Header);
void CopyClampSamplesScalar(const std::int16_t *In, std::uint8_t *Out, std::int32_t N,
                            std::int32_t Max, std::int32_t Min);
// The horizontal routines of one and three samples per pixel; the SIMD
// tables use these too (the hot layout is the 32-bit one).
void HorizontalPlanarScalar(const std::int16_t *In, std::uint8_t *Out, std::int32_t Count, std::int32_t Max,
                            std::int32_t Min, const std::uint8_t *Table);
void Horizontal24Scalar(const std::int16_t *In, std::uint8_t *Out, std::int32_t Count, std::int32_t Max,
                        std::int32_t Min, const std::uint8_t *Table);
// One output pixel of Spp samples of a horizontal table (X its index).
void HorizontalPixelScalar(const std::int16_t *In, std::uint8_t *Out, int Spp, std::int32_t X,
                           std::int32_t Max, std::int32_t Min, const std::uint8_t *Table);

}  // namespace qor
