#pragma once
// A bitmap of random pixels (colour and alpha), the same for the same seed:
// nothing in it for a resampler to take for structure.

#include <random>

#include "U_Bitmap32.h"

namespace qor::test {

inline TBitmap32 RandomBitmap(int W, int H, unsigned Seed) {
  TBitmap32 B(W, H);
  std::mt19937 Random(Seed);
  for (int i = 0; i < W * H; ++i) B.Bits()[i] = Random();
  return B;
}

}  // namespace qor::test
