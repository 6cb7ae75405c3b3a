#include "U_QorPicture.h"

#include <algorithm>
#include <cstring>

namespace qor {

namespace {

constexpr const char *UnitPath = "common/U_QorPicture";
// Line numbers carried by the assertion messages of Assign.
constexpr int LineNoConverterFromBitmap = 182;
constexpr int LineNoConverterFromPicture = 218;

// trunc(x) cuts toward zero, so a negative product is not rounded
// symmetrically: -37.356 gives -37. That asymmetry is part of the result
// (white becomes U = V = 130, not 128).
int TruncHalfUp(double X) { return int(X + 0.5); }

// "BGRA32" -> "YUV444P": nine tables, one per coefficient, entry v =
// trunc(v * k + 0.5) with k in single precision. v * k is exact in double
// (24-bit mantissa times 8-bit integer), so double gives the same entries as
// any wider type. The offsets 16 and 128 are folded into the R tables.
struct TRgbToYuvTables {
  std::int32_t YR[256], YG[256], YB[256];
  std::int32_t UR[256], UG[256], UB[256];
  std::int32_t VR[256], VG[256], VB[256];
  TRgbToYuvTables() {
    const float K[9] = {0.2567882f,  0.5041294f,  0.09790588f,  //
                        -0.1484549f, -0.2907608f, 0.4392157f,   //
                        0.4392157f,  -0.3680627f, -0.07115294f};
    std::int32_t *T[9] = {YR, YG, YB, UR, UG, UB, VR, VG, VB};
    for (int I = 0; I < 9; ++I)
      for (int V = 0; V < 256; ++V) T[I][V] = std::int16_t(TruncHalfUp(V * double(K[I])));
    for (int V = 0; V < 256; ++V) {
      YR[V] += 16;
      UR[V] += 128;
      VR[V] += 128;
    }
  }
};

// "YUV444P" -> "BGRA32": chroma offsets in luma units, then one clamped
// table comp(v) = trunc((v - 16) * cy + 0.5) over every reachable v. The
// largest offsets are |bU| <= 222 and |rV| <= 175, so Y + offsets stays in
// [-222, 477]; the table covers [-256, 511].
struct TYuvToRgbTables {
  static constexpr int CompBias = 256;
  std::int32_t RV[256], GU[256], GV[256], BU[256];
  std::uint8_t Comp[768];
  TYuvToRgbTables() {
    const double Cy = 255.0 / 219.0;
    const float Crv = 1.59602f, Cbu = 2.01723f, Cgu = -0.39177f, Cgv = -0.81297f;
    for (int I = 0; I < 256; ++I) {
      const int D = I - 128;
      RV[I] = TruncHalfUp(D * double(Crv) / Cy);
      GU[I] = TruncHalfUp(D * double(Cgu) / Cy);
      GV[I] = TruncHalfUp(D * double(Cgv) / Cy);
      BU[I] = TruncHalfUp(D * double(Cbu) / Cy);
    }
    for (int V = -CompBias; V < 768 - CompBias; ++V)
      Comp[V + CompBias] = std::uint8_t(std::clamp(TruncHalfUp((V - 16) * Cy), 0, 255));
  }
};

const TRgbToYuvTables &RgbToYuv() {
  static const TRgbToYuvTables Tables;
  return Tables;
}

const TYuvToRgbTables &YuvToRgb() {
  static const TYuvToRgbTables Tables;
  return Tables;
}

void CopyPlanes(const TPictureBuffer &Source, TPictureBuffer &Target) {
  const TPixelFormatInformation &Info = PixelFormatInfo(Source.Format);
  for (int P = 0; P < 4; ++P) {
    const std::uint8_t *S = Source.Planes[P];
    std::uint8_t *D = Target.Planes[P];
    if (!S || !D) continue;
    const int Rows = (P == 1 || P == 2) ? (Source.Height >> Info.ChromaShiftV) : Source.Height;
    const int Bytes = std::min(Source.Strides[P], Target.Strides[P]);
    for (int Y = 0; Y < Rows; ++Y) {
      std::memcpy(D, S, std::size_t(Bytes));
      S += Source.Strides[P];
      D += Target.Strides[P];
    }
  }
}

// Converts between two buffers of the same size; false when the pair has no
// conversion here.
bool Convert(const TPictureBuffer &Source, TPictureBuffer &Target) {
  if (Source.Format == PFMT_BGRA32 && Target.Format == PFMT_YUV444P) {
    ConvertBgra32ToYuv444(Source, Target);
    return true;
  }
  if (Source.Format == PFMT_YUV444P && Target.Format == PFMT_BGRA32) {
    ConvertYuv444ToBgra32(Source, Target);
    return true;
  }
  return false;
}

}  // namespace

void ConvertBgra32ToYuv444(const TPictureBuffer &Source, TPictureBuffer &Target) {
  const TRgbToYuvTables &T = RgbToYuv();
  const int W = Target.Width, H = Target.Height;
  for (int Row = 0; Row < H; ++Row) {
    const std::uint8_t *S = Source.Planes[0] + std::ptrdiff_t(Row) * Source.Strides[0];
    std::uint8_t *Y = Target.Planes[0] + std::ptrdiff_t(Row) * Target.Strides[0];
    std::uint8_t *U = Target.Planes[1] + std::ptrdiff_t(Row) * Target.Strides[1];
    std::uint8_t *V = Target.Planes[2] + std::ptrdiff_t(Row) * Target.Strides[2];
    for (int X = 0; X < W; ++X, S += 4) {
      const int B = S[0], G = S[1], R = S[2];
      Y[X] = std::uint8_t(T.YR[R] + T.YG[G] + T.YB[B]);
      U[X] = std::uint8_t(T.UR[R] + T.UG[G] + T.UB[B]);
      V[X] = std::uint8_t(T.VR[R] + T.VG[G] + T.VB[B]);
    }
  }
}

void ConvertYuv444ToBgra32(const TPictureBuffer &Source, TPictureBuffer &Target) {
  const TYuvToRgbTables &T = YuvToRgb();
  const std::uint8_t *Comp = T.Comp + TYuvToRgbTables::CompBias;
  const int W = Target.Width, H = Target.Height;
  for (int Row = 0; Row < H; ++Row) {
    const std::uint8_t *Y = Source.Planes[0] + std::ptrdiff_t(Row) * Source.Strides[0];
    const std::uint8_t *U = Source.Planes[1] + std::ptrdiff_t(Row) * Source.Strides[1];
    const std::uint8_t *V = Source.Planes[2] + std::ptrdiff_t(Row) * Source.Strides[2];
    auto *D = reinterpret_cast<std::uint32_t *>(Target.Planes[0] + std::ptrdiff_t(Row) * Target.Strides[0]);
    for (int X = 0; X < W; ++X) {
      const int L = Y[X], Cb = U[X], Cr = V[X];
      const std::uint32_t R = Comp[L + T.RV[Cr]];
      const std::uint32_t G = Comp[L + T.GU[Cb] + T.GV[Cr]];
      const std::uint32_t B = Comp[L + T.BU[Cb]];
      D[X] = 0xFF000000u | (R << 16) | (G << 8) | B;
    }
  }
}

// A constructor that throws runs no destructor: the planes allocated before
// the failure are freed here.
TQorPicture::TQorPicture(const TBitmap32 *Source, TPixFmt Format) {
  try {
    Assign(Source, Format);
  } catch (...) {
    FreePicture(FData);
    throw;
  }
}

TQorPicture::TQorPicture(const TQorPicture *Source, TPixFmt Format) {
  try {
    Assign(Source, Format);
  } catch (...) {
    FreePicture(FData);
    throw;
  }
}

TQorPicture::TQorPicture(int Width, int Height, TPixFmt Format) {
  SetSize(Width, Height, Format, false);
}

TQorPicture::~TQorPicture() { FreePicture(FData); }

void TQorPicture::SetSize(int Width, int Height, TPixFmt Format, bool Align) {
  FreePicture(FData);
  AllocPicture(FData, Width, Height, Format, Align);
}

void TQorPicture::Assign(const TBitmap32 *Source, TPixFmt Format) {
  if (!Source) return;
  FData.MasterAlpha = Source->MasterAlpha;
  const int W = Source->Empty() ? 0 : Source->Width();
  const int H = Source->Empty() ? 0 : Source->Height();
  if (W != FData.Width || H != FData.Height || Format != FData.Format) {
    const std::uint8_t Alpha = FData.MasterAlpha;
    SetSize(W, H, Format, false);
    FData.MasterAlpha = Alpha;
  }
  TPictureBuffer Wrapped;
  WrapBitmap32(Source, Wrapped);
  if (Format == PFMT_BGRA32) {
    for (int Y = 0; Y < FData.Height; ++Y)
      std::memcpy(FData.Planes[0] + std::ptrdiff_t(Y) * FData.Strides[0],
                  Wrapped.Planes[0] + std::ptrdiff_t(Y) * Wrapped.Strides[0], std::size_t(W) * 4);
    return;
  }
  if (!Convert(Wrapped, FData)) AssertionFailure("Assertion failure", UnitPath, LineNoConverterFromBitmap);
}

void TQorPicture::Assign(const TQorPicture *Source, TPixFmt Format) {
  if (!Source) return;
  if (Source == this) {
    if (Format == FData.Format) return;
    TQorPicture Copy(Source, Source->FData.Format);
    Assign(&Copy, Format);
    return;
  }
  const std::uint8_t Alpha = Source->FData.MasterAlpha;
  SetSize(Source->Width(), Source->Height(), Format, false);
  FData.MasterAlpha = Alpha;
  if (Source->FData.Format != Format) {
    if (!Convert(Source->FData, FData))
      AssertionFailure("Assertion failure", UnitPath, LineNoConverterFromPicture);
    return;
  }
  CopyPlanes(Source->FData, FData);
}

void TQorPicture::AssignTo(TBitmap32 *Target) const {
  if (!Target) return;
  Target->SetSize(FData.Width, FData.Height);
  if (Target->Empty()) return;
  // The bitmap is written directly as a "BGRA32" buffer; converting into a
  // temporary picture first and copying its rows gives the same pixels.
  TPictureBuffer Wrapped;
  WrapBitmap32(Target, Wrapped);
  if (FData.Format == PFMT_BGRA32) {
    for (int Y = 0; Y < FData.Height; ++Y)
      std::memcpy(Wrapped.Planes[0] + std::ptrdiff_t(Y) * Wrapped.Strides[0],
                  FData.Planes[0] + std::ptrdiff_t(Y) * FData.Strides[0], std::size_t(FData.Width) * 4);
    return;
  }
  if (!Convert(FData, Wrapped)) AssertionFailure("Assertion failure", UnitPath, LineNoConverterFromPicture);
}

}  // namespace qor
