#pragma once
// Pictures of the image library and the toolkit's own image type. QImage
// stands where a device-dependent bitmap of the windowing system would: a
// picture is written into one with its rows as they are when the picture is
// "BGRA32" or "BGR24", and through a "BGRA32" copy otherwise. The image
// ignores alpha (Format_RGB32, Format_BGR888), as a blit of plain RGB
// colours does, and its rows are padded to 4 bytes.

#include <QImage>
#include <QPixmap>

#include "U_QorPicture.h"

namespace qor {

// Writes Picture into Target, which takes its size. A picture without
// planes leaves a null image. A format the converters cannot bring to
// "BGRA32" raises the assertion failure "Assertion failure
// (common/U_QorPicture, line 218)".
void AssignPictureTo(const TQorPicture &Picture, QImage &Target);

// Filling a picture from the toolkit's images is not implemented: an image
// raises "TBitmap->TQorPicture yet to be implemented (common/U_QorPicture,
// line 188)", any other graphic (a pixmap) "TGraphic->TQorPicture yet to be
// implemented (common/U_QorPicture, line 191)". The picture is unchanged.
void AssignPictureFrom(TQorPicture &Picture, const QImage &Source, TPixFmt Format);
void AssignPictureFrom(TQorPicture &Picture, const QPixmap &Source, TPixFmt Format);

}  // namespace qor
