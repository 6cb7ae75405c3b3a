#pragma once
// The forms of the row routines of U_QorPictureLowLevel, by instruction set.
// Private to common/.

#include "U_QorPictureLowLevel.h"

namespace qor::lowlevel {

struct TRowForms {
  TBlendRow32 PixelAlpha32;
  TBlendRow32M ConstAlpha32;
  TBlendRow32M PixelAlphaM32;
  TBlendBytesM ConstAlphaBytes;
  TBlendBytesAlpha AlphaRowBytes;
  TBlendBytesAlphaM AlphaRowMBytes;
  TSubsampleAlpha Subsample;
};

extern const TRowForms ScalarForms;
extern const TRowForms Sse2Forms;
extern const TRowForms Avx2Forms;

// The plain blend of one sample, two-term form: weight a of 0 .. 255.
inline std::uint8_t TwoTerm(unsigned S, unsigned D, unsigned A) {
  return std::uint8_t(((A * S + 128) >> 8) + (((255 - A) * D + 128) >> 8));
}
// Difference form with weight a of 0 .. 255 (see the unit's header).
inline std::uint8_t Difference(unsigned S, unsigned D, unsigned A) {
  return std::uint8_t((A * S + (256 - A) * D + 128) >> 8);
}

}  // namespace qor::lowlevel
