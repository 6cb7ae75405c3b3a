#pragma once
// What the PNG writer and the fast PNG reader share: the Paeth predictor.
// Private to common/.

#include <cstdint>
#include <cstdlib>

namespace qor {

// The Paeth predictor of a byte from its left (A), upper (B) and upper-left
// (C) neighbours: the one of the three nearest to P = A + B - C, ties going
// to A, then B. The distances |P - A|, |P - B|, |P - C| are |B - C|,
// |A - C| and |A + B - 2C|. Written as two selections the compiler turns
// into conditional moves: photographs make the branches of the plain form
// unpredictable, and neither filtering nor unfiltering a row is vectorised
// here (unfiltering cannot be: each byte needs the one before it).
inline std::uint8_t PaethPredictor(int A, int B, int C) {
  const int Pa = std::abs(B - C), Pb = std::abs(A - C), Pc = std::abs(A + B - 2 * C);
  int Pred = Pb < Pa ? B : A;
  const int Best = Pb < Pa ? Pb : Pa;
  Pred = Pc < Best ? C : Pred;
  return std::uint8_t(Pred);
}

}  // namespace qor
