#pragma once
// The PNG writer behind Save for names ending in ".png": 8 bits per sample,
// RGBA when any pixel is not fully opaque (straight alpha, as the bitmap
// holds it), RGB otherwise, through libpng.

#include <cstdint>
#include <string>
#include <vector>

#include "U_Bitmap32.h"

namespace qor {

// Encodes Bitmap into Data. Answers false, with Data empty, for an empty
// bitmap or when the encoder fails.
[[nodiscard]] bool EncodePng(const TBitmap32 &Bitmap, std::vector<std::uint8_t> &Data);

// Encodes Bitmap and writes it under FileName exactly as given. Answers
// false when encoding fails (nothing is written) or the file cannot be
// written.
[[nodiscard]] bool SavePngToFile(const TBitmap32 &Bitmap, const std::string &FileName);

}  // namespace qor
