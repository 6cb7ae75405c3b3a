#include "U_QorPictureImage.h"

#include <cstring>

namespace qor {

namespace {

constexpr const char *PictureUnit = "common/U_QorPicture";

// Copies the rows of a packed "BGRA32" or "BGR24" buffer into an image of
// the matching format (whose rows are padded to 4 bytes).
void CopyRows(const TPictureBuffer &Buffer, QImage &Target) {
  const int Bytes = Buffer.Width * (PixelFormatInfo(Buffer.Format).BitsPerPixel / 8);
  for (int Y = 0; Y < Buffer.Height; ++Y)
    std::memcpy(Target.scanLine(Y), Buffer.Planes[0] + std::ptrdiff_t(Y) * Buffer.Strides[0], std::size_t(Bytes));
}

}  // namespace

void AssignPictureTo(const TQorPicture &Picture, QImage &Target) {
  const TPictureBuffer &Data = *Picture.Data();
  if (!Data.Planes[0] || Data.Width <= 0 || Data.Height <= 0) {
    Target = QImage();
    return;
  }
  if (Data.Format == PFMT_BGRA32 || Data.Format == PFMT_BGR24) {
    // The rows as they are: B, G, R (and an ignored byte) a pixel.
    Target = QImage(Data.Width, Data.Height,
                    Data.Format == PFMT_BGRA32 ? QImage::Format_RGB32 : QImage::Format_BGR888);
    CopyRows(Data, Target);
    return;
  }
  const TQorPicture Copy(&Picture, PFMT_BGRA32);
  Target = QImage(Data.Width, Data.Height, QImage::Format_RGB32);
  CopyRows(*Copy.Data(), Target);
}

void AssignPictureFrom(TQorPicture &, const QImage &, TPixFmt) {
  AssertionFailure("TBitmap->TQorPicture yet to be implemented", PictureUnit, 188);
}

void AssignPictureFrom(TQorPicture &, const QPixmap &, TPixFmt) {
  AssertionFailure("TGraphic->TQorPicture yet to be implemented", PictureUnit, 191);
}

}  // namespace qor
