// The standard loader's content tests, header size read and decoders (PNG
// through libpng and its fast path, the Windows bitmap fast path and
// fallback, and every format handed to ImageMagick) over arbitrary bytes.
// A decoded picture never has more pixels than the decode limit allows,
// and has the size the header read gives for the same bytes.
#include <cstddef>
#include <cstdint>

#include "QORStdLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  // Small pictures only: the fuzzer looks for faults, not for memory. The
  // input's size picks a limit of 4 Mi or 4096 pixels, so each seed meets
  // the limit below and above its own size as it is mutated.
  const std::int64_t Limit = Size % 2 ? std::int64_t(4) << 20 : 4096;
  qor::SetDecodePixelLimit(Limit);
  (void)qor::DetectStdFormat(Data, Size);
  int Width = 0, Height = 0;
  const qor::TLoadResult Header = qor::TQORStdLoader::ReadSize(Data, Size, Width, Height);
  qor::TBitmap32 Bitmap;
  if (qor::TQORStdLoader::Decode(Data, Size, Bitmap) != qor::lrDone) return 0;
  if (std::int64_t(Bitmap.Width()) * Bitmap.Height() > Limit) __builtin_trap();
  if (Header != qor::lrDone || Width != Bitmap.Width() || Height != Bitmap.Height()) __builtin_trap();
  return 0;
}
