// The JPEG binding: the parameter read (with the EXIF thumbnail) and the
// whole and scaled decodes, from memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ijl2/ijl2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  using namespace qor;
  TIjlProperties P{};
  if (ijlInit(&P) != ijlOk) return 0;
  P.InputBytes = Data;
  P.InputSize = Size;
  if (ijlRead(&P, ijlBufferReadParams) == ijlOk && P.PictureWidth > 0 && P.PictureHeight > 0 &&
      std::int64_t(P.PictureWidth) * P.PictureHeight <= (1 << 22)) {
    const int Code = Size % 2 ? ijlBufferReadWhole : ijlBufferReadOneQuarter;
    const int Divisor = Code == ijlBufferReadWhole ? 1 : 4;
    const int W = (P.PictureWidth + Divisor - 1) / Divisor, H = (P.PictureHeight + Divisor - 1) / Divisor;
    std::vector<std::uint8_t> Pixels(std::size_t(W) * H * 4);
    P.OutputBits = Pixels.data();
    P.OutputWidth = W;
    P.OutputHeight = H;
    P.OutputChannels = 4;
    P.OutputColor = ijlColorRGBA;
    (void)ijlRead(&P, Code);
    if (P.ThumbnailWidth > 0) (void)ijlRead(&P, ijlBufferReadParams);
  }
  ijlFree(&P);
  return 0;
}
