/*
 * Connects TBitmap32 to Qt. BitmapImage wraps a bitmap's pixels in a QImage without copying them.
 * TImage32 paints its bitmap at scale 1 from the top-left corner, then draws its layers in list
 * order, and turns Qt mouse events into callbacks with pixel coordinates and a flag set. A layer
 * adds itself to its owner's list when constructed and takes itself off when destroyed; the view's
 * destructor detaches and deletes any layers still on it. After writing the bitmap, callers must
 * call Invalidate or Repaint, which size the widget to the bitmap before painting.
 */
#include "U_Image32.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <algorithm>
#include <cmath>

namespace qor {

namespace {

// Drawing an opaque bitmap must show its colours whatever its alpha bytes
// hold, so the same bytes are read as Format_RGB32, which ignores them.
QImage DrawableImage(const TBitmap32 &Bitmap) {
  QImage Image = BitmapImage(Bitmap);
  if (Bitmap.DrawMode == TDrawMode::dmOpaque) Image.reinterpretAsFormat(QImage::Format_RGB32);
  return Image;
}

TShiftState ShiftOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  // For example, Shift held with the left button down gives ssShift | ssLeft = 1 | 8 = 9.
  TShiftState Shift = 0;
  if (Modifiers & Qt::ShiftModifier) Shift |= ssShift;
  if (Modifiers & Qt::AltModifier) Shift |= ssAlt;
  if (Modifiers & Qt::ControlModifier) Shift |= ssCtrl;
  if (Buttons & Qt::LeftButton) Shift |= ssLeft;
  if (Buttons & Qt::RightButton) Shift |= ssRight;
  if (Buttons & Qt::MiddleButton) Shift |= ssMiddle;
  return Shift;
}

bool ButtonOf(Qt::MouseButton Pressed, TMouseButton &Button) {
  switch (Pressed) {
    case Qt::LeftButton: Button = TMouseButton::mbLeft; return true;
    case Qt::RightButton: Button = TMouseButton::mbRight; return true;
    case Qt::MiddleButton: Button = TMouseButton::mbMiddle; return true;
    // Any other button makes ButtonOf return false, and MouseButtonEvent then drops the event.
    default: return false;
  }
}

// The pixel under a position; positions between pixels (fractional on
// scaled screens) belong to the pixel they fall in.
QPoint PixelAt(const QPointF &Position) {
  // floor is used instead of truncation toward zero. A position of -0.5 gives pixel -1, outside
  // the picture, where int(-0.5) would give 0 and wrongly land on column 0.
  return QPoint(int(std::floor(Position.x())), int(std::floor(Position.y())));
}

}  // namespace

QImage BitmapImage(TBitmap32 &Bitmap) {
  if (Bitmap.Empty()) return QImage();
  // The stride is passed on, so any padding at the ends of rows is respected. The image points
  // into the bitmap's own memory and becomes invalid once the bitmap reallocates.
  return QImage(reinterpret_cast<uchar *>(Bitmap.Bits()), Bitmap.Width(), Bitmap.Height(),
                Bitmap.Stride(), QImage::Format_ARGB32);
}

QImage BitmapImage(const TBitmap32 &Bitmap) {
  if (Bitmap.Empty()) return QImage();
  // A QImage built over const data is read-only and makes a deep copy of itself before any write,
  // so this overload can never change the bitmap.
  return QImage(reinterpret_cast<const uchar *>(Bitmap.Bits()), Bitmap.Width(), Bitmap.Height(),
                Bitmap.Stride(), QImage::Format_ARGB32);
}

// TBitmapLayer

TBitmapLayer::TBitmapLayer(TImage32 *Owner) : FOwner(Owner) {
  // A new layer goes to the back of the list. The list is painted in order, so the newest layer is
  // drawn on top.
  if (FOwner) FOwner->FLayers.push_back(this);
}

TBitmapLayer::~TBitmapLayer() {
  if (!FOwner) return;
  auto &Layers = FOwner->FLayers;
  // The update repaints the area the removed layer used to cover.
  Layers.erase(std::remove(Layers.begin(), Layers.end(), this), Layers.end());
  FOwner->update();
}

void TBitmapLayer::SetLocation(const QRectF &Location) {
  // An unchanged value returns early, so OnChange does not run and no repaint is requested.
  if (Location == FLocation) return;
  FLocation = Location;
  Changed();
}

void TBitmapLayer::SetCropped(bool Cropped) {
  if (Cropped == FCropped) return;
  FCropped = Cropped;
  Changed();
}

void TBitmapLayer::Changed() {
  if (OnChange) OnChange(this);
  if (FOwner) FOwner->update();
}

// TImage32

TImage32::TImage32(QWidget *Parent) : QWidget(Parent) {
  // paintEvent fills every exposed pixel, so Qt need not clear the background first. Mouse
  // tracking is on so that moves arrive even when no button is held; TImageForm filters those out.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  resize(0, 0);
}

TImage32::~TImage32() {
  // Layers still on the view go with it; each one's destructor would edit
  // the list, so they are detached first.
  std::vector<TBitmapLayer *> Layers;
  // Swapping first empties FLayers. With FOwner cleared, each layer's destructor then skips both
  // the list edit and the update.
  Layers.swap(FLayers);
  for (TBitmapLayer *Layer : Layers) {
    Layer->FOwner = nullptr;
    delete Layer;
  }
}

void TImage32::SetBitmap(TBitmap32 Bitmap) {
  FBitmap = std::move(Bitmap);
  Invalidate();
}

void TImage32::FitToBitmap() {
  const QSize Size(FBitmap.Width(), FBitmap.Height());
  if (size() != Size) {
    resize(Size);
    // updateGeometry tells an enclosing layout or scroll area that the size hint changed along
    // with the size.
    updateGeometry();
  }
}

void TImage32::Invalidate() {
  FitToBitmap();
  update();
}

void TImage32::Repaint() {
  FitToBitmap();
  repaint();
}

QSize TImage32::sizeHint() const { return QSize(FBitmap.Width(), FBitmap.Height()); }

void TImage32::paintEvent(QPaintEvent *Event) {
  QPainter Painter(this);
  Painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QRect Picture(0, 0, FBitmap.Width(), FBitmap.Height());
  const QRect Exposed = Event->rect();
  // Outside the picture (only while the view has not been fitted yet).
  const QRegion Outside = QRegion(Exposed).subtracted(Picture);
  // Subtracting the picture leaves at most four rectangles around it, which are filled with the
  // window colour.
  for (const QRect &R : Outside) Painter.fillRect(R, palette().window());
  if (!FBitmap.Empty()) {
    const QRect Part = Exposed.intersected(Picture);
    // The source rectangle equals the target rectangle because the picture is shown at scale 1.
    Painter.drawImage(Part.topLeft(), DrawableImage(FBitmap), Part);
  }
  for (const TBitmapLayer *Layer : FLayers) {
    if (Layer->Bitmap.Empty() || Layer->Location().isEmpty()) continue;
    Painter.save();
    // A cropped layer is clipped to the picture. An uncropped one may also draw over the window
    // background around it.
    Painter.setClipRect(Layer->Cropped() ? Exposed.intersected(Picture) : Exposed);
    if (Layer->Bitmap.DrawMode == TDrawMode::dmBlend)
      Painter.setOpacity(Layer->Bitmap.MasterAlpha / 255.0);
    // The whole bitmap is stretched into Location. Smooth transformation is off, so the scaling
    // uses nearest-neighbour sampling.
    Painter.drawImage(Layer->Location(), DrawableImage(Layer->Bitmap),
                      QRectF(0, 0, Layer->Bitmap.Width(), Layer->Bitmap.Height()));
    Painter.restore();
  }
}

void TImage32::MouseButtonEvent(QMouseEvent *Event, const TImageMouseEvent &Callback,
                                TShiftState Extra) {
  TMouseButton Button;
  if (!ButtonOf(Event->button(), Button)) return;
  const QPoint P = PixelAt(Event->position());
  if (Callback)
    Callback(this, Button, ShiftOf(Event->modifiers(), Event->buttons()) | Extra, P.x(), P.y(),
             nullptr);
}

void TImage32::mousePressEvent(QMouseEvent *Event) { MouseButtonEvent(Event, OnMouseDown, 0); }

// A second press in quick succession is still a press, marked as double.
void TImage32::mouseDoubleClickEvent(QMouseEvent *Event) {
  // Qt sends the second press of a double click as this event instead of a press. Forwarding it to
  // OnMouseDown with ssDouble keeps the press and release pairs balanced.
  MouseButtonEvent(Event, OnMouseDown, ssDouble);
}

// On release, buttons() no longer includes the released button, so Shift holds only the buttons
// still down.
void TImage32::mouseReleaseEvent(QMouseEvent *Event) { MouseButtonEvent(Event, OnMouseUp, 0); }

void TImage32::mouseMoveEvent(QMouseEvent *Event) {
  const QPoint P = PixelAt(Event->position());
  if (OnMouseMove)
    OnMouseMove(this, ShiftOf(Event->modifiers(), Event->buttons()), P.x(), P.y(), nullptr);
}

}  // namespace qor
