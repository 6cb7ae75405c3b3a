/*
 * Computes the capped working size of a picture, then resizes to it. ReduceToWorkingSize builds
 * the smaller bitmap with the source's drawing properties and swaps it in only after the resize
 * succeeds. FillStretchView resizes the whole source into a view of any size with the other
 * scaler.
 */
#include "U_WorkingSize.h"

#include <cmath>

#include "U_AllResamplers.h"

namespace qor {

namespace {
constexpr int WorkingWidth = 800;
constexpr int WorkingHeight = 600;
constexpr std::uint8_t ReduceScaler = 9;    // "Lanczos (QOR)"
constexpr std::uint8_t StretchScaler = 10;  // "Gaussian (QOR)"
}  // namespace

bool WorkingSize(int Width, int Height, int &NewWidth, int &NewHeight) {
  NewWidth = Width;
  NewHeight = Height;
  // An 800 x 600 picture, or one smaller on both sides, keeps its size.
  if (Width <= WorkingWidth && Height <= WorkingHeight) return false;
  const float Ratio = float(double(Width) / double(Height));
  // nearbyint rounds halves to even in the default rounding mode.
  if (Ratio >= 1.0f) {
    NewWidth = WorkingWidth;
    // For example, 1600 x 900 gives a ratio of 1.7777778, and 800 / 1.7777778 rounds to 450, so
    // the result is 800 x 450.
    NewHeight = int(std::nearbyintl(WorkingWidth / static_cast<long double>(Ratio)));
  } else {
    NewWidth = int(std::nearbyintl(static_cast<long double>(Ratio) * WorkingHeight));
    NewHeight = WorkingHeight;
  }
  return true;
}

bool ReduceToWorkingSize(TBitmap32 &Picture) {
  int W, H;
  if (!WorkingSize(Picture.Width(), Picture.Height(), W, H)) return true;
  TBitmap32 Reduced(W, H);
  Reduced.MasterAlpha = Picture.MasterAlpha;
  Reduced.DrawMode = Picture.DrawMode;
  Reduced.ResamplerName = Picture.ResamplerName;
  // Picture is replaced only after success, so a failed resize leaves it intact.
  if (!ResizeBitmap32(Picture, Reduced, ReduceScaler, nullptr, 1)) return false;
  Picture = std::move(Reduced);
  return true;
}

void FillStretchView(const TBitmap32 &Source, int Width, int Height, TBitmap32 &Stretch) {
  Stretch.SetSize(Width, Height);
  // Skipping the resizer for empty bitmaps leaves Stretch sized but unfilled.
  if (Source.Empty() || Stretch.Empty()) return;
  (void)ResizeBitmap32(Source, Stretch, StretchScaler, nullptr, 1);
}

}  // namespace qor
