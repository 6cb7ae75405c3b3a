/*
 * Implements TImageForm's outer-size arithmetic and its mouse forwarding. SetOuterSize turns an
 * outer size into a client size by subtracting the frame constants and adding the subclass's
 * ExtraClientHeight. FitToScreen then shrinks the window and moves it into the screen's available
 * area. The three Forward methods apply the forwarding rule before calling the callbacks set by
 * the main window.
 */
#include "U_ImageForm.h"

#include <QScreen>
#include <algorithm>

namespace qor {

namespace {

bool InsidePicture(const TImage32 *View, int X, int Y) {
  // The bounds are half-open: X equal to the bitmap's width already lies outside.
  return View != nullptr && X >= 0 && Y >= 0 && X < View->Bitmap().Width() &&
         Y < View->Bitmap().Height();
}

}  // namespace

TImageForm::TImageForm(QWidget *Parent) : QWidget(Parent, Qt::Window) {}

void TImageForm::SetOuterSize(int Width, int Height) {
  // For example, an outer size of 600 x 400 with no extra height gives a client area of 583 x 361.
  // The max with 1 keeps a too-small outer size from giving a zero or negative client size.
  const int ClientWidth = std::max(1, Width - FrameWidth);
  resize(ClientWidth, std::max(1, Height - FrameHeight + ExtraClientHeight(ClientWidth)));
  FitToScreen();
}

void TImageForm::FitToScreen() {
  const QScreen *Screen = screen();
  if (Screen == nullptr) return;
  // Room is left for the frame the window manager draws around the client.
  const QRect Area = Screen->availableGeometry();
  // The client area shrinks until the client plus its frame fits the available area.
  const QSize Client(std::max(1, std::min(width(), Area.width() - FrameWidth)),
                     std::max(1, std::min(height(), Area.height() - FrameHeight)));
  if (Client != size()) resize(Client);
  // The client size was just capped, so the upper bound is never below the area's left (top) edge.
  // The window is shifted back only when it would run past the right (bottom) edge.
  const QPoint Position(
      std::max(Area.left(), std::min(x(), Area.left() + Area.width() - Client.width() - FrameWidth)),
      std::max(Area.top(), std::min(y(), Area.top() + Area.height() - Client.height() - FrameHeight)));
  if (Position != pos()) move(Position);
}

int TImageForm::ExtraClientHeight(int) const { return 0; }

void TImageForm::Show() {
  FitToScreen();
  show();
  raise();
  activateWindow();
}

void TImageForm::ForwardMouseDown(TImage32 *Sender, TMouseButton Button, TShiftState Shift,
                                  int X, int Y, TBitmapLayer *Layer) {
  if (OnImageMouseDown && InsidePicture(Sender, X, Y))
    OnImageMouseDown(Sender, Button, Shift, X, Y, Layer);
}

void TImageForm::ForwardMouseMove(TImage32 *Sender, TShiftState Shift, int X, int Y,
                                  TBitmapLayer *Layer) {
  // Shift must equal ssLeft exactly, so a drag made with Shift, Ctrl, Alt or a second button held
  // is not forwarded.
  if (OnImageMouseMove && InsidePicture(Sender, X, Y) && Shift == ssLeft)
    OnImageMouseMove(Sender, Shift, X, Y, Layer);
}

void TImageForm::ForwardMouseUp(TImage32 *Sender, TMouseButton Button, TShiftState Shift,
                                int X, int Y, TBitmapLayer *Layer) {
  if (InsidePicture(Sender, X, Y)) {
    if (OnImageMouseUp) OnImageMouseUp(Sender, Button, Shift, X, Y, Layer);
  } else if (OnImageMouseUpOutside) {
    OnImageMouseUpOutside(Sender, Button, Shift, X, Y, Layer);
  }
}

}  // namespace qor
