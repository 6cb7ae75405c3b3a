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

int DetectLevel() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse4.2")) return 11;
  if (__builtin_cpu_supports("sse4.1")) return 10;
  if (__builtin_cpu_supports("ssse3")) return 9;
  if (__builtin_cpu_supports("sse3")) return 8;
  if (__builtin_cpu_supports("sse2")) return 7;
  if (__builtin_cpu_supports("sse")) return 6;
  if (__builtin_cpu_supports("mmx")) return 3;
  return 2;
}

// Fills slots 1 to 12 of each array (scalar up to level 6, SSE2 from 7,
// AVX2 from 10 when the processor has it) and copies the slot of the level
// in use into slot 0.
struct TFillRows {
  int Level;
  TFillRows() : Level(DetectLevel()) {
    const bool Avx2 = ResamplerHasAvx2();
    for (int l = 1; l <= 12; ++l) {
      const int Form = l < 7 ? 0 : (l >= 10 && Avx2 ? 2 : 1);
      Fill(l, Form);
    }
    Fill(0, Level < 7 ? 0 : (Level >= 10 && Avx2 ? 2 : 1));
  }
  template <const TResampleRowForms *Forms>
  static void FillFrom(int Slot) {
    VerticalPlanarRows[Slot] = VerticalFamily<Forms, 1>;
    Vertical24Rows[Slot] = VerticalFamily<Forms, 3>;
    Vertical32Rows[Slot] = VerticalFamily<Forms, 4>;
    HorizontalPlanarRows[Slot] = Forms->HorizontalPlanar;
    Horizontal24Rows[Slot] = Forms->Horizontal24;
    Horizontal32Rows[Slot] = Forms->Horizontal32;
    CopyClampPlanarRows[Slot] = CopyClampFamily<Forms, 1>;
    CopyClamp24Rows[Slot] = CopyClampFamily<Forms, 3>;
    CopyClamp32Rows[Slot] = CopyClampFamily<Forms, 4>;
  }
  static void Fill(int Slot, int Form) {
    if (Form == 2)
      FillFrom<&Avx2ResampleRows>(Slot);
    else if (Form == 1)
      FillFrom<&Sse2ResampleRows>(Slot);
    else
      FillFrom<&ScalarResampleRows>(Slot);
  }
};

}  // namespace

TResampleDispatch<TVerticalRowProc> VerticalPlanarRows, Vertical24Rows, Vertical32Rows;
TResampleDispatch<THorizontalRowProc> HorizontalPlanarRows, Horizontal24Rows, Horizontal32Rows;
TResampleDispatch<TCopyClampRowProc> CopyClampPlanarRows, CopyClamp24Rows, CopyClamp32Rows;

namespace {
const TFillRows FilledRows;
}

int ResamplerCpuLevel() { return FilledRows.Level; }

int PlanarGroupSize(int Level) { return Level <= 2 ? 1 : Level <= 6 ? 4 : 8; }
int PackedGroupSize(int Level) { return Level <= 6 ? 1 : 2; }

const std::int16_t (*ClampTable())[4] { return TheClampTable.Entries + 256; }

bool ResamplerHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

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

const TResampleRowForms ScalarResampleRows = {VerticalSamplesScalar, CopyClampSamplesScalar,
                                              HorizontalScalar<1>, HorizontalScalar<3>, HorizontalScalar<4>};

}  // namespace qor
