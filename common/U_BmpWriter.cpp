#include "U_BmpWriter.h"

#include <cstring>
#include <new>

#include "U_FileLayer.h"

namespace qor {

namespace {

constexpr std::uint32_t FileHeaderSize = 14;
// BITMAPV4HEADER: the 40-byte info header, four channel masks, the colour
// space tag, 36 bytes of CIE end points and three gamma values.
constexpr std::uint32_t InfoHeaderSize = 108;
constexpr std::uint32_t PixelOffset = FileHeaderSize + InfoHeaderSize;
constexpr std::uint32_t BiBitfields = 3;
// 'sRGB' read as a little-endian number: the colour space tag LCS_sRGB.
constexpr std::uint32_t LcsSrgb = 0x73524742;
// 72 dots per inch in pixels per metre: 72 / 0.0254 = 2834.6, rounded.
constexpr std::uint32_t PixelsPerMetre = 2835;

void Put16(std::uint8_t *P, std::uint16_t V) {
  P[0] = std::uint8_t(V);
  P[1] = std::uint8_t(V >> 8);
}

void Put32(std::uint8_t *P, std::uint32_t V) {
  for (int I = 0; I < 4; ++I) P[I] = std::uint8_t(V >> (8 * I));
}

}  // namespace

bool EncodeBmp(const TBitmap32 &Bitmap, std::vector<std::uint8_t> &Data, std::string *Reason) {
  Data.clear();
  const auto Fail = [&](const char *Why) {
    if (Reason) *Reason = Why;
    Data.clear();
    return false;
  };
  if (Bitmap.Empty()) return Fail("the picture is empty");
  // Four bytes a pixel keep every row a multiple of four bytes long, so
  // rows need no padding; the file size field has 32 bits.
  const std::uint64_t RowBytes = std::uint64_t(Bitmap.Width()) * 4;
  const std::uint64_t ImageBytes = RowBytes * std::uint64_t(Bitmap.Height());
  if (ImageBytes + PixelOffset > 0xFFFFFFFFu)
    return Fail("the picture is too large for a Windows bitmap");
  try {
    Data.assign(PixelOffset + ImageBytes, 0);
  } catch (const std::bad_alloc &) {
    return Fail("out of memory for the encoded picture");
  }
  std::uint8_t *H = Data.data();
  H[0] = 'B';
  H[1] = 'M';
  Put32(H + 2, std::uint32_t(Data.size()));
  Put32(H + 10, PixelOffset);
  std::uint8_t *I = H + FileHeaderSize;
  Put32(I + 0, InfoHeaderSize);
  Put32(I + 4, std::uint32_t(Bitmap.Width()));
  // A positive height means the rows are stored from the bottom up.
  Put32(I + 8, std::uint32_t(Bitmap.Height()));
  Put16(I + 12, 1);   // planes
  Put16(I + 14, 32);  // bits per pixel
  Put32(I + 16, BiBitfields);
  Put32(I + 20, std::uint32_t(ImageBytes));
  Put32(I + 24, PixelsPerMetre);
  Put32(I + 28, PixelsPerMetre);
  // Palette sizes (I + 32, I + 36) stay 0: no palette.
  Put32(I + 40, 0x00FF0000u);  // red
  Put32(I + 44, 0x0000FF00u);  // green
  Put32(I + 48, 0x000000FFu);  // blue
  Put32(I + 52, 0xFF000000u);  // alpha
  Put32(I + 56, LcsSrgb);
  // End points and gammas (I + 60 .. I + 107) stay 0: unused with sRGB.
  // The pixel's bytes in memory are already B, G, R, A, the order the masks
  // above describe on a little-endian file.
  for (int Y = 0; Y < Bitmap.Height(); ++Y)
    std::memcpy(H + PixelOffset + std::uint64_t(Bitmap.Height() - 1 - Y) * RowBytes,
                Bitmap.ScanLine(Y), RowBytes);
  return true;
}

bool SaveBmpToFile(const TBitmap32 &Bitmap, const std::string &FileName, std::string *Reason) {
  std::vector<std::uint8_t> Data;
  std::string Why;
  const bool Saved =
      EncodeBmp(Bitmap, Data, &Why) && WriteFileAtomic(FileName, Data.data(), Data.size(), Why);
  if (!Saved && Reason) *Reason = Why;
  return Saved;
}

}  // namespace qor
