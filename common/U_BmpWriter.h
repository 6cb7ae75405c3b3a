#pragma once
// The Windows bitmap writer of the command-line program: a 32-bit bitmap
// that keeps the alpha channel. The header is the version-4 info header
// (108 bytes) with bit fields naming where each channel lies in the 32-bit
// pixel (the bitmap's own 0xAARRGGBB), so readers that know alpha keep it
// and older readers still see a plain 32-bit picture. Rows are stored from
// the bottom, as most readers expect.
//
// The standard loader's SaveToFile writes 24-bit bitmaps (alpha dropped);
// this writer is for callers that want every byte of the picture back.

#include <cstdint>
#include <string>
#include <vector>

#include "U_Bitmap32.h"

namespace qor {

// Encodes Bitmap into Data. Answers false, with Data empty and one line in
// *Reason (when given) saying why, for an empty bitmap or one whose file
// would not fit the format's 32-bit sizes.
[[nodiscard]] bool EncodeBmp(const TBitmap32 &Bitmap, std::vector<std::uint8_t> &Data,
                             std::string *Reason = nullptr);

// Encodes Bitmap and writes it under FileName exactly as given. Answers
// false when encoding fails (nothing is written) or the file cannot be
// written, with the reason in *Reason when given.
[[nodiscard]] bool SaveBmpToFile(const TBitmap32 &Bitmap, const std::string &FileName,
                                 std::string *Reason = nullptr);

}  // namespace qor
