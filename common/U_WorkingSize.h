#pragma once
// The working size of a freshly opened picture, and the plain resize of the
// "Stretch" comparison view. Both programs (the window and qor-carve) use
// them, so a picture reduced or stretched in one is reduced or stretched
// alike in the other.
//
// Carving costs grow with the picture's area, so a picture larger than
// 800 x 600 is reduced on opening: the width becomes 800 for a picture at
// least as wide as it is tall, else the height becomes 600, and the other
// side follows the aspect ratio. The ratio r = W / H is a single-precision
// number; the other side is 800 / r or r * 600 in extended precision,
// rounded to the nearest integer with halves to even. A square picture
// therefore becomes 800 x 800, and 700 x 650 becomes 800 x 743.

#include "U_Bitmap32.h"

namespace qor {

// True, with the reduced size, when Width x Height is larger than 800 x 600
// in either direction; false (size unchanged) otherwise.
bool WorkingSize(int Width, int Height, int &NewWidth, int &NewHeight);

// Replaces Picture by its reduction to the working size, made with the
// Lanczos scaler (9) on one thread; a picture within 800 x 600 stays as it
// is. Answers false, leaving Picture unchanged, when the resize failed.
[[nodiscard]] bool ReduceToWorkingSize(TBitmap32 &Picture);

// Sizes Stretch to Width x Height and fills it with the whole of Source
// resized by the Gaussian scaler (10) on one thread. An empty size or an
// empty source gives an empty view.
void FillStretchView(const TBitmap32 &Source, int Width, int Height, TBitmap32 &Stretch);

}  // namespace qor
