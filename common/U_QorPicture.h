#pragma once
// TQorPicture: the image library's in-memory picture, one TPictureBuffer and
// the block that holds its planes. It is the bridge between TBitmap32 and the
// planar formats; the carving engine uses it to turn a bitmap into the three
// planes Y, U, V of "YUV444P" and to write such planes back into a bitmap.
//
// Pictures of the same format are copied plane by plane; any other pair goes
// through the colour-space converters (U_ColorSpaceConversion), among them
// "BGRA32" <-> "YUV444P" (video-range YUV: black is Y 16, white Y 235). A
// pair without a converter, or whose converter has no routine, raises
// EAssertionFailed with the message
// "Assertion failure (common/U_QorPicture, line 182)" when filling from a
// bitmap, "... line 218" when filling from a picture or writing into a
// bitmap; the picture then keeps the planes it has allocated, unfilled.

#include "U_Bitmap32.h"
#include "U_QorPictureBase.h"

#include <cstdint>

namespace qor {

class TQorPicture {
 public:
  // An empty picture: no planes, size 0 x 0, format 0.
  TQorPicture() = default;
  // Assign(Source, Format); a null Source gives an empty picture.
  TQorPicture(const TBitmap32 *Source, TPixFmt Format);
  TQorPicture(const TQorPicture *Source, TPixFmt Format);
  // SetSize(Width, Height, Format, false): the samples are undefined.
  TQorPicture(int Width, int Height, TPixFmt Format);
  virtual ~TQorPicture();

  TQorPicture(const TQorPicture &) = delete;
  TQorPicture &operator=(const TQorPicture &) = delete;

  // Frees the planes and allocates new ones (AllocPicture). A zero size or
  // format 0 leaves the picture without planes and 0 x 0.
  void SetSize(int Width, int Height, TPixFmt Format, bool Align);

  // Fills the picture from a bitmap, converted to Format; the bitmap's alpha
  // bytes are ignored by the "YUV444P" conversion. The planes are reused
  // when size and format already match. A null Source changes nothing.
  void Assign(const TBitmap32 *Source, TPixFmt Format);
  // Fills the picture from another picture in Format; always reallocates.
  // MasterAlpha follows the source in both forms.
  void Assign(const TQorPicture *Source, TPixFmt Format);
  // Resizes Target to the picture's size and writes every pixel as "BGRA32":
  // converted pictures get alpha 255, a "BGRA32" picture is copied byte for
  // byte. A null Target changes nothing; a picture without planes leaves
  // the bitmap empty.
  void AssignTo(TBitmap32 *Target) const;

  const TPixelFormatInformation &FormatInfo() const { return PixelFormatInfo(FData.Format); }
  TPictureBuffer *Data() { return &FData; }
  const TPictureBuffer *Data() const { return &FData; }
  int Width() const { return FData.Width; }
  int Height() const { return FData.Height; }
  // Address of one sample (see the free function PixelPtr).
  std::uint8_t *PixelPtr(int Plane, int X, int Y) const { return qor::PixelPtr(FData, Plane, X, Y); }

 private:
  TPictureBuffer FData;
};

}  // namespace qor
