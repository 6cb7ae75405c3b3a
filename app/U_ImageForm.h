#pragma once
// TImageForm: what the two image windows share. Each shows pictures in
// image views and passes the mouse events of its source picture on to the
// main window through three callbacks, under one forwarding rule.

#include <QWidget>

#include "U_Image32.h"

namespace qor {

class TImageForm : public QWidget {
  Q_OBJECT

 public:
  // Set once by the main window when it is first shown; empty until then.
  TImageMouseEvent OnImageMouseDown;
  TImageMouseMoveEvent OnImageMouseMove;
  TImageMouseEvent OnImageMouseUp;
  // A release outside the sender's picture, which OnImageMouseUp never
  // sees, so that a drag leaving the picture can still be ended. Empty
  // until set.
  TImageMouseEvent OnImageMouseUpOutside;

  // The sizes the program computes for these windows are outer sizes: the
  // client area plus a sizeable frame with a caption, 17 pixels wider and
  // 39 higher. The window manager draws its own frame around the client.
  static constexpr int FrameWidth = 17;
  static constexpr int FrameHeight = 39;
  int OuterWidth() const { return width() + FrameWidth; }
  int OuterHeight() const { return height() + FrameHeight - ExtraClientHeight(width()); }
  // Sets the outer size, but never larger than the screen's free area (its
  // panels left out): the scroll boxes show the rest of a larger picture.
  // A window that would then run past the area's right or bottom edge
  // moves back inside it.
  void SetOuterSize(int Width, int Height);
  void SetOuterWidth(int Width) { SetOuterSize(Width, OuterHeight()); }
  void SetOuterHeight(int Height) { SetOuterSize(OuterWidth(), Height); }

  // Shows the window, fitted to the screen as SetOuterSize fits it, and
  // brings it to the front.
  void Show();

 protected:
  explicit TImageForm(QWidget *Parent);

  // Pixels of client height the window's own controls take, at a client
  // width of ClientWidth, beyond what its outer sizes allow for. The client
  // area is that much higher than the outer height says, so a picture the
  // window was fitted to stays whole.
  virtual int ExtraClientHeight(int ClientWidth) const;

  // The forwarding rule. A press or release reaches its callback only when
  // the callback is set and (X, Y) lies in the sender's picture (a release
  // elsewhere goes to OnImageMouseUpOutside); a move also needs the left
  // button held and no other button or key.
  void ForwardMouseDown(TImage32 *Sender, TMouseButton Button, TShiftState Shift, int X, int Y,
                        TBitmapLayer *Layer);
  void ForwardMouseMove(TImage32 *Sender, TShiftState Shift, int X, int Y, TBitmapLayer *Layer);
  void ForwardMouseUp(TImage32 *Sender, TMouseButton Button, TShiftState Shift, int X, int Y,
                      TBitmapLayer *Layer);

 private:
  void FitToScreen();
};

}  // namespace qor
