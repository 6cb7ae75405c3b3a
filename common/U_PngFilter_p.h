#pragma once
// What the PNG writer and the fast PNG reader share: the Paeth predictor.
// Private to common/.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace qor {

// The Paeth predictor of a byte from its left (A), upper (B) and upper-left
// (C) neighbours: the one of the three nearest to P = A + B - C, ties going
// to A, then B. The distances |P - A|, |P - B|, |P - C| are |B - C|,
// |A - C| and |A + B - 2C|. Written as two selections the compiler turns
// into conditional moves: photographs make the branches of the plain form
// unpredictable. Unfiltering a row cannot be vectorised (each byte needs
// the one before it); filtering can, see PaethFilterRow.
inline std::uint8_t PaethPredictor(int A, int B, int C) {
  const int Pa = std::abs(B - C), Pb = std::abs(A - C), Pc = std::abs(A + B - 2 * C);
  int Pred = Pb < Pa ? B : A;
  const int Best = Pb < Pa ? Pb : Pa;
  Pred = Pc < Best ? C : Pred;
  return std::uint8_t(Pred);
}

// Filters bytes Bpp to RowBytes - 1 of a row: Out[X] = Cur[X] minus the
// predictor of Cur[X - Bpp], Prev[X] and Prev[X - Bpp]. The bytes of the
// row are independent, and the predictor is computed as above in 16-bit
// lanes (A + B - 2C lies in -510 .. 510), so the compiler fills whole
// vectors with eight bytes' work where 32-bit lanes would take four. Kept
// out of line: inlined into a loop over rows, it is no longer vectorised.
[[gnu::noinline]] inline void PaethFilterRow(const std::uint8_t *__restrict Cur,
                                             const std::uint8_t *__restrict Prev, std::size_t Bpp,
                                             std::size_t RowBytes, std::uint8_t *__restrict Out) {
  for (std::size_t X = Bpp; X < RowBytes; ++X) {
    const std::int16_t A = Cur[X - Bpp], B = Prev[X], C = Prev[X - Bpp];
    const std::int16_t Pa = std::int16_t(B > C ? B - C : C - B), Pb = std::int16_t(A > C ? A - C : C - A);
    const std::int16_t Sum = std::int16_t(A + B - 2 * C);
    const std::int16_t Pc = std::int16_t(Sum < 0 ? -Sum : Sum);
    std::int16_t Pred = Pb < Pa ? B : A;
    const std::int16_t Best = Pb < Pa ? Pb : Pa;
    Pred = Pc < Best ? C : Pred;
    Out[X] = std::uint8_t(Cur[X] - Pred);
  }
}

}  // namespace qor
