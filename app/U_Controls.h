#pragma once
// Small controls and helpers the windows share.

#include <QColor>
#include <QFont>
#include <QPushButton>

namespace qor {

// The font of a window: Family at 11 pixels (8 points on a 96 dpi screen),
// or the platform's sans font at that height when Family is missing. Pixel
// sized because the windows have fixed pixel layouts.
QFont FormFont(const QString &Family);

// Common colours of buttons (RGB).
inline const QColor clBlue(0, 0, 255);
inline const QColor clGreen(0, 128, 0);
inline const QColor clRed(255, 0, 0);
inline const QColor clOrange(255, 128, 0);

// A push button whose colour can be set: a coloured button is tinted and
// circled in its colour, so that it stands out as the selected tool or the
// advised command. An invalid colour is the default colour.
class TColorButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TColorButton(QWidget *Parent = nullptr);
  TColorButton(const QString &Caption, QWidget *Parent = nullptr);

  QColor Color() const { return FColor; }
  // Sets the colour; QColor() gives back the default colour.
  void SetColor(const QColor &Color);
  bool IsDefaultColor() const { return !FColor.isValid(); }

  // The colour of the caption; QColor() gives back the default.
  void SetFontColor(const QColor &Color);

 protected:
  void paintEvent(QPaintEvent *Event) override;

 private:
  void UpdatePalette();
  QColor FColor;
  QColor FFontColor;
};

}  // namespace qor
