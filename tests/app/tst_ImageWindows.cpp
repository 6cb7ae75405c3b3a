// The image windows and their views: tabs, showing a bitmap in place,
// layers, closing, sizing and the forwarding rule of the mouse callbacks.
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "Frm_Result.h"
#include "frm_ImageDepart.h"

using namespace qor;

// Lets the data columns of forwarding_data hold a Qt::MouseButton and a Qt::KeyboardModifiers
// value; QFETCH needs both types registered with the meta-type system.
Q_DECLARE_METATYPE(Qt::MouseButton)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// Returns a Width x Height bitmap with every pixel set to Color, the picture each test puts in a
// view.
TBitmap32 Filled(int Width, int Height, TColor32 Color) {
  TBitmap32 Bitmap(Width, Height);
  Bitmap.Clear(Color);
  return Bitmap;
}

// One callback as Record saw it; Kind is "down", "move" or "up", and a move stores mbLeft in
// Button because the move callback gets no button argument.
struct TCall {
  QString Kind;
  TImage32 *Sender;
  TMouseButton Button;
  TShiftState Shift;
  int X, Y;
};

// Records what reaches a window's three callbacks.
void Record(TImageForm *Form, QList<TCall> &Calls) {
  // The lambdas hold Calls by reference, so the list must live as long as the form can still fire
  // them; the layer argument of each callback is ignored.
  Form->OnImageMouseDown = [&Calls](TImage32 *S, TMouseButton B, TShiftState Sh, int X, int Y,
                                    TBitmapLayer *) { Calls << TCall{"down", S, B, Sh, X, Y}; };
  Form->OnImageMouseMove = [&Calls](TImage32 *S, TShiftState Sh, int X, int Y, TBitmapLayer *) {
    Calls << TCall{"move", S, TMouseButton::mbLeft, Sh, X, Y};
  };
  Form->OnImageMouseUp = [&Calls](TImage32 *S, TMouseButton B, TShiftState Sh, int X, int Y,
                                  TBitmapLayer *) { Calls << TCall{"up", S, B, Sh, X, Y}; };
}

}  // namespace

class TestImageWindows : public QObject {
  Q_OBJECT

 private slots:
  void tabs_data();
  void tabs();
  void bitmapIsShownWithoutCopy();
  void viewFitsItsBitmap();
  void opaqueBitmapShowsItsColoursWhateverTheAlpha();
  void layersBlendAboveTheView();
  void stretchedLayerUsesNearestNeighbour();
  void closingHidesAndKeepsThePicture();
  void outerSizes();
  void largePictureScrollsAtScaleOne();
  void tabsWrapWhenTheWindowIsNarrow();
  void forwarding_data();
  void forwarding();
  void moveWithModifiersOrOtherButtons_data();
  void moveWithModifiersOrOtherButtons();
  void nothingIsForwardedWithoutCallbacks();
  void onlyTheSourceTabForwards();
};

void TestImageWindows::tabs_data() {
  QTest::addColumn<int>("Index");
  QTest::addColumn<QString>("Tab");
  QTest::addColumn<QString>("Caption");
  QTest::addColumn<QString>("View");
  QTest::newRow("Source") << 0 << "TabSource" << "Source" << "ImageSource";
  QTest::newRow("Output") << 1 << "TabResult" << "Output" << "ImageRes";
  QTest::newRow("Stretch") << 2 << "TabStretch" << "Stretch" << "ImageStretch";
  QTest::newRow("Edge detection") << 3 << "TabConv" << "Edge detection" << "ImageConv";
  QTest::newRow("Seams") << 4 << "TabLines" << "Source image with seams" << "ImageLines";
  QTest::newRow("Offsets") << 5 << "tabOffset" << "Offset visualization" << "ImageOffset";
  QTest::newRow("Energy") << 6 << "tabEnergy" << "Energy image" << "ImageEnergy";
}

// Each row looks up a tab by index and checks its object name, caption and the TImage32 inside it;
// the view must sit at (0, 0) in a scroll area and be the entry of Views() at the same index.
void TestImageWindows::tabs() {
  QFETCH(int, Index);
  QFETCH(QString, Tab);
  QFETCH(QString, Caption);
  QFETCH(QString, View);
  TfrmResult Window;
  QCOMPARE(Window.PageControl1->count(), 7);
  QCOMPARE(Window.PageControl1->widget(Index)->objectName(), Tab);
  QCOMPARE(Window.PageControl1->tabText(Index), Caption);
  auto *Image = Window.PageControl1->widget(Index)->findChild<TImage32 *>(View);
  QVERIFY(Image);
  // A scroll area's widget is parented to its viewport, so the view's parent is the viewport and
  // the viewport's parent is the scroll area.
  QVERIFY(Image->parentWidget()->parentWidget()->inherits("QScrollArea"));
  QCOMPARE(Window.Views().at(Index), Image);
  QCOMPARE(Image->pos(), QPoint(0, 0));
  // The tab shown at creation is "Output".
  QCOMPARE(Window.PageControl1->currentWidget(), Window.TabResult);
}

// BitmapImage must wrap the bitmap's own memory: equal data pointers show that no pixels were
// copied.
void TestImageWindows::bitmapIsShownWithoutCopy() {
  TImage32 View;
  TBitmap32 Bitmap = Filled(3, 2, Color32(10, 20, 30, 40));
  Bitmap.Pixel(2, 1) = Color32(200, 100, 50, 255);
  View.SetBitmap(std::move(Bitmap));
  const QImage Image = BitmapImage(View.Bitmap());
  QCOMPARE(Image.format(), QImage::Format_ARGB32);
  QCOMPARE(static_cast<const void *>(Image.constBits()),
           static_cast<const void *>(View.Bitmap().Bits()));
  // Color32 takes red, green, blue, alpha, and ARGB32 packs them alpha first: (200, 100, 50, 255)
  // reads back as 0xFFC86432 and (10, 20, 30, 40) as 0x280A141E, the colour stored without
  // premultiplying.
  QCOMPARE(Image.pixel(2, 1), QRgb(0xFFC86432));
  QCOMPARE(Image.pixel(0, 0), QRgb(0x280A141E));
  // An empty TBitmap32 yields a null QImage.
  QVERIFY(BitmapImage(TBitmap32()).isNull());
}

// The view's size follows its bitmap: set at SetBitmap, and after the bitmap is resized or deleted
// in place, picked up by Invalidate or Repaint.
void TestImageWindows::viewFitsItsBitmap() {
  TImage32 View;
  QCOMPARE(View.size(), QSize(0, 0));
  View.SetBitmap(Filled(300, 200, 0xFF808080u));
  QCOMPARE(View.size(), QSize(300, 200));
  View.Bitmap().SetSize(40, 50);
  View.Invalidate();
  QCOMPARE(View.size(), QSize(40, 50));
  View.Bitmap().Delete();
  View.Repaint();
  QCOMPARE(View.size(), QSize(0, 0));
}

// An alpha of 0 still grabs as the full colour, so the view paints its bitmap as opaque; the grab
// is 4 x 4 because the view took the bitmap's size.
void TestImageWindows::opaqueBitmapShowsItsColoursWhateverTheAlpha() {
  TImage32 View;
  View.SetBitmap(Filled(4, 4, Color32(200, 60, 20, 0)));
  const QImage Shot = View.grab().toImage();
  QCOMPARE(Shot.size(), QSize(4, 4));
  QCOMPARE(QColor(Shot.pixel(1, 2)), QColor(200, 60, 20));
}

void TestImageWindows::layersBlendAboveTheView() {
  TImage32 View;
  View.SetBitmap(Filled(10, 10, Color32(100, 100, 100)));
  // Passing the view as owner registers the layer in View.Layers().
  auto *Layer = new TBitmapLayer(&View);
  QCOMPARE(View.Layers().size(), std::size_t(1));
  Layer->Bitmap.SetSize(10, 10);
  Layer->Bitmap.DrawMode = TDrawMode::dmBlend;
  Layer->Bitmap.MasterAlpha = 125;
  Layer->Bitmap.Pixel(3, 3) = 0xC8FF0000u;
  int Changes = 0;
  Layer->OnChange = [&Changes](TBitmapLayer *) { ++Changes; };
  Layer->SetLocation(QRectF(0, 0, 10, 10));
  Layer->SetCropped(true);
  // SetLocation and SetCropped each raise OnChange once.
  QCOMPARE(Changes, 2);

  const QImage Shot = View.grab().toImage();
  // A pixel of alpha 200 under master alpha 125 weighs 200 * 125 / 255 / 255.
  const double W = 200.0 * 125 / 255 / 255;
  const QColor Blended(Shot.pixel(3, 3));
  // With W about 0.3845, red becomes 100 + 155 * W, about 159.6, and green 100 * (1 - W), about
  // 61.5; the tolerance of 2 covers rounding in the blend.
  QVERIFY(qAbs(Blended.red() - (100 + (255 - 100) * W)) <= 2);
  QVERIFY(qAbs(Blended.green() - 100 * (1 - W)) <= 2);
  // Transparent layer pixels leave the picture as it is.
  QCOMPARE(QColor(Shot.pixel(5, 5)), QColor(100, 100, 100));

  // Deleting the layer takes it out of View.Layers(), and the next grab shows the bare picture
  // again.
  delete Layer;
  QVERIFY(View.Layers().empty());
  QCOMPARE(QColor(View.grab().toImage().pixel(3, 3)), QColor(100, 100, 100));
}

// A 2 x 2 layer stretched over the 4 x 4 view: with nearest-neighbour sampling each layer pixel
// fills a whole 2 x 2 block, so pixels (1, 1), (2, 1), (1, 2) and (3, 3) show the pure red, green,
// blue and white of their blocks.
void TestImageWindows::stretchedLayerUsesNearestNeighbour() {
  TImage32 View;
  View.SetBitmap(Filled(4, 4, Color32(0, 0, 0)));
  auto *Layer = new TBitmapLayer(&View);
  Layer->Bitmap.SetSize(2, 2);
  Layer->Bitmap.Pixel(0, 0) = Color32(255, 0, 0);
  Layer->Bitmap.Pixel(1, 0) = Color32(0, 255, 0);
  Layer->Bitmap.Pixel(0, 1) = Color32(0, 0, 255);
  Layer->Bitmap.Pixel(1, 1) = Color32(255, 255, 255);
  Layer->SetLocation(QRectF(0, 0, 4, 4));
  const QImage Shot = View.grab().toImage();
  QCOMPARE(QColor(Shot.pixel(1, 1)), QColor(255, 0, 0));
  QCOMPARE(QColor(Shot.pixel(2, 1)), QColor(0, 255, 0));
  QCOMPARE(QColor(Shot.pixel(1, 2)), QColor(0, 0, 255));
  QCOMPARE(QColor(Shot.pixel(3, 3)), QColor(255, 255, 255));
}

// Both window kinds are hidden, not destroyed, by close(): they can be shown again and their views
// still hold the bitmaps set before.
void TestImageWindows::closingHidesAndKeepsThePicture() {
  TfrmResult Multi;
  TfrmSource Source;
  Multi.ImageRes->SetBitmap(Filled(5, 5, 0xFF00FF00u));
  Source.Image1->SetBitmap(Filled(6, 6, 0xFF0000FFu));
  for (TImageForm *Form : {static_cast<TImageForm *>(&Multi), static_cast<TImageForm *>(&Source)}) {
    Form->Show();
    QVERIFY(Form->isVisible());
    QVERIFY(Form->close());
    QVERIFY(!Form->isVisible());
    Form->Show();
    QVERIFY(Form->isVisible());
  }
  QCOMPARE(Multi.ImageRes->Bitmap().Width(), 5);
  QCOMPARE(Source.Image1->Bitmap().Pixel(0, 0), 0xFF0000FFu);
}

// The outer size counts the window frame; by the numbers below, the source window's frame adds 17
// to the width and 39 to the height of its client area.
void TestImageWindows::outerSizes() {
  TfrmSource Source;
  QCOMPARE(Source.pos(), QPoint(0, 450));
  QCOMPARE(Source.OuterWidth(), 818);
  QCOMPARE(Source.OuterHeight(), 641);
  // A 300 x 200 picture: the window becomes 317 x 239, and the picture
  // fills its client area exactly.
  Source.Image1->SetBitmap(Filled(300, 200, 0xFF808080u));
  // 317 x 239 outer, less the 17 x 39 frame, leaves exactly the bitmap's 300 x 200, which the
  // viewport check confirms once the window is exposed.
  Source.SetOuterSize(300 + 17, 200 + 39);
  QCOMPARE(Source.OuterWidth(), 317);
  QCOMPARE(Source.OuterHeight(), 239);
  Source.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Source));
  QCOMPARE(Source.ScrollBox->viewport()->size(), QSize(300, 200));

  TfrmResult Multi;
  QCOMPARE(Multi.pos(), QPoint(823, 0));
  QCOMPARE(Multi.size(), QSize(825, 638));
  // Setting the height after the width must leave the width as it was set.
  Multi.SetOuterWidth(525);
  QCOMPARE(Multi.OuterWidth(), 525);
  Multi.SetOuterHeight(270);
  QCOMPARE(Multi.OuterHeight(), 270);
  QCOMPARE(Multi.OuterWidth(), 525);
  // Sizes below the frame keep a client area of at least one pixel.
  Multi.SetOuterSize(0, -5);
  QVERIFY(Multi.width() >= 1 && Multi.height() >= 1);
}

// The client area, 200 x 150, is smaller than the 1000 x 700 picture; the view keeps the picture's
// own size instead of scaling it, so both scroll bars get a range.
void TestImageWindows::largePictureScrollsAtScaleOne() {
  TfrmSource Source;
  Source.SetOuterSize(200 + 17, 150 + 39);
  Source.Image1->SetBitmap(Filled(1000, 700, 0xFF336699u));
  Source.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Source));
  QCOMPARE(Source.Image1->size(), QSize(1000, 700));
  QVERIFY(Source.ScrollBox->horizontalScrollBar()->maximum() > 0);
  QVERIFY(Source.ScrollBox->verticalScrollBar()->maximum() > 0);
}

void TestImageWindows::tabsWrapWhenTheWindowIsNarrow() {
  TfrmResult Multi;
  Multi.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Multi));
  QTabBar *Bar = Multi.PageControl1->tabBar();
  // One row of tabs at the starting width; at an outer width of 525 they must wrap onto at least
  // two rows, waited for with QTRY because the layout settles after the resize.
  const int OneRow = Bar->height();
  Multi.SetOuterWidth(525);
  QTRY_VERIFY(Bar->height() >= 2 * OneRow);
  // Every tab stays reachable by a click.
  for (int I = 0; I < Multi.PageControl1->count(); ++I) {
    const QString Caption = Multi.PageControl1->tabText(I);
    bool Clicked = false;
    for (int Y = 2; Y < Bar->height() && !Clicked; Y += 4)
      for (int X = 2; X < Bar->width() && !Clicked; X += 8) {
        QTest::mouseClick(Bar, Qt::LeftButton, Qt::NoModifier, QPoint(X, Y));
        Clicked = Multi.PageControl1->currentIndex() == I;
      }
    QVERIFY2(Clicked, qPrintable(Caption));
  }
  // Back at the starting client width of 825 plus the frame, the bar returns to a single row.
  Multi.SetOuterWidth(825 + TImageForm::FrameWidth);
  QTRY_COMPARE(Bar->height(), OneRow);
}

// Rows are built twice, for the source-only window and for the source tab of the multi-tab window.
// The picture's edges are tried one pixel either side; drags forward only with the left button and
// no modifier, while presses and releases forward with either button and with Shift.
void TestImageWindows::forwarding_data() {
  QTest::addColumn<bool>("MultiTab");
  QTest::addColumn<QString>("Action");
  QTest::addColumn<Qt::MouseButton>("Button");
  QTest::addColumn<Qt::KeyboardModifiers>("Modifiers");
  QTest::addColumn<QPoint>("Pos");
  QTest::addColumn<bool>("Forwarded");

  for (bool Multi : {false, true}) {
    const QByteArray W = Multi ? "multi-tab: " : "source-only: ";
    // The picture is 40 x 30: its last column is 39, its last row 29.
    QTest::newRow(W + "press at the last column") << Multi << "press" << Qt::LeftButton
                                                  << Qt::KeyboardModifiers() << QPoint(39, 29)
                                                  << true;
    QTest::newRow(W + "press one pixel right of the picture")
        << Multi << "press" << Qt::LeftButton << Qt::KeyboardModifiers() << QPoint(40, 10) << false;
    QTest::newRow(W + "press below the picture") << Multi << "press" << Qt::LeftButton
                                                 << Qt::KeyboardModifiers() << QPoint(10, 30)
                                                 << false;
    QTest::newRow(W + "right press") << Multi << "press" << Qt::RightButton
                                     << Qt::KeyboardModifiers() << QPoint(0, 3) << true;
    QTest::newRow(W + "press with Shift") << Multi << "press" << Qt::LeftButton
                                          << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                          << QPoint(5, 5) << true;
    QTest::newRow(W + "release inside") << Multi << "release" << Qt::LeftButton
                                        << Qt::KeyboardModifiers() << QPoint(0, 2) << true;
    QTest::newRow(W + "release with Shift") << Multi << "release" << Qt::LeftButton
                                            << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                            << QPoint(3, 4) << true;
    QTest::newRow(W + "release outside") << Multi << "release" << Qt::LeftButton
                                         << Qt::KeyboardModifiers() << QPoint(-1, 5) << false;
    QTest::newRow(W + "left drag inside") << Multi << "drag" << Qt::LeftButton
                                          << Qt::KeyboardModifiers() << QPoint(20, 15) << true;
    QTest::newRow(W + "left drag outside") << Multi << "drag" << Qt::LeftButton
                                           << Qt::KeyboardModifiers() << QPoint(45, 15) << false;
    QTest::newRow(W + "right drag") << Multi << "drag" << Qt::RightButton
                                    << Qt::KeyboardModifiers() << QPoint(20, 15) << false;
    QTest::newRow(W + "left drag with Shift") << Multi << "drag" << Qt::LeftButton
                                              << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                              << QPoint(20, 15) << false;
    QTest::newRow(W + "left drag with Ctrl") << Multi << "drag" << Qt::LeftButton
                                             << Qt::KeyboardModifiers(Qt::ControlModifier)
                                             << QPoint(20, 15) << false;
  }
}

// A press, release or drag on the window's source view (QTest takes the
// point (0, 0) for the view's centre, so no row uses it). A drag presses at
// (1, 1) with Button, moves to Pos with Modifiers held and releases there.
void TestImageWindows::forwarding() {
  QFETCH(bool, MultiTab);
  QFETCH(QString, Action);
  QFETCH(Qt::MouseButton, Button);
  QFETCH(Qt::KeyboardModifiers, Modifiers);
  QFETCH(QPoint, Pos);
  QFETCH(bool, Forwarded);

  // Form owns whichever window the row asks for, and View is that window's source view; the
  // unique_ptr deletes the window at the end of the test.
  std::unique_ptr<TImageForm> Form;
  TImage32 *View;
  if (MultiTab) {
    auto *Multi = new TfrmResult;
    // The source tab is made current because only its view forwards events, as
    // onlyTheSourceTabForwards checks.
    Multi->PageControl1->setCurrentWidget(Multi->TabSource);
    View = Multi->ImageSource;
    Form.reset(Multi);
  } else {
    auto *Source = new TfrmSource;
    View = Source->Image1;
    Form.reset(Source);
  }
  View->SetBitmap(Filled(40, 30, 0xFF808080u));
  QList<TCall> Calls;
  Record(Form.get(), Calls);
  Form->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form.get()));

  QString Kind;
  if (Action == "press") {
    QTest::mousePress(View, Button, Modifiers, Pos);
    // Each action is completed with the opposite event at (-5, -5), outside the picture, so that
    // event adds no call of the kind being counted.
    QTest::mouseRelease(View, Button, Modifiers, QPoint(-5, -5));
    Kind = "down";
  } else if (Action == "release") {
    QTest::mousePress(View, Button, Qt::KeyboardModifiers(), QPoint(-5, -5));
    QTest::mouseRelease(View, Button, Modifiers, Pos);
    Kind = "up";
  } else {
    QTest::mousePress(View, Button, Qt::KeyboardModifiers(), QPoint(1, 1));
    // QTest::mouseMove takes no modifiers, so a move with modifiers goes through mouseEvent; in
    // both cases the button pressed at (1, 1) is still down.
    if (Modifiers == Qt::KeyboardModifiers())
      QTest::mouseMove(View, Pos);
    else
      QTest::mouseEvent(QTest::MouseMove, View, Qt::NoButton, Modifiers, Pos);
    QTest::mouseRelease(View, Button, Qt::KeyboardModifiers(), QPoint(-5, -5));
    Kind = "move";
  }

  // Only calls of the action's kind count: a drag's press at (1, 1) lies inside the picture and
  // records a "down" that must not be taken for the move.
  QList<TCall> OfKind;
  for (const TCall &C : Calls)
    if (C.Kind == Kind) OfKind << C;
  QCOMPARE(OfKind.size(), Forwarded ? 1 : 0);
  if (!Forwarded) return;
  const TCall &C = OfKind[0];
  // A forwarded move comes only with the left button and no modifier, so its Shift state must be
  // exactly ssLeft; a down must include the flag of its own button, and ssShift must match the
  // Shift modifier in every kind.
  QCOMPARE(C.Sender, View);
  QCOMPARE(C.X, Pos.x());
  QCOMPARE(C.Y, Pos.y());
  if (Kind != "move")
    QCOMPARE(C.Button, Button == Qt::LeftButton ? TMouseButton::mbLeft : TMouseButton::mbRight);
  if (Kind == "move") QCOMPARE(C.Shift, TShiftState(ssLeft));
  if (Kind == "down") QVERIFY(C.Shift & (Button == Qt::LeftButton ? ssLeft : ssRight));
  QCOMPARE(bool(C.Shift & ssShift), bool(Modifiers & Qt::ShiftModifier));
}

// Buttons and modifiers are stored as plain int so the table needs no extra meta-types; they are
// cast back to their flag types when the event is built.
void TestImageWindows::moveWithModifiersOrOtherButtons_data() {
  QTest::addColumn<int>("Buttons");
  QTest::addColumn<int>("Modifiers");
  QTest::addColumn<bool>("Forwarded");
  QTest::newRow("left alone") << int(Qt::LeftButton) << 0 << true;
  QTest::newRow("no button") << 0 << 0 << false;
  QTest::newRow("left and right") << int(Qt::LeftButton | Qt::RightButton) << 0 << false;
  QTest::newRow("left and middle") << int(Qt::LeftButton | Qt::MiddleButton) << 0 << false;
  QTest::newRow("middle") << int(Qt::MiddleButton) << 0 << false;
  QTest::newRow("left with Alt") << int(Qt::LeftButton) << int(Qt::AltModifier) << false;
}

// Moves delivered as the window system would send them, with any set of
// held buttons.
void TestImageWindows::moveWithModifiersOrOtherButtons() {
  QFETCH(int, Buttons);
  QFETCH(int, Modifiers);
  QFETCH(bool, Forwarded);
  TfrmSource Source;
  Source.Image1->SetBitmap(Filled(40, 30, 0xFF808080u));
  QList<TCall> Calls;
  Record(&Source, Calls);
  // The event's own button is NoButton, as a move changes no button, and Buttons is the set held
  // during it; sendEvent delivers it straight to the view, without the window being shown.
  const QPointF At(12, 7);
  QMouseEvent Move(QEvent::MouseMove, At, Source.Image1->mapToGlobal(At), Qt::NoButton,
                   Qt::MouseButtons(Buttons), Qt::KeyboardModifiers(Modifiers));
  QCoreApplication::sendEvent(Source.Image1, &Move);
  // Only the left button alone, with no modifier, yields a call.
  QCOMPARE(Calls.size(), Forwarded ? 1 : 0);
}

// The first press, move and release go to a view whose window has no callbacks set; the test only
// needs them to complete.
void TestImageWindows::nothingIsForwardedWithoutCallbacks() {
  TfrmSource Source;
  Source.Image1->SetBitmap(Filled(10, 10, 0xFF808080u));
  Source.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Source));
  QTest::mousePress(Source.Image1, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(2, 2));
  QTest::mouseMove(Source.Image1, QPoint(3, 3));
  QTest::mouseRelease(Source.Image1, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(3, 3));
  // An empty picture takes no events either.
  QList<TCall> Calls;
  Record(&Source, Calls);
  // With the picture emptied, even (0, 1) lies outside it, so neither the press nor the release is
  // forwarded.
  Source.Image1->SetBitmap(TBitmap32());
  QTest::mousePress(Source.Image1, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(0, 1));
  QTest::mouseRelease(Source.Image1, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(0, 1));
  QVERIFY(Calls.isEmpty());
}

void TestImageWindows::onlyTheSourceTabForwards() {
  TfrmResult Multi;
  QList<TCall> Calls;
  Record(&Multi, Calls);
  Multi.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Multi));
  // Each of the seven views gets a 20 x 20 picture, its tab is made current (the view's third
  // ancestor: viewport, scroll area, tab page) and a click lands at (5, 5); only the source view's
  // down and up may be recorded.
  for (TImage32 *View : Multi.Views()) {
    View->SetBitmap(Filled(20, 20, 0xFF808080u));
    Multi.PageControl1->setCurrentWidget(View->parentWidget()->parentWidget()->parentWidget());
    QTest::mousePress(View, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(5, 5));
    QTest::mouseRelease(View, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(5, 5));
  }
  QCOMPARE(Calls.size(), 2);
  QCOMPARE(Calls[0].Sender, Multi.ImageSource);
  QCOMPARE(Calls[1].Sender, Multi.ImageSource);
}

QTEST_MAIN(TestImageWindows)
#include "tst_ImageWindows.moc"
