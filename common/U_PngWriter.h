#pragma once
// The PNG writer behind Save for names ending in ".png": 8 bits per sample,
// RGBA when any pixel is not fully opaque (straight alpha, as the bitmap
// holds it), RGB otherwise, through libpng.

#include <cstdint>
#include <string>
#include <vector>

#include "U_Bitmap32.h"

namespace qor {

// Encodes Bitmap into Data. Answers false, with Data empty and one line in
// *Reason (when given) saying why, for an empty bitmap or when the encoder
// fails (libpng's message).
[[nodiscard]] bool EncodePng(const TBitmap32 &Bitmap, std::vector<std::uint8_t> &Data,
                             std::string *Reason = nullptr);

// Encodes Bitmap and writes it under FileName exactly as given. Answers
// false when encoding fails (nothing is written) or the file cannot be
// written, with the reason in *Reason when given.
[[nodiscard]] bool SavePngToFile(const TBitmap32 &Bitmap, const std::string &FileName,
                                 std::string *Reason = nullptr);

}  // namespace qor
