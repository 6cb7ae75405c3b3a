#pragma once
// Row routines of the picture model: blending one row of samples into
// another, and bringing a full-resolution alpha plane down to chroma
// resolution. Each family is a dispatch array (see TDispatchArray): a plain
// form for every level and SIMD forms (SSE2, and AVX2 where the processor
// has it) that give exactly the plain form's bytes.
//
// The blends round each product to the nearest 1/256 step. For a source
// sample s, a destination sample d and a weight a of 0 .. 255:
//   two-term form:   (a s + 128) div 256 + ((255 - a) d + 128) div 256
//   difference form: d + (a (s - d) + 128) div 256, the division rounding
//                    toward minus infinity (an arithmetic shift); this equals
//                    (a s + (256 - a) d + 128) div 256, whose terms are all
//                    non-negative.
// A weight of 0 keeps the destination and 255 copies the source wherever the
// family says so; the formula alone would give 254 for s = 255 at a = 255.

#include "U_QorPictureBase.h"

#include <cstdint>

namespace qor {

// 32-bit pixels ("BGRA32" or any order with alpha in byte 3), Count pixels.
using TBlendRow32 = void (*)(const std::uint8_t *Source, std::uint8_t *Dest, int Count);
using TBlendRow32M = void (*)(const std::uint8_t *Source, std::uint8_t *Dest, int Count, std::uint8_t M);
// Bytes, Count bytes; Alpha holds one weight per byte.
using TBlendBytesM = void (*)(const std::uint8_t *Source, std::uint8_t *Dest, int Count, std::uint8_t M);
using TBlendBytesAlpha = void (*)(const std::uint8_t *Source, std::uint8_t *Dest, int Count,
                                  const std::uint8_t *Alpha);
using TBlendBytesAlphaM = void (*)(const std::uint8_t *Source, std::uint8_t *Dest, int Count, std::uint8_t M,
                                   const std::uint8_t *Alpha);
using TSubsampleAlpha = void (*)(const std::uint8_t *Alpha, std::uint8_t *Out, int Count, int VShift, int HShift,
                                 int Stride);

// a = the source pixel's alpha: 0 keeps Dest, 255 copies, otherwise every
// channel (alpha too) takes the two-term form with a.
extern TDispatchArray<TBlendRow32> BlendPixelAlpha32;
// M = 255 copies; otherwise every channel takes the two-term form with M
// (M = 0 too: it darkens Dest by the rounding of 255/256).
extern TDispatchArray<TBlendRow32M> BlendConstAlpha32;
// Source alpha 0 keeps Dest; c = M (a + 1) div 256; c = 255 copies;
// otherwise the two-term form with c.
extern TDispatchArray<TBlendRow32M> BlendPixelAlphaM32;
// M = 0 keeps Dest, 255 copies; otherwise the two-term form with M.
extern TDispatchArray<TBlendBytesM> BlendConstAlphaBytes;
// a = Alpha[i]: 0 keeps, 255 copies, otherwise the difference form.
extern TDispatchArray<TBlendBytesAlpha> BlendAlphaRowBytes;
// c = M (Alpha[i] + 1): Alpha[i] = 0 or c < 256 keeps, c >= 65280 copies,
// otherwise the difference form with the weight c div 256.
extern TDispatchArray<TBlendBytesAlphaM> BlendAlphaRowMBytes;
// Out[i], i < Count, from full-resolution alpha rows Stride bytes apart,
// averaged with truncation over the block of 2^HShift x 2^VShift samples at
// column i << HShift. Pairs (HShift, VShift): (0,0) (0,1) (1,0) (1,1) (2,0)
// (2,2); any other raises the assertion failure "unsupported subsample"
// (common/U_QorPictureLowLevel).
extern TDispatchArray<TSubsampleAlpha> SubsampleAlpha;

// 256 entries of four equal 16-bit lanes 0 .. 255, the weights of the SIMD
// blends by entry.
struct alignas(8) TAlphaEntry {
  std::uint16_t Lanes[4];
};
extern const TAlphaEntry (&AlphaTable)[256];

// Fills the dispatch arrays and activates the slot of CpuLevel(). Runs when
// the library starts; calling it again changes nothing. Units whose own
// start-up uses these arrays call it first.
void InitPictureLowLevel();

}  // namespace qor
