/*
 * Holds the scalar forms of the resampler's row routines and fills the nine dispatch arrays from
 * the scalar, SSE2 and AVX2 form tables. The vertical and copy-and-clamp families wrap a form that
 * counts samples, passing Count times the samples per pixel. The horizontal families take the
 * matching member of each form table directly. InitResamplersLowLevel fills every array behind a
 * one-time guard, and a namespace-scope constant calls it while this unit initializes.
 */
#include "U_QorResamplersLowLevel.h"
#include "U_QorResamplersLowLevel_p.h"

#include <algorithm>
#include <limits>

namespace qor {

namespace {

inline std::int16_t Saturate16(std::int64_t V) {
  return std::int16_t(std::clamp<std::int64_t>(V, std::numeric_limits<std::int16_t>::min(),
                                               std::numeric_limits<std::int16_t>::max()));
}

// Max is applied before Min, so if Min exceeds Max the result is Min.
inline std::uint8_t ClampByte(std::int64_t V, std::int32_t Max, std::int32_t Min) {
  if (V > Max) V = Max;
  if (V < Min) V = Min;
  return std::uint8_t(V);
}

template <int Spp>
void HorizontalScalar(const std::int16_t *In, std::uint8_t *Out, std::int32_t Count, std::int32_t Max,
                      std::int32_t Min, const std::uint8_t *Table) {
  // Each output pixel is computed on its own from its table entry, and its samples are written Spp
  // bytes apart.
  for (std::int32_t X = 0; X < Count; ++X) HorizontalPixelScalar(In, Out + X * Spp, Spp, X, Max, Min, Table);
}

// Each family's routine over its own pixel count, built from a form that
// counts samples.
template <const TResampleRowForms *Forms, int Spp>
void VerticalFamily(const std::uint8_t *Source, std::int16_t *Out, std::int32_t Count,
                    const TWeightGroupHeader *Header) {
  // Count is in pixels, so 10 pixels of 3 samples reach the form as 30 samples.
  Forms->VerticalSamples(Source, Out, Count * Spp, Header);
}

template <const TResampleRowForms *Forms, int Spp>
void CopyClampFamily(const std::int16_t *In, std::uint8_t *Out, std::int32_t Count, std::int32_t Max,
                     std::int32_t Min) {
  Forms->CopyClampSamples(In, Out, Count * Spp, Max, Min);
}

// -256 .. 256 from the middle entry.
struct TClampTable {
  // Row v + 256 holds v, so row 0 is -256 and row 256 is 0.
  std::int16_t Entries[513][4];
  TClampTable() {
    for (int v = -256; v <= 256; ++v)
      for (int l = 0; l < 4; ++l) Entries[v + 256][l] = std::int16_t(v);
  }
};
const TClampTable TheClampTable;

}  // namespace

TDispatchArray<TVerticalRowProc> VerticalPlanarRows, Vertical24Rows, Vertical32Rows;
TDispatchArray<THorizontalRowProc> HorizontalPlanarRows, Horizontal24Rows, Horizontal32Rows;
TDispatchArray<TCopyClampRowProc> CopyClampPlanarRows, CopyClamp24Rows, CopyClamp32Rows;

namespace {

// One family from the three instruction sets' forms.
template <int Spp>
void FillVertical(TDispatchArray<TVerticalRowProc> &Array) {
  Array.FillForms(VerticalFamily<&ScalarResampleRows, Spp>, VerticalFamily<&Sse2ResampleRows, Spp>,
                  VerticalFamily<&Avx2ResampleRows, Spp>);
}

template <int Spp>
void FillCopyClamp(TDispatchArray<TCopyClampRowProc> &Array) {
  Array.FillForms(CopyClampFamily<&ScalarResampleRows, Spp>, CopyClampFamily<&Sse2ResampleRows, Spp>,
                  CopyClampFamily<&Avx2ResampleRows, Spp>);
}

void FillHorizontal(TDispatchArray<THorizontalRowProc> &Array, THorizontalRowProc TResampleRowForms::*Member) {
  // The member pointer picks the same routine from each of the three form tables.
  Array.FillForms(ScalarResampleRows.*Member, Sse2ResampleRows.*Member, Avx2ResampleRows.*Member);
}

}  // namespace

void InitResamplersLowLevel() {
  // The lambda in this static local runs only on the first call, so later calls fill nothing
  // again.
  static const bool Done = [] {
    FillVertical<1>(VerticalPlanarRows);
    FillVertical<3>(Vertical24Rows);
    FillVertical<4>(Vertical32Rows);
    FillHorizontal(HorizontalPlanarRows, &TResampleRowForms::HorizontalPlanar);
    FillHorizontal(Horizontal24Rows, &TResampleRowForms::Horizontal24);
    FillHorizontal(Horizontal32Rows, &TResampleRowForms::Horizontal32);
    FillCopyClamp<1>(CopyClampPlanarRows);
    FillCopyClamp<3>(CopyClamp24Rows);
    FillCopyClamp<4>(CopyClamp32Rows);
    return true;
  }();
  (void)Done;
}

namespace {
// The one-time guard in InitResamplersLowLevel makes this call harmless if another unit's
// initialization already called it.
const bool Started = (InitResamplersLowLevel(), true);
}  // namespace

// For example, level 5 gives planar groups of 4 and packed groups of 1, and any level above 6
// gives 8 and 2.
int PlanarGroupSize(int Level) { return Level <= 2 ? 1 : Level <= 6 ? 4 : 8; }
int PackedGroupSize(int Level) { return Level <= 6 ? 1 : 2; }

// The pointer is moved to the middle entry so negative indices work: ClampTable()[-3][0] is -3.
const std::int16_t (*ClampTable())[4] { return TheClampTable.Entries + 256; }

void VerticalSamplesScalar(const std::uint8_t *Source, std::int16_t *Out, std::int32_t N,
                           const TWeightGroupHeader *Header) {
  const std::int32_t *Data = Header->Data();
  const int G = Header->GroupSize;
  const int Taps = Header->TapsUsed;
  for (std::int32_t p = 0; p < N; ++p) {
    std::int64_t S = 32;
    // For tap k, the source offset is at Data[2kG] and its weight is G entries later. With one tap
    // of weight 64 on sample 200, this gives (32 + 12800) >> 6 = 200.
    for (int k = 0; k < Taps; ++k) S += std::int64_t(Data[2 * k * G + G]) * Source[Data[2 * k * G] + p];
    // The sum is kept in 64 bits and only then saturated to the 16-bit range.
    Out[p] = Saturate16(S >> 6);
  }
}

void CopyClampSamplesScalar(const std::int16_t *In, std::uint8_t *Out, std::int32_t N, std::int32_t Max,
                            std::int32_t Min) {
  for (std::int32_t p = 0; p < N; ++p) Out[p] = ClampByte(In[p], Max, Min);
}

void HorizontalPixelScalar(const std::int16_t *In, std::uint8_t *Out, int Spp, std::int32_t X, std::int32_t Max,
                           std::int32_t Min, const std::uint8_t *Table) {
  const auto *Headers = reinterpret_cast<const TWeightGroupHeader *>(Table);
  const int G = Headers->GroupSize;
  // Output X is column X % G of header X / G; with G = 4 and X = 6, that is header 1, column 2.
  const TWeightGroupHeader &Header = Headers[X / G];
  const std::int32_t *Data = Header.Data() + X % G;
  // Weights lie within -256 .. 256, so each product fits 32 bits; the sum
  // wraps at 32 bits exactly as the SIMD forms' sums do.
  for (int c = 0; c < Spp; ++c) {
    std::uint32_t S = 32;
    for (int k = 0; k < Header.TapsUsed; ++k)
      S += std::uint32_t(Data[2 * k * G + G] * std::int32_t(In[Data[2 * k * G] + c]));
    // Converting back to signed before the shift makes negative sums shift arithmetically, so they
    // clamp to Min.
    Out[c] = ClampByte(std::int32_t(S) >> 6, Max, Min);
  }
}

void HorizontalPlanarScalar(const std::int16_t *In, std::uint8_t *Out, std::int32_t Count, std::int32_t Max,
                            std::int32_t Min, const std::uint8_t *Table) {
  HorizontalScalar<1>(In, Out, Count, Max, Min, Table);
}

void Horizontal24Scalar(const std::int16_t *In, std::uint8_t *Out, std::int32_t Count, std::int32_t Max,
                        std::int32_t Min, const std::uint8_t *Table) {
  HorizontalScalar<3>(In, Out, Count, Max, Min, Table);
}

// The members are, in order: vertical, copy-and-clamp, then the planar, 3-byte and 4-byte
// horizontal forms.
const TResampleRowForms ScalarResampleRows = {VerticalSamplesScalar, CopyClampSamplesScalar, HorizontalPlanarScalar,
                                              Horizontal24Scalar, HorizontalScalar<4>};

}  // namespace qor
