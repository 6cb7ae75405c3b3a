#pragma once
// TImage32 and TBitmapLayer: the image view of the windows and the bitmap
// layers drawn above it. A view owns a TBitmap32 and shows it at scale 1
// from its top-left corner, sized to the bitmap, so a mouse position in the
// view is a pixel position in the bitmap. The pixels are shown in place:
// a TBitmap32 has the byte layout of QImage::Format_ARGB32.

#include <QImage>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <vector>

#include "U_Bitmap32.h"

namespace qor {

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Keys and buttons held during a mouse event, as a set of flags.
using TShiftState = unsigned;
enum TShiftFlag : TShiftState {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
  ssDouble = 1u << 6,
};

class TImage32;
class TBitmapLayer;

// Mouse callbacks of a view, in picture pixel coordinates. Layer is the
// layer under the pointer that takes mouse events; bitmap layers take none,
// so it is empty for the program's views.
using TImageMouseEvent = std::function<void(TImage32 *Sender, TMouseButton Button,
                                            TShiftState Shift, int X, int Y,
                                            TBitmapLayer *Layer)>;
using TImageMouseMoveEvent =
    std::function<void(TImage32 *Sender, TShiftState Shift, int X, int Y, TBitmapLayer *Layer)>;

// The bitmap's pixels as a QImage (Format_ARGB32) that shares them: no
// copy is made, and the image is valid while the bitmap keeps its size.
// An empty bitmap gives a null image.
QImage BitmapImage(TBitmap32 &Bitmap);
QImage BitmapImage(const TBitmap32 &Bitmap);

// A bitmap drawn over a view. Creating one puts it on top of the view's
// layers; deleting it takes it off (and repaints the view). A view deletes
// the layers left on it when it is destroyed.
class TBitmapLayer {
 public:
  explicit TBitmapLayer(TImage32 *Owner);
  ~TBitmapLayer();
  TBitmapLayer(const TBitmapLayer &) = delete;
  TBitmapLayer &operator=(const TBitmapLayer &) = delete;

  TImage32 *Owner() const { return FOwner; }

  // The layer's picture; call Changed() after writing it. Its draw mode and
  // master alpha say how it is drawn: dmBlend mixes each pixel by its alpha
  // times MasterAlpha / 255, dmOpaque covers the picture.
  TBitmap32 Bitmap;

  // Where the bitmap is drawn, in picture pixels of the view (stretched to
  // this rectangle with nearest-neighbour sampling).
  QRectF Location() const { return FLocation; }
  void SetLocation(const QRectF &Location);
  // A cropped layer is clipped to the view's picture.
  bool Cropped() const { return FCropped; }
  void SetCropped(bool Cropped);

  // Runs after every change of the bitmap or the location.
  std::function<void(TBitmapLayer *Sender)> OnChange;
  // Tells the layer its bitmap changed: runs OnChange and repaints the view.
  void Changed();

 private:
  friend class TImage32;
  TImage32 *FOwner;
  QRectF FLocation;
  bool FCropped = false;
};

class TImage32 : public QWidget {
  Q_OBJECT

 public:
  explicit TImage32(QWidget *Parent = nullptr);
  ~TImage32() override;

  // The view's picture. After writing it in place (pixels or size), call
  // Invalidate() or Repaint(), which also fit the view to its size.
  TBitmap32 &Bitmap() { return FBitmap; }
  const TBitmap32 &Bitmap() const { return FBitmap; }
  // Takes Bitmap as the view's picture and invalidates the view.
  void SetBitmap(TBitmap32 Bitmap);

  // Fits the view to its bitmap and repaints it on the next paint cycle.
  void Invalidate();
  // Fits the view to its bitmap and repaints it now, even while the caller
  // keeps the event loop busy.
  void Repaint();

  // Layers from the bottom to the top.
  const std::vector<TBitmapLayer *> &Layers() const { return FLayers; }

  TImageMouseEvent OnMouseDown;
  TImageMouseMoveEvent OnMouseMove;
  TImageMouseEvent OnMouseUp;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;

 private:
  friend class TBitmapLayer;
  void FitToBitmap();
  void MouseButtonEvent(QMouseEvent *Event, const TImageMouseEvent &Callback, TShiftState Extra);

  TBitmap32 FBitmap;
  std::vector<TBitmapLayer *> FLayers;
};

}  // namespace qor
