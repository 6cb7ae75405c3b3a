#pragma once
// Test support for the main window's commands and its mask editor: a
// shown main window, pictures from QImage, the time a command shows, marks
// counted in a mask grid, and mouse events sent straight to a view (QTest
// takes the point (0, 0) for a widget's centre, so it cannot press there).

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "Frm_MainUnit.h"
#include "U_Bitmap32.h"
#include "U_CarvingGrids.h"
#include "U_MessageBox.h"

namespace qor::test {

inline TBitmap32 FromImage(const QImage &Image) {
  const QImage Argb = Image.convertToFormat(QImage::Format_ARGB32);
  TBitmap32 Bitmap(Argb.width(), Argb.height());
  for (int Y = 0; Y < Argb.height(); ++Y)
    std::memcpy(Bitmap.ScanLine(Y), Argb.constScanLine(Y), std::size_t(Argb.width()) * 4);
  return Bitmap;
}

// The cells of Grid's first Width x Height that hold Value.
inline long long CountCells(const TByteGrid &Grid, int Width, int Height, std::uint8_t Value) {
  long long N = 0;
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X) N += Grid(X, Y) == Value;
  return N;
}

// A timed command has written its time ("Time : 0.12346s", or with the
// user's decimal separator).
inline void ExpectTimeShown(const TFrmMain &Window) {
  static const QRegularExpression Time(QStringLiteral("^Time : [0-9]+([.,][0-9]+)?(E-?[0-9]+)?s$"));
  QVERIFY2(Time.match(Window.lblTime->text()).hasMatch(), qPrintable(Window.lblTime->text()));
}

inline void SendMouse(QWidget *View, QEvent::Type Type, QPoint At, Qt::MouseButton Button,
                      Qt::MouseButtons Held, Qt::KeyboardModifiers Keys = Qt::NoModifier) {
  QMouseEvent Event(Type, QPointF(At), View->mapToGlobal(QPointF(At)), Button, Held, Keys);
  QApplication::sendEvent(View, &Event);
}
inline void Press(QWidget *View, QPoint At, Qt::MouseButton Button = Qt::LeftButton,
                  Qt::KeyboardModifiers Keys = Qt::NoModifier) {
  SendMouse(View, QEvent::MouseButtonPress, At, Button, Button, Keys);
}
// A move with the left button held.
inline void Move(QWidget *View, QPoint At, Qt::KeyboardModifiers Keys = Qt::NoModifier) {
  SendMouse(View, QEvent::MouseMove, At, Qt::NoButton, Qt::LeftButton, Keys);
}
inline void Release(QWidget *View, QPoint At, Qt::MouseButton Button = Qt::LeftButton,
                    Qt::KeyboardModifiers Keys = Qt::NoModifier) {
  SendMouse(View, QEvent::MouseButtonRelease, At, Button, Qt::NoButton, Keys);
}
inline void Click(QWidget *View, QPoint At, Qt::MouseButton Button = Qt::LeftButton) {
  Press(View, At, Button);
  Release(View, At, Button);
}
// A left drag through Points: pressed at the first, moved through the
// others, released at the last.
inline void Drag(QWidget *View, std::initializer_list<QPoint> Points,
                 Qt::KeyboardModifiers Keys = Qt::NoModifier) {
  const QPoint *P = Points.begin();
  Press(View, *P, Qt::LeftButton, Keys);
  for (++P; P != Points.end(); ++P) Move(View, *P, Keys);
  Release(View, *(Points.end() - 1), Qt::LeftButton, Keys);
}

// A main window, shown, whose message boxes are answered with no button
// and their texts collected in Messages. The caller resets the answerer
// (SetMessageBoxAnswerer({})) when done.
inline std::unique_ptr<TFrmMain> ShownMainWindow(QStringList &Messages) {
  Messages.clear();
  SetMessageBoxAnswerer([&Messages](const TMessageBoxRequest &R) {
    Messages << R.Text;
    return TModalResult::mrNone;
  });
  auto Window = std::make_unique<TFrmMain>();
  Window->show();
  if (!QTest::qWaitForWindowExposed(Window.get())) return nullptr;
  return Window;
}

}  // namespace qor::test
