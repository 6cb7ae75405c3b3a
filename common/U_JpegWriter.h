#pragma once
// The JPEG writer behind Save: a baseline (sequential, not progressive)
// JFIF file of 24-bit colour, never greyscale, at quality 90 unless told
// otherwise, through libjpeg-turbo with its standard tables and 2 x 2
// chroma subsampling. The alpha bytes of the bitmap are dropped.

#include <cstdint>
#include <string>
#include <vector>

#include "U_Bitmap32.h"

namespace qor {

inline constexpr int DefaultJpegQuality = 90;

// Encodes Bitmap into Data. Quality is clamped to 1..100. Answers false,
// with Data empty and one line in *Reason (when given) saying why, for an
// empty bitmap, one wider or higher than 65500 pixels (the format's limit),
// or when the encoder fails (libjpeg's message).
[[nodiscard]] bool EncodeJpeg(const TBitmap32 &Bitmap, std::vector<std::uint8_t> &Data,
                              int Quality = DefaultJpegQuality, std::string *Reason = nullptr);

// Encodes Bitmap and writes it under FileName exactly as given (no
// extension added). Answers false when encoding fails (nothing is written)
// or the file cannot be written, with the reason in *Reason when given.
[[nodiscard]] bool SaveJpegToFile(const TBitmap32 &Bitmap, const std::string &FileName,
                                  int Quality = DefaultJpegQuality, std::string *Reason = nullptr);

}  // namespace qor
