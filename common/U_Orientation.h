#pragma once
// Turning a picture upright by its EXIF orientation (tag 0x112). The tag
// tells how the stored rows are to be shown:
//
//   1 as stored              5 mirrored across the main diagonal (transpose)
//   2 mirrored left-right    6 turned 90 degrees clockwise
//   3 turned 180 degrees     7 mirrored across the other diagonal (transverse)
//   4 mirrored top-bottom    8 turned 90 degrees counter-clockwise
//
// Values 5 to 8 swap width and height. Any other value (0 when the tag is
// missing, 9 and above from a faulty writer) means "as stored".

#include "U_Bitmap32.h"

namespace qor {

// True for the eight values the tag defines.
constexpr bool IsExifOrientation(int Orientation) { return Orientation >= 1 && Orientation <= 8; }

// True when the upright picture has width and height swapped.
constexpr bool OrientationSwapsSides(int Orientation) {
  return Orientation >= 5 && Orientation <= 8;
}

// The picture as it is to be shown: Stored turned and mirrored as its tag
// says. Master alpha, draw mode and resampler name are kept. A value that
// changes nothing answers a copy. Throws std::bad_alloc when the copy does
// not fit in memory.
TBitmap32 OrientUpright(const TBitmap32 &Stored, int Orientation);

}  // namespace qor
