/*
 * Builds the source-picture window: a margin-free layout holds a frameless scroll area, and the
 * scroll area's content is a TImage32 view. The view's mouse down, move and up callbacks are
 * lambdas that call this form's handlers. Each handler passes its arguments unchanged to the base
 * form's matching Forward call.
 */
#include "frm_ImageDepart.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "U_Controls.h"
#include "U_Icons.h"

namespace qor {

TfrmSource::TfrmSource(QWidget *Parent) : TImageForm(Parent) {
  setObjectName(QStringLiteral("frmSource"));
  setWindowTitle(QStringLiteral("Source image"));
  setWindowIcon(ProgramIcon());
  setFont(FormFont(QStringLiteral("Tahoma")));

  auto *Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  ScrollBox = new QScrollArea(this);
  ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
  ScrollBox->setFrameShape(QFrame::NoFrame);
  // The view keeps its own size, so a picture larger than the window scrolls instead of being
  // squeezed.
  ScrollBox->setWidgetResizable(false);
  ScrollBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Layout->addWidget(ScrollBox);

  Image1 = new TImage32;
  Image1->setObjectName(QStringLiteral("Image1"));
  // The scroll area takes ownership of the view and is a child of the form, so the view and the
  // lambdas it stores, which capture this, are deleted with the form.
  ScrollBox->setWidget(Image1);

  Image1->OnMouseDown = [this](TImage32 *Sender, TMouseButton Button, TShiftState Shift, int X,
                               int Y, TBitmapLayer *Layer) {
    Image1MouseDown(Sender, Button, Shift, X, Y, Layer);
  };
  Image1->OnMouseMove = [this](TImage32 *Sender, TShiftState Shift, int X, int Y,
                               TBitmapLayer *Layer) { Image1MouseMove(Sender, Shift, X, Y, Layer); };
  Image1->OnMouseUp = [this](TImage32 *Sender, TMouseButton Button, TShiftState Shift, int X,
                             int Y, TBitmapLayer *Layer) {
    Image1MouseUp(Sender, Button, Shift, X, Y, Layer);
  };

  move(0, 450);
  SetOuterSize(818, 641);
}

void TfrmSource::Image1MouseDown(TImage32 *Sender, TMouseButton Button, TShiftState Shift, int X,
                                 int Y, TBitmapLayer *Layer) {
  ForwardMouseDown(Sender, Button, Shift, X, Y, Layer);
}

void TfrmSource::Image1MouseMove(TImage32 *Sender, TShiftState Shift, int X, int Y,
                                 TBitmapLayer *Layer) {
  ForwardMouseMove(Sender, Shift, X, Y, Layer);
}

void TfrmSource::Image1MouseUp(TImage32 *Sender, TMouseButton Button, TShiftState Shift, int X,
                               int Y, TBitmapLayer *Layer) {
  ForwardMouseUp(Sender, Button, Shift, X, Y, Layer);
}

}  // namespace qor
