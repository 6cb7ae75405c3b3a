#pragma once
// TfrmSource: the source-only window. It shows the current source picture
// (with the mask overlay above it) and is the usual place to draw the mask.

#include "U_ImageForm.h"

class QScrollArea;

namespace qor {

class TfrmSource : public TImageForm {
  Q_OBJECT

 public:
  explicit TfrmSource(QWidget *Parent = nullptr);

  // The view of the source picture; the window scrolls when it is larger.
  TImage32 *Image1;
  QScrollArea *ScrollBox;

  // The view's mouse handlers, which apply the forwarding rule.
  void Image1MouseDown(TImage32 *Sender, TMouseButton Button, TShiftState Shift, int X, int Y,
                       TBitmapLayer *Layer);
  void Image1MouseMove(TImage32 *Sender, TShiftState Shift, int X, int Y, TBitmapLayer *Layer);
  void Image1MouseUp(TImage32 *Sender, TMouseButton Button, TShiftState Shift, int X, int Y,
                     TBitmapLayer *Layer);
};

}  // namespace qor
