#pragma once
// The PNG writer behind Save for names ending in ".png": 8 bits per sample,
// RGBA when any pixel is not fully opaque (straight alpha, as the bitmap
// holds it), RGB otherwise.
//
// Every row is filtered with the Paeth predictor and the whole picture is
// deflated at once by libdeflate (at the default level, a large picture's
// upper third by zlib, on a second thread when there is one); libpng
// writes the header, and the chunks follow. On photographs the Paeth
// filter alone comes within a few per cent of libpng's per-row filter
// search, and libdeflate at a low level is several times faster than zlib
// at its default, so level 1 writes files a few per cent larger than
// libpng's defaults in a tenth of the time. Level 1 is the default: a
// whole carving job spends more time writing than carving otherwise, and
// higher levels save little on photographs.

#include <cstdint>
#include <string>
#include <vector>

#include "U_Bitmap32.h"

namespace qor {

// The compression levels: 0 stores the rows unpacked (fastest, about the
// size of the raw pixels), 9 packs hardest (several times slower than the
// default for a few per cent less).
constexpr int PngLevelFastest = 0;
constexpr int PngLevelSmallest = 9;
constexpr int PngLevelDefault = 1;

// Encodes Bitmap into Data at Level (clamped to 0-9). Answers false, with
// Data empty and one line in *Reason (when given) saying why, for an empty
// bitmap or when the encoder fails (libpng's message).
[[nodiscard]] bool EncodePng(const TBitmap32 &Bitmap, std::vector<std::uint8_t> &Data,
                             std::string *Reason = nullptr, int Level = PngLevelDefault);

// Whether the default level may pack part of a large picture on a second
// thread (allowed at start; used on a machine with two processors or more).
// The bytes written are the same either way, and so is the work: the
// helper only lets it overlap. The tests turn it off to compare.
void AllowPngHelperThread(bool Allowed);

// Encodes Bitmap and writes it under FileName exactly as given. Answers
// false when encoding fails (nothing is written) or the file cannot be
// written, with the reason in *Reason when given.
[[nodiscard]] bool SavePngToFile(const TBitmap32 &Bitmap, const std::string &FileName,
                                 std::string *Reason = nullptr, int Level = PngLevelDefault);

}  // namespace qor
