#include "U_ImageForm.h"

#include <algorithm>

namespace qor {

namespace {

bool InsidePicture(const TImage32 *View, int X, int Y) {
  return View != nullptr && X >= 0 && Y >= 0 && X < View->Bitmap().Width() &&
         Y < View->Bitmap().Height();
}

}  // namespace

TImageForm::TImageForm(QWidget *Parent) : QWidget(Parent, Qt::Window) {}

void TImageForm::SetOuterSize(int Width, int Height) {
  const int ClientWidth = std::max(1, Width - FrameWidth);
  resize(ClientWidth, std::max(1, Height - FrameHeight + ExtraClientHeight(ClientWidth)));
}

int TImageForm::ExtraClientHeight(int) const { return 0; }

void TImageForm::Show() {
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
