/*
 * Keeps a bitmap's size and pixel vector in step: SetSize either succeeds whole or, when
 * allocation throws, leaves a 0 x 0 bitmap and rethrows. The other functions fill, set alpha on or
 * compare the pixel memory.
 */
#include "U_Bitmap32.h"

#include <algorithm>
#include <new>

namespace qor {

void TBitmap32::SetSize(int Width, int Height) {
  // A 0 x 200 request becomes 0 x 0, so Empty and a zero pixel count agree.
  if (Width <= 0 || Height <= 0) Width = Height = 0;
  const std::size_t Count = std::size_t(Width) * std::size_t(Height);
  try {
    FBits.assign(Count, 0);
    // assign keeps old capacity; releasing it lets Delete free the memory.
    if (Count == 0) FBits.shrink_to_fit();
  } catch (...) {
    FBits.clear();
    FBits.shrink_to_fit();
    FWidth = FHeight = 0;
    throw;
  }
  FWidth = Width;
  FHeight = Height;
}

void TBitmap32::Clear(TColor32 Color) {
  std::fill(FBits.begin(), FBits.end(), Color);
}

void TBitmap32::ResetAlpha() {
  for (TColor32 &P : FBits) P |= 0xFF000000u;
}

bool SamePixels(const TBitmap32 &A, const TBitmap32 &B) {
  // Empty bitmaps hold no pixel memory: their empty ranges compare without
  // touching any pointer.
  const std::size_t Pixels = std::size_t(A.Width()) * std::size_t(A.Height());
  return A.Width() == B.Width() && A.Height() == B.Height() &&
         std::equal(A.Bits(), A.Bits() + Pixels, B.Bits());
}

}  // namespace qor
