#include "U_Orientation.h"

namespace qor {

TBitmap32 OrientUpright(const TBitmap32 &Stored, int Orientation) {
  if (!IsExifOrientation(Orientation) || Orientation == 1 || Stored.Empty()) return Stored;
  const int W = Stored.Width(), H = Stored.Height();
  const bool Swap = OrientationSwapsSides(Orientation);
  TBitmap32 Upright;
  Upright.SetSize(Swap ? H : W, Swap ? W : H);
  Upright.MasterAlpha = Stored.MasterAlpha;
  Upright.DrawMode = Stored.DrawMode;
  Upright.ResamplerName = Stored.ResamplerName;
  // Each stored pixel (Sx, Sy) goes to the upright place (Ux, Uy):
  //   2: (W-1-Sx, Sy)   3: (W-1-Sx, H-1-Sy)   4: (Sx, H-1-Sy)
  //   5: (Sy, Sx)       6: (H-1-Sy, Sx)       7: (H-1-Sy, W-1-Sx)   8: (Sy, W-1-Sx)
  // Walking the stored rows in order keeps the reads sequential.
  for (int Sy = 0; Sy < H; ++Sy) {
    const TColor32 *Src = Stored.ScanLine(Sy);
    switch (Orientation) {
      case 2: {
        TColor32 *Dst = Upright.ScanLine(Sy);
        for (int Sx = 0; Sx < W; ++Sx) Dst[W - 1 - Sx] = Src[Sx];
        break;
      }
      case 3: {
        TColor32 *Dst = Upright.ScanLine(H - 1 - Sy);
        for (int Sx = 0; Sx < W; ++Sx) Dst[W - 1 - Sx] = Src[Sx];
        break;
      }
      case 4: {
        TColor32 *Dst = Upright.ScanLine(H - 1 - Sy);
        for (int Sx = 0; Sx < W; ++Sx) Dst[Sx] = Src[Sx];
        break;
      }
      case 5:
        for (int Sx = 0; Sx < W; ++Sx) Upright.Pixel(Sy, Sx) = Src[Sx];
        break;
      case 6:
        for (int Sx = 0; Sx < W; ++Sx) Upright.Pixel(H - 1 - Sy, Sx) = Src[Sx];
        break;
      case 7:
        for (int Sx = 0; Sx < W; ++Sx) Upright.Pixel(H - 1 - Sy, W - 1 - Sx) = Src[Sx];
        break;
      case 8:
        for (int Sx = 0; Sx < W; ++Sx) Upright.Pixel(Sy, W - 1 - Sx) = Src[Sx];
        break;
    }
  }
  return Upright;
}

}  // namespace qor
