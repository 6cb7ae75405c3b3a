/*
 * Builds the windows' pixel-sized font and draws TColorButton. A button shows its colour in two
 * ways: UpdatePalette tints the face and sets the caption colour through the widget palette, and
 * paintEvent draws a ring in that colour over the normal button. Both setters go through
 * UpdatePalette, and SetColor skips it when the colour has not changed.
 */
#include "U_Controls.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

namespace qor {

namespace {

constexpr int FormFontPixels = 11;

// a over b with weight w (0 to 1) per channel.
QColor Mixed(const QColor &A, const QColor &B, double W) {
  // The result is always opaque, because no alpha is mixed in. For example, pure red over a white
  // base at W = 0.25 gives (1, 0.75, 0.75), a pale pink.
  return QColor::fromRgbF(float(A.redF() * W + B.redF() * (1 - W)),
                          float(A.greenF() * W + B.greenF() * (1 - W)),
                          float(A.blueF() * W + B.blueF() * (1 - W)));
}

}  // namespace

QFont FormFont(const QString &Family) {
  QFont Font = QFontDatabase::hasFamily(Family)
                   ? QFont(Family)
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  Font.setPixelSize(FormFontPixels);
  return Font;
}

TColorButton::TColorButton(QWidget *Parent) : QPushButton(Parent) {}

TColorButton::TColorButton(const QString &Caption, QWidget *Parent)
    : QPushButton(Caption, Parent) {}

void TColorButton::SetColor(const QColor &Color) {
  if (Color == FColor) return;
  FColor = Color;
  UpdatePalette();
}

void TColorButton::SetFontColor(const QColor &Color) {
  FFontColor = Color;
  UpdatePalette();
}

void TColorButton::UpdatePalette() {
  // With neither colour set, the button gets an empty palette, so it looks like a default button
  // again.
  if (!FColor.isValid() && !FFontColor.isValid()) {
    setPalette(QPalette());
    update();
    return;
  }
  QPalette Palette = QApplication::palette(this);
  if (FColor.isValid()) {
    // A light tint keeps the caption readable on any colour.
    const QColor Base = Palette.color(QPalette::Button);
    Palette.setColor(QPalette::Button, Mixed(FColor, Base, 0.25));
  }
  if (FFontColor.isValid()) {
    Palette.setColor(QPalette::ButtonText, FFontColor);
    // A disabled caption is mixed 35 % toward grey, so it looks disabled but keeps its hue.
    Palette.setColor(QPalette::Disabled, QPalette::ButtonText, Mixed(FFontColor, Qt::gray, 0.35));
  }
  setPalette(Palette);
  update();
}

void TColorButton::paintEvent(QPaintEvent *Event) {
  QPushButton::paintEvent(Event);
  if (!FColor.isValid()) return;
  QPainter P(this);
  P.setRenderHint(QPainter::Antialiasing);
  // The ring is inset by 1.5 pixels so the 2-pixel pen stays inside the widget. When the button is
  // disabled, the ring is mixed 40 % toward grey.
  P.setPen(QPen(isEnabled() ? FColor : Mixed(FColor, Qt::gray, 0.4), 2));
  P.setBrush(Qt::NoBrush);
  P.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
}

}  // namespace qor
