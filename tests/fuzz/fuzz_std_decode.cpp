// The standard loader's content tests and decoders (PNG through libpng,
// the Windows bitmap fallback, and every format handed to ImageMagick)
// over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "QORStdLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  // Small pictures only: the fuzzer looks for faults, not for memory.
  qor::SetDecodePixelLimit(4 << 20);
  (void)qor::DetectStdFormat(Data, Size);
  qor::TBitmap32 Bitmap;
  (void)qor::TQORStdLoader::Decode(Data, Size, Bitmap);
  return 0;
}
