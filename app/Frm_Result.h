#pragma once
// TfrmResult: the multi-tab window. Seven tabs show the source picture,
// the output picture and the diagnostic views of the carving; the "Source"
// tab passes its mouse events on like the source-only window.

#include "U_ImageForm.h"

class QTabWidget;

namespace qor {

class TfrmResult : public TImageForm {
  Q_OBJECT

 public:
  explicit TfrmResult(QWidget *Parent = nullptr);

  // Its tabs wrap onto further rows when they do not fit in one.
  QTabWidget *PageControl1;

  // The tabs, in order, and the view each one shows in a scroll box.
  QWidget *TabSource, *TabResult, *TabStretch, *TabConv, *TabLines, *tabOffset, *tabEnergy;
  TImage32 *ImageSource;   // "Source": the source picture, with the mask mirror
  TImage32 *ImageRes;      // "Output": the carved picture, what Save writes
  TImage32 *ImageStretch;  // "Stretch": the source resized plainly to the output size
  TImage32 *ImageConv;     // "Edge detection"
  TImage32 *ImageLines;    // "Source image with seams"
  TImage32 *ImageOffset;   // "Offset visualization"
  TImage32 *ImageEnergy;   // "Energy image"

  // The seven views in tab order.
  QList<TImage32 *> Views() const;

  // Mouse handlers of ImageSource, which apply the forwarding rule.
  void ImageSourceMouseDown(TImage32 *Sender, TMouseButton Button, TShiftState Shift, int X,
                            int Y, TBitmapLayer *Layer);
  void ImageSourceMouseMove(TImage32 *Sender, TShiftState Shift, int X, int Y,
                            TBitmapLayer *Layer);
  void ImageSourceMouseUp(TImage32 *Sender, TMouseButton Button, TShiftState Shift, int X, int Y,
                          TBitmapLayer *Layer);

 protected:
  // The outer sizes allow for one row of tabs above the page; the rows
  // the captions need beyond it at that width.
  int ExtraClientHeight(int ClientWidth) const override;

 private:
  TImage32 *AddTab(QWidget *&Tab, const char *TabName, const char *Caption, const char *ViewName);
};

}  // namespace qor
