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

inline std::uint8_t ClampByte(std::int64_t V, std::int32_t Max, std::int32_t Min) {
  if (V > Max) V = Max;
  if (V < Min) V = Min;
  return std::uint8_t(V);
}

template <int Spp>
void HorizontalScalar(const std::int16_t *In, std::uint8_t *Out, std::int32_t Count, std::int32_t Max,
                      std::int32_t Min, const std::uint8_t *Table) {
  for (std::int32_t X = 0; X < Count; ++X) HorizontalPixelScalar(In, Out + X * Spp, Spp, X, Max, Min, Table);
}

// Each family's routine over its own pixel count, built from a form that
// counts samples.
template <const TResampleRowForms *Forms, int Spp>
void VerticalFamily(const std::uint8_t *Source, std::int16_t *Out, std::int32_t Count,
                    const TWeightGroupHeader *Header) {
  Forms->VerticalSamples(Source, Out, Count * Spp, Header);
}

template <const TResampleRowForms *Forms, int Spp>
void CopyClampFamily(const std::int16_t *In, std::uint8_t *Out, std::int32_t Count, std::int32_t Max,
                     std::int32_t Min) {
  Forms->CopyClampSamples(In, Out, Count * Spp, Max, Min);
}

// -256 .. 256 from the middle entry.
struct TClampTable {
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

template <const TResampleRowForms *Forms>
void FillLevels(int From, int To) {
  VerticalPlanarRows.Fill(From, To, VerticalFamily<Forms, 1>);
  Vertical24Rows.Fill(From, To, VerticalFamily<Forms, 3>);
  Vertical32Rows.Fill(From, To, VerticalFamily<Forms, 4>);
  HorizontalPlanarRows.Fill(From, To, Forms->HorizontalPlanar);
  Horizontal24Rows.Fill(From, To, Forms->Horizontal24);
  Horizontal32Rows.Fill(From, To, Forms->Horizontal32);
  CopyClampPlanarRows.Fill(From, To, CopyClampFamily<Forms, 1>);
  CopyClamp24Rows.Fill(From, To, CopyClampFamily<Forms, 3>);
  CopyClamp32Rows.Fill(From, To, CopyClampFamily<Forms, 4>);
}

}  // namespace

void InitResamplersLowLevel() {
  static const bool Done = [] {
    FillLevels<&ScalarResampleRows>(1, cpuSSE);
    FillLevels<&Sse2ResampleRows>(cpuSSE2, cpuSSE5);
    if (CpuHasAvx2()) FillLevels<&Avx2ResampleRows>(cpuSSE42, cpuSSE5);
    const int Level = CpuLevel();
    for (auto *Array : {&VerticalPlanarRows, &Vertical24Rows, &Vertical32Rows}) Array->Activate(Level);
    for (auto *Array : {&HorizontalPlanarRows, &Horizontal24Rows, &Horizontal32Rows}) Array->Activate(Level);
    for (auto *Array : {&CopyClampPlanarRows, &CopyClamp24Rows, &CopyClamp32Rows}) Array->Activate(Level);
    return true;
  }();
  (void)Done;
}

namespace {
const bool Started = (InitResamplersLowLevel(), true);
}  // namespace

int PlanarGroupSize(int Level) { return Level <= 2 ? 1 : Level <= 6 ? 4 : 8; }
int PackedGroupSize(int Level) { return Level <= 6 ? 1 : 2; }

const std::int16_t (*ClampTable())[4] { return TheClampTable.Entries + 256; }

void VerticalSamplesScalar(const std::uint8_t *Source, std::int16_t *Out, std::int32_t N,
                           const TWeightGroupHeader *Header) {
  const std::int32_t *Data = Header->Data();
  const int G = Header->GroupSize;
  const int Taps = Header->TapsUsed;
  for (std::int32_t p = 0; p < N; ++p) {
    std::int64_t S = 32;
    for (int k = 0; k < Taps; ++k) S += std::int64_t(Data[2 * k * G + G]) * Source[Data[2 * k * G] + p];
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
  const TWeightGroupHeader &Header = Headers[X / G];
  const std::int32_t *Data = Header.Data() + X % G;
  // Weights lie within -256 .. 256, so each product fits 32 bits; the sum
  // wraps at 32 bits exactly as the SIMD forms' sums do.
  for (int c = 0; c < Spp; ++c) {
    std::uint32_t S = 32;
    for (int k = 0; k < Header.TapsUsed; ++k)
      S += std::uint32_t(Data[2 * k * G + G] * std::int32_t(In[Data[2 * k * G] + c]));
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

const TResampleRowForms ScalarResampleRows = {VerticalSamplesScalar, CopyClampSamplesScalar, HorizontalPlanarScalar,
                                              Horizontal24Scalar, HorizontalScalar<4>};

}  // namespace qor
