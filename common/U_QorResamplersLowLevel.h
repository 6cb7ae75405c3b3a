#pragma once
// The inner loops of the resampler, one dispatch array per routine family.
//
// Vertical routines combine the source rows a table lists for one output
// row into an intermediate row of signed 16-bit samples:
//   Out[p] = (32 + sum over taps of w_k * Source[o_k + p]) >> 6
// for every sample p of the row (Count pixels times samples per pixel), the
// sum in 32 bits, the shift arithmetic and the result saturated to 16 bits.
// Horizontal routines filter an intermediate row into 8-bit samples:
//   Out[x][c] = clamp((32 + sum of w_k * In[o_k + c]) >> 6, Min, Max).
// Copy-and-clamp routines store clamp(In[p], Min, Max) when the width does
// not change.
//
// Every form adds the rounding term 32 (half of the whole, 64) before each
// shift, so a pass rounds to nearest instead of losing half a level on
// average, and every form gives exactly the scalar bytes. The SIMD forms sum
// in 16-bit lanes only where the sum provably fits (the absolute weights of
// the row add up to at most 128, so |32 + sum| <= 255 * 128 + 32 < 32768),
// which makes the wrapping 16-bit arithmetic exact; otherwise they sum in
// 32 bits like the scalar form.

#include <cstdint>
#include <vector>

#include "U_QorPictureBase.h"
#include "U_QorResampleBase.h"

namespace qor {

using TVerticalRowProc = void (*)(const std::uint8_t *Source, std::int16_t *Out, std::int32_t Count,
                                  const TWeightGroupHeader *Header);
using THorizontalRowProc = void (*)(const std::int16_t *In, std::uint8_t *Out, std::int32_t Count,
                                    std::int32_t Max, std::int32_t Min, const std::uint8_t *Table);
using TCopyClampRowProc = void (*)(const std::int16_t *In, std::uint8_t *Out, std::int32_t Count,
                                   std::int32_t Max, std::int32_t Min);

// The nine families: scalar forms up to cpuSSE, SSE2 forms from cpuSSE2,
// AVX2 forms from cpuSSE42 on where the processor has AVX2.
extern TDispatchArray<TVerticalRowProc> VerticalPlanarRows, Vertical24Rows, Vertical32Rows;
extern TDispatchArray<THorizontalRowProc> HorizontalPlanarRows, Horizontal24Rows, Horizontal32Rows;
extern TDispatchArray<TCopyClampRowProc> CopyClampPlanarRows, CopyClamp24Rows, CopyClamp32Rows;

// Fills the nine arrays and activates the slot of CpuLevel(). Runs when the
// library starts; calling it again changes nothing.
void InitResamplersLowLevel();

// The AVX2 horizontal pass of 4-byte pixels from weights laid out once per
// job: PrepareHorizontal32Avx2 fills Prepared from a table grouping its
// Count outputs in pairs (empty where the table groups otherwise), and
// Horizontal32PreparedAvx2 then gives exactly the bytes of the AVX2 form of
// Horizontal32 with that table, with fewer steps per row (the weights need
// no reshaping row after row). Only on a processor with AVX2.
void PrepareHorizontal32Avx2(const std::uint8_t *Table, std::int32_t Count, std::vector<std::uint8_t> &Prepared);
void Horizontal32PreparedAvx2(const std::int16_t *In, std::uint8_t *Out, std::int32_t Count, std::int32_t Max,
                              std::int32_t Min, const std::uint8_t *Prepared, const std::uint8_t *Table);

// Horizontal tables group this many outputs, by pixel layout, at the level
// in use: planar 1 / 4 / 8, packed 1 / 2 (levels 1-2, 3-6, 7-12).
int PlanarGroupSize(int Level);
int PackedGroupSize(int Level);

// 513 entries for -256 .. 256, four equal signed 16-bit values each,
// addressed from the middle: ClampTable()[v][0] == v for v in -256 .. 256.
const std::int16_t (*ClampTable())[4];

}  // namespace qor
