#pragma once
// TBitmap32: the program's 32-bit picture. One 32-bit value per pixel laid
// out as 0xAARRGGBB, so the bytes in memory are B, G, R, A; rows follow each
// other from the top with no padding (stride = 4 * Width). This is exactly
// the layout of QImage::Format_ARGB32 on a little-endian machine, so the
// windows wrap the pixels without copying them.

#include <cstdint>
#include <string>
#include <vector>

namespace qor {

using TColor32 = std::uint32_t;

enum class TDrawMode { dmOpaque, dmBlend };

// Packs a pixel from its channels (0xAARRGGBB).
constexpr TColor32 Color32(std::uint8_t R, std::uint8_t G, std::uint8_t B,
                           std::uint8_t A = 255) {
  return (TColor32(A) << 24) | (TColor32(R) << 16) | (TColor32(G) << 8) | B;
}

class TBitmap32 {
 public:
  TBitmap32() = default;
  TBitmap32(int Width, int Height) { SetSize(Width, Height); }

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool Empty() const { return FWidth <= 0 || FHeight <= 0; }

  // Resizes the bitmap; the pixels become 0 (transparent black). Negative
  // sizes are taken as 0. A size whose pixel count does not fit in memory
  // throws std::bad_alloc and leaves the bitmap empty.
  void SetSize(int Width, int Height);
  // Frees the pixels; the size becomes 0 x 0.
  void Delete() { SetSize(0, 0); }
  // Fills every pixel with Color.
  void Clear(TColor32 Color = 0);
  // Copies size, pixels, master alpha, draw mode and resampler name.
  void Assign(const TBitmap32 &Source) { *this = Source; }
  // Sets every alpha byte to 255.
  void ResetAlpha();

  TColor32 *Bits() { return FBits.data(); }
  const TColor32 *Bits() const { return FBits.data(); }
  TColor32 *ScanLine(int Y) { return FBits.data() + std::size_t(Y) * FWidth; }
  const TColor32 *ScanLine(int Y) const {
    return FBits.data() + std::size_t(Y) * FWidth;
  }
  TColor32 &Pixel(int X, int Y) { return ScanLine(Y)[X]; }
  TColor32 Pixel(int X, int Y) const { return ScanLine(Y)[X]; }
  // Bytes from one row to the next.
  int Stride() const { return FWidth * 4; }

  std::uint8_t MasterAlpha = 255;
  TDrawMode DrawMode = TDrawMode::dmOpaque;
  // Name of the resampler used when the bitmap is drawn scaled.
  std::string ResamplerName = "TNearestResampler";

 private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<TColor32> FBits;
};

// Same size and the same 32-bit value in every pixel (master alpha, draw
// mode and resampler name are not compared).
bool SamePixels(const TBitmap32 &A, const TBitmap32 &B);

}  // namespace qor
