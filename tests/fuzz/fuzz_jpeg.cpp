// The JPEG binding: the parameter read (with the EXIF thumbnail search),
// the whole and the 1/2, 1/4 and 1/8 scaled decodes into RGBA or into the
// stored components, and the thumbnail decode, from memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ijl2/ijl2.h"

namespace {

// Pictures above this many pixels are not decoded: the fuzzer looks for
// faults, not for memory.
constexpr std::int64_t MaxPixels = std::int64_t(1) << 22;

void Decode(qor::TIjlProperties &P, int Code, int Width, int Height, int Channels, int Color) {
  if (Width <= 0 || Height <= 0 || Channels <= 0 || std::int64_t(Width) * Height > MaxPixels) return;
  std::vector<std::uint8_t> Pixels(std::size_t(Width) * Height * Channels);
  P.OutputBits = Pixels.data();
  P.OutputWidth = Width;
  P.OutputHeight = Height;
  P.OutputPadBytes = 0;
  P.OutputChannels = Channels;
  P.OutputColor = Color;
  (void)qor::ijlRead(&P, Code);
  P.OutputBits = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  using namespace qor;
  TIjlProperties P{};
  if (ijlInit(&P) != ijlOk) return 0;
  P.InputBytes = Data;
  P.InputSize = Size;
  if (ijlRead(&P, ijlBufferReadParams) == ijlOk) {
    // The input's size picks the scale and the colour request, so each
    // seed meets every variant as it is mutated. Scaled sizes round up.
    static const int Codes[] = {ijlBufferReadWhole, ijlBufferReadOneHalf, ijlBufferReadOneQuarter,
                                ijlBufferReadOneEighth};
    const int Divisor = 1 << (Size % 4);
    const int W = (P.PictureWidth + Divisor - 1) / Divisor, H = (P.PictureHeight + Divisor - 1) / Divisor;
    if ((Size / 4) % 2 == 0) {
      Decode(P, Codes[Size % 4], W, H, 4, ijlColorRGBA);
    } else {
      P.InputColor = ijlColorOther;
      Decode(P, Codes[Size % 4], W, H, P.PictureChannels, ijlColorOther);
      P.InputColor = 0;
    }
    Decode(P, ijlBufferReadThumbnail, P.ThumbnailWidth, P.ThumbnailHeight, 4, ijlColorRGBA);
  }
  ijlFree(&P);
  return 0;
}
