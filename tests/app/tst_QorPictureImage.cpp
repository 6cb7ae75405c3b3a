// Pictures written into the toolkit's image type, and the refusals of the
// other direction.
#include <QTest>

#include "U_QorPictureImage.h"

using namespace qor;

class TestQorPictureImage : public QObject {
  Q_OBJECT

 private slots:
  // "BGR24" rows are 3 x width bytes; the image pads them to 4 bytes and
  // keeps every pixel.
  void Bgr24RowsArePadded() {
    // Three BGR24 pixels take 9 bytes, so the picture's own rows carry no padding; padding only
    // appears on the image side.
    TQorPicture Picture(3, 2, PFMT_BGR24);
    QCOMPARE(Picture.Data()->Strides[0], 9);
    for (int Y = 0; Y < 2; ++Y)
      for (int X = 0; X < 3; ++X) {
        std::uint8_t *P = Picture.PixelPtr(0, X, Y);
        // Blue differs for every pixel, so a swapped row, column or channel fails the comparison
        // below.
        P[0] = std::uint8_t(10 * X + Y);  // B
        P[1] = 100;                       // G
        P[2] = std::uint8_t(200 + X);     // R
      }
    QImage Image;
    AssignPictureTo(Picture, Image);
    QCOMPARE(Image.size(), QSize(3, 2));
    // Only the 4-byte alignment of each line is checked, not its exact length.
    QCOMPARE(Image.bytesPerLine() % 4, 0);
    for (int Y = 0; Y < 2; ++Y)
      for (int X = 0; X < 3; ++X) QCOMPARE(Image.pixel(X, Y), qRgb(200 + X, 100, 10 * X + Y));
  }

  // Other formats go through "BGRA32"; alpha is ignored.
  void OtherFormatsAreConverted() {
    // Colors with alpha 0 and 9 show that the alpha byte does not reach the image, and that white
    // and black survive the YUV444P round trip exactly.
    TBitmap32 Bitmap(2, 1);
    Bitmap.Pixel(0, 0) = Color32(255, 255, 255, 0);
    Bitmap.Pixel(1, 0) = Color32(0, 0, 0, 9);
    const TQorPicture Yuv(&Bitmap, PFMT_YUV444P);
    QImage Image;
    AssignPictureTo(Yuv, Image);
    QCOMPARE(Image.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(Image.pixel(1, 0), qRgb(0, 0, 0));
    const TQorPicture Bgra(&Bitmap, PFMT_BGRA32);
    AssignPictureTo(Bgra, Image);
    QCOMPARE(Image.format(), QImage::Format_RGB32);
    QCOMPARE(Image.pixel(0, 0), qRgb(255, 255, 255));

    // An empty picture turns the image null, replacing the pixels left by the previous assignment.
    const TQorPicture Empty;
    AssignPictureTo(Empty, Image);
    QVERIFY(Image.isNull());
  }

  void FillingFromImagesIsRefused() {
    TQorPicture Picture;
    // Both overloads throw EAssertionFailed, and the whole message text is compared, so editing
    // that text breaks this test.
    try {
      AssignPictureFrom(Picture, QImage(2, 2, QImage::Format_RGB32), PFMT_YUV444P);
      QFAIL("no assertion");
    } catch (const EAssertionFailed &E) {
      QCOMPARE(QString(E.what()),
               QString("TBitmap->TQorPicture yet to be implemented (common/U_QorPicture, line 188)"));
    }
    try {
      AssignPictureFrom(Picture, QPixmap(), PFMT_YUV444P);
      QFAIL("no assertion");
    } catch (const EAssertionFailed &E) {
      QCOMPARE(QString(E.what()),
               QString("TGraphic->TQorPicture yet to be implemented (common/U_QorPicture, line 191)"));
    }
    // The refused calls leave the target picture empty.
    QCOMPARE(Picture.Width(), 0);
  }
};

QTEST_MAIN(TestQorPictureImage)
#include "tst_QorPictureImage.moc"
