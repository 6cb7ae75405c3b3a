#include "U_QorPicture.h"

#include "U_ColorSpaceConversion.h"

#include <algorithm>
#include <memory>

namespace qor {

namespace {

constexpr const char *UnitPath = "common/U_QorPicture";
// Line numbers carried by the assertion messages of Assign.
constexpr int LineNoConverterFromBitmap = 182;
constexpr int LineNoConverterFromPicture = 218;

// Copies plane by plane, each row the smaller of the two strides. Planes 1
// and 2 have one row per chroma row: the height shifted right by the
// vertical chroma shift, plus the last, partly covered chroma row of an odd
// height (5 rows of 4:2:0 have 3 chroma rows).
void CopyPlanes(const TPictureBuffer &Source, TPictureBuffer &Target) {
  const TPixelFormatInformation &Info = PixelFormatInfo(Source.Format);
  for (int P = 0; P < 4; ++P) {
    const std::uint8_t *S = Source.Planes[P];
    std::uint8_t *D = Target.Planes[P];
    if (!S || !D) continue;
    const int VShift = Info.ChromaShiftV;
    const int Rows = (P == 1 || P == 2) ? (Source.Height + (1 << VShift) - 1) >> VShift : Source.Height;
    const int Bytes = std::min(Source.Strides[P], Target.Strides[P]);
    CopyRows(S, Source.Strides[P], D, Target.Strides[P], std::size_t(Bytes), Rows);
  }
}

// Converts Source into Target (same size) through the registry; a pair
// without a converter, or with one that has no routine, raises the
// assertion failure of Line.
void ConvertOrAssert(const TPictureBuffer &Source, TPictureBuffer &Target, int Line) {
  const std::unique_ptr<TColorConverterBase> Converter = ColorConverters().FindConverter(Source.Format, Target.Format);
  if (!Converter || !Converter->IsValid()) AssertionFailure("Assertion failure", UnitPath, Line);
  Converter->Convert(Source, Target, Target.Height, 0);
}

void CopyRows32(const TPictureBuffer &Source, TPictureBuffer &Target) {
  CopyRows(Source.Planes[0], Source.Strides[0], Target.Planes[0], Target.Strides[0], std::size_t(Target.Width) * 4,
           Target.Height);
}

}  // namespace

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
    if (FData.Planes[0]) CopyRows32(Wrapped, FData);
    return;
  }
  ConvertOrAssert(Wrapped, FData, LineNoConverterFromBitmap);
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
    ConvertOrAssert(Source->FData, FData, LineNoConverterFromPicture);
    return;
  }
  CopyPlanes(Source->FData, FData);
}

void TQorPicture::AssignTo(TBitmap32 *Target) const {
  if (!Target) return;
  Target->SetSize(FData.Width, FData.Height);
  if (Target->Empty() || !FData.Planes[0]) return;
  // The bitmap is written directly as a "BGRA32" buffer; converting into a
  // temporary "BGRA32" picture first and copying its rows gives the same
  // pixels.
  TPictureBuffer Wrapped;
  WrapBitmap32(Target, Wrapped);
  if (FData.Format == PFMT_BGRA32)
    CopyRows32(FData, Wrapped);
  else
    ConvertOrAssert(FData, Wrapped, LineNoConverterFromPicture);
}

}  // namespace qor
