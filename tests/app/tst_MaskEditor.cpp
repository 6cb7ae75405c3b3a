// The mask editor in the main window, driven by synthesized mouse events on
// the two "Source" views: the three tools and their mouse protocol, the
// overlays and their mirror, the grids the engine reads, the extent
// indicators, the cursor, and what Load and Reset do to the mask.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "Frm_MainUnit.h"
#include "Frm_Result.h"
#include "U_Controls.h"
#include "U_MaskModel.h"
#include "U_MessageBox.h"
#include "MainWindowTestSupport.h"
#include "frm_ImageDepart.h"

using namespace qor;
using namespace qor::test;

namespace {

// A plain grey picture with a gentle ramp, so every overlay colour stands
// out and the carving has seams to choose.
TBitmap32 Ramp(int W, int H) {
  TBitmap32 B(W, H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X)
      B.Pixel(X, Y) = Color32(std::uint8_t(80 + (X * 7 + Y * 3) % 90), std::uint8_t(100 + (X * Y) % 50),
                              std::uint8_t(120 + (X * 3) % 60));
  return B;
}

}  // namespace

class TestMaskEditor : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void removeRectangle_data();
  void removeRectangle();
  void eraseRectangleClears();
  void rightDragFillsWithoutPreview();
  void brushClicks_data();
  void brushClicks();
  void brushDragsAntialiasAfterTheFirst();
  void polygonFillAndRemoveLastSegment();
  void twoVertexPolygonFillsNothingMore();
  void modifierDragDrawsNothing();
  void dragReleasedOutsideEnds();
  void noModePaintsNothing();
  void buttonsAndCursor();
  void loadAndResetClearTheMask();

 private:
  TImage32 *SourceView() { return FrmMain->frmSource->Image1; }
  TImage32 *MultiTabView() {
    FrmMain->frmResult->PageControl1->setCurrentWidget(FrmMain->frmResult->TabSource);
    return FrmMain->frmResult->ImageSource;
  }
  // Cells of both grids equal to Value inside [X1, X2) x [Y1, Y2) and 0
  // outside.
  void ExpectMarked(int X1, int Y1, int X2, int Y2, std::uint8_t Value) {
    const TCarvingWorkspace &W = FrmMain->Workspace;
    for (const TByteGrid *Grid : {&W.SourceMask, &W.Mask})
      for (int Y = 0; Y < FrmMain->SourceHeight; ++Y)
        for (int X = 0; X < FrmMain->SourceWidth; ++X) {
          const bool Inside = X >= X1 && X < X2 && Y >= Y1 && Y < Y2;
          if ((*Grid)(X, Y) != (Inside ? Value : 0))
            QFAIL(qPrintable(QStringLiteral("cell (%1, %2) is %3").arg(X).arg(Y).arg((*Grid)(X, Y))));
        }
  }
  int CountMarks(std::uint8_t Value) {
    const TByteGrid &Grid = FrmMain->Workspace.SourceMask;
    return int(CountCells(Grid, Grid.Width(), Grid.Height(), Value));
  }
  void ExpectMirrored() {
    QVERIFY(FrmMain->MaskLayer && FrmMain->MaskMirror);
    QVERIFY(SamePixels(FrmMain->MaskLayer->Bitmap, FrmMain->MaskMirror->Bitmap));
  }

  std::unique_ptr<TFrmMain> FrmMain;
  QStringList Messages;
};

void TestMaskEditor::init() {
  FrmMain = ShownMainWindow(Messages);
  QVERIFY(FrmMain);
  FrmMain->TakePicture(Ramp(200, 150));
  QCOMPARE(FrmMain->SourceWidth, 200);
}

void TestMaskEditor::cleanup() {
  FrmMain.reset();
  SetMessageBoxAnswerer({});
}

void TestMaskEditor::removeRectangle_data() {
  QTest::addColumn<bool>("MultiTab");
  QTest::newRow("source-only window") << false;
  QTest::newRow("multi-tab Source tab") << true;
}

// Dragged from (10, 20) to (5, 40): cells x = 5..9, y = 20..39 of both grids
// become 2, whichever window the drag is in, and the removal commands are
// enabled. The preview frame lives from the press to the release.
void TestMaskEditor::removeRectangle() {
  QFETCH(bool, MultiTab);
  TImage32 *View = MultiTab ? MultiTabView() : SourceView();
  FrmMain->SpTBxDitch->click();
  QVERIFY(FrmMain->RemoveMode);
  QVERIFY(!FrmMain->btRemVert->isEnabled());

  Press(View, QPoint(10, 20));
  QVERIFY(FrmMain->PreviewActive);
  QVERIFY(FrmMain->PreviewLayer && FrmMain->PreviewMirror);
  Move(View, QPoint(7, 30));
  Move(View, QPoint(5, 40));
  // The frame of the last move only: columns 5..9, rows 20..39.
  const TBitmap32 &Preview = FrmMain->PreviewLayer->Bitmap;
  QCOMPARE(Preview.Pixel(5, 20), TColor32(0xC8FF0000u));
  QCOMPARE(Preview.Pixel(9, 39), TColor32(0xC8FF0000u));
  QCOMPARE(Preview.Pixel(7, 39), TColor32(0xC8FF0000u));
  QCOMPARE(Preview.Pixel(7, 30), TColor32(0));
  QCOMPARE(Preview.Pixel(10, 30), TColor32(0));  // left by the first frame
  QCOMPARE(Preview.Pixel(5, 40), TColor32(0));
  // Nothing but that frame: the first one (columns 7..9, rows 20..29) is
  // gone.
  int Painted = 0;
  for (int Y = 0; Y < Preview.Height(); ++Y)
    for (int X = 0; X < Preview.Width(); ++X) Painted += Preview.Pixel(X, Y) != 0;
  QCOMPARE(Painted, 2 * 5 + 2 * 20 - 4);
  QVERIFY(SamePixels(Preview, FrmMain->PreviewMirror->Bitmap));
  QCOMPARE(FrmMain->PreviewRect, (TRect{5, 20, 10, 40}));
  QVERIFY(FrmMain->btRemVert->isEnabled());

  Release(View, QPoint(5, 40));
  QVERIFY(!FrmMain->PreviewActive);
  QVERIFY(!FrmMain->PreviewLayer && !FrmMain->PreviewMirror);
  QCOMPARE(FrmMain->frmSource->Image1->Layers().size(), std::size_t(1));
  QCOMPARE(FrmMain->frmResult->ImageSource->Layers().size(), std::size_t(1));
  ExpectMarked(5, 20, 10, 40, mcRemove);
  QCOMPARE(FrmMain->MaskLayer->Bitmap.Pixel(9, 39), TColor32(0xC8FF0000u));
  ExpectMirrored();
  QVERIFY(FrmMain->MaskActive);
  QVERIFY(FrmMain->btRemVert->isEnabled());
  QVERIFY(FrmMain->btRemHor->isEnabled());
  // 20 rows, 5 columns: vertical seams suit it.
  QCOMPARE(FrmMain->edVMaskSize->text(), QStringLiteral("20"));
  QCOMPARE(FrmMain->edHMaskSize->text(), QStringLiteral("5"));
  QCOMPARE(FrmMain->btRemVert->Color(), clGreen);
  QCOMPARE(FrmMain->btCarvColumn->Color(), clGreen);
  QVERIFY(FrmMain->btRemHor->IsDefaultColor());
  QVERIFY(FrmMain->btCarvLine->IsDefaultColor());
  QVERIFY(Messages.isEmpty());
}

// Erasing a protected rectangle clears its cells and makes the overlay
// transparent there.
void TestMaskEditor::eraseRectangleClears() {
  FrmMain->SptBxKeep->click();
  Drag(SourceView(), {QPoint(20, 20), QPoint(60, 50)});
  ExpectMarked(20, 20, 60, 50, mcProtect);
  QCOMPARE(FrmMain->MaskLayer->Bitmap.Pixel(30, 30), TColor32(0xC800FF00u));
  FrmMain->SpTBXErase->click();
  QCOMPARE(FrmMain->SpTBXErase->Color(), clOrange);
  QVERIFY(FrmMain->SptBxKeep->IsDefaultColor());
  Drag(MultiTabView(), {QPoint(20, 20), QPoint(60, 50)});
  QCOMPARE(CountMarks(mcProtect), 0);
  QCOMPARE(FrmMain->MaskLayer->Bitmap.Pixel(30, 30), TColor32(0));
  ExpectMirrored();
  // Both edits still show 0: there never were remove marks.
  QCOMPARE(FrmMain->edHMaskSize->text(), QStringLiteral("0"));
}

// Only the left button moves the preview; a drag with another button still
// fills its rectangle when released.
void TestMaskEditor::rightDragFillsWithoutPreview() {
  FrmMain->SpTBxDitch->click();
  Press(SourceView(), QPoint(40, 30), Qt::RightButton);
  SendMouse(SourceView(), QEvent::MouseMove, QPoint(60, 50), Qt::NoButton, Qt::RightButton);
  QCOMPARE(FrmMain->PreviewRect, TRect());
  Release(SourceView(), QPoint(70, 60), Qt::RightButton);
  ExpectMarked(40, 30, 70, 60, mcRemove);
  QVERIFY(!FrmMain->PreviewLayer);
}

void TestMaskEditor::brushClicks_data() {
  QTest::addColumn<int>("Thickness");
  QTest::addColumn<QPoint>("At");
  QTest::addColumn<QRect>("Marked");  // left, top, width, height
  QTest::newRow("t = 1 at (0, 0)") << 1 << QPoint(0, 0) << QRect(0, 0, 1, 1);
  QTest::newRow("t = 1 at (100, 100)") << 1 << QPoint(100, 100) << QRect(99, 99, 2, 2);
  QTest::newRow("t = 1 at the bottom-right pixel") << 1 << QPoint(199, 149) << QRect(198, 148, 1, 1);
  QTest::newRow("t = 4 at the bottom-right pixel") << 4 << QPoint(199, 149) << QRect(195, 145, 4, 4);
  QTest::newRow("t = 3 at (1, 2)") << 3 << QPoint(1, 2) << QRect(0, 0, 4, 5);
}

void TestMaskEditor::brushClicks() {
  QFETCH(int, Thickness);
  QFETCH(QPoint, At);
  QFETCH(QRect, Marked);
  FrmMain->btBrush->click();
  QCOMPARE(FrmMain->DrawTool, dtBrush);
  FrmMain->speLineThickness->setValue(Thickness);
  FrmMain->SpTBxDitch->click();
  Press(SourceView(), At);
  Release(SourceView(), At);
  ExpectMarked(Marked.left(), Marked.top(), Marked.right() + 1, Marked.bottom() + 1, mcRemove);
  QCOMPARE(FrmMain->MaskLayer->Bitmap.Pixel(Marked.left(), Marked.top()), TColor32(0xC8FF0000u));
  QVERIFY(FrmMain->BrushPath.Points.empty());
  QVERIFY(!FrmMain->BrushPath.Antialiased);
  QVERIFY(FrmMain->btRemHor->isEnabled());
  ExpectMirrored();
}

// The first drag is painted without antialiasing: every overlay pixel is
// the stroke colour or untouched. The next drag is antialiased, and its
// rim pixels blend, marking nothing.
void TestMaskEditor::brushDragsAntialiasAfterTheFirst() {
  FrmMain->btBrush->click();
  FrmMain->speLineThickness->setValue(3);
  FrmMain->SpTBxDitch->click();
  Drag(SourceView(), {QPoint(20, 20), QPoint(60, 35), QPoint(90, 30)});
  const auto CountBlended = [this](int Y1, int Y2) {
    int Blended = 0;
    const TBitmap32 &B = FrmMain->MaskLayer->Bitmap;
    for (int Y = Y1; Y < Y2; ++Y)
      for (int X = 0; X < B.Width(); ++X)
        Blended += B.Pixel(X, Y) != 0 && B.Pixel(X, Y) != 0xFFFF0000u;
    return Blended;
  };
  QCOMPARE(CountBlended(0, 75), 0);
  QVERIFY(CountMarks(mcRemove) > 100);
  // Every painted pixel is a mark, and the stroke reaches 3 pixels on each
  // side of the line.
  QCOMPARE(FrmMain->Workspace.SourceMask(40, 27), std::uint8_t(mcRemove));
  QCOMPARE(FrmMain->Workspace.SourceMask(40, 40), std::uint8_t(0));
  QVERIFY(FrmMain->BrushPath.Antialiased);

  Drag(SourceView(), {QPoint(20, 100), QPoint(70, 117), QPoint(120, 110)});
  QVERIFY(CountBlended(75, 150) > 0);
  QVERIFY(FrmMain->BrushPath.Antialiased);
  ExpectMirrored();
  // A click brings back the unantialiased first drag.
  Press(SourceView(), QPoint(150, 10));
  Release(SourceView(), QPoint(150, 10));
  QVERIFY(!FrmMain->BrushPath.Antialiased);
}

// Left clicks add vertices and paint the open polyline as a band; a right
// click fills the polygon. "Remove last segment" takes back the last edge.
void TestMaskEditor::polygonFillAndRemoveLastSegment() {
  FrmMain->btPolygon->click();
  QVERIFY(FrmMain->btRemVertex->isVisibleTo(FrmMain.get()));
  FrmMain->SpTBxDitch->click();
  TImage32 *View = SourceView();
  Press(View, QPoint(20, 20));
  Release(View, QPoint(20, 20));
  QCOMPARE(CountMarks(mcRemove), 0);  // one vertex is no stroke yet
  for (QPoint P : {QPoint(100, 20), QPoint(100, 100)}) {
    Press(View, P);
    Release(View, P);
  }
  QCOMPARE(FrmMain->PolygonPath.Points.size(), std::size_t(3));
  // The band lies on both sides of each edge.
  QCOMPARE(FrmMain->Workspace.SourceMask(60, 19), std::uint8_t(mcRemove));
  QCOMPARE(FrmMain->Workspace.SourceMask(60, 20), std::uint8_t(mcRemove));
  QCOMPARE(FrmMain->Workspace.SourceMask(99, 60), std::uint8_t(mcRemove));
  QCOMPARE(FrmMain->Workspace.SourceMask(70, 40), std::uint8_t(0));
  QVERIFY(FrmMain->MaskActive);

  FrmMain->btRemVertex->click();
  QCOMPARE(FrmMain->PolygonPath.Points.size(), std::size_t(2));
  QCOMPARE(FrmMain->Workspace.SourceMask(99, 60), std::uint8_t(0));
  QCOMPARE(FrmMain->Workspace.SourceMask(60, 20), std::uint8_t(mcRemove));
  QVERIFY(FrmMain->RemoveMode && !FrmMain->EraseMode);

  Press(View, QPoint(60, 110));
  Press(View, QPoint(5, 5), Qt::RightButton);
  // The triangle (20, 20), (100, 20), (60, 110) is filled; the right click
  // added no vertex.
  QCOMPARE(FrmMain->Workspace.SourceMask(60, 50), std::uint8_t(mcRemove));
  QCOMPARE(FrmMain->Workspace.SourceMask(10, 10), std::uint8_t(0));
  QVERIFY(FrmMain->PolygonPath.Points.empty());
  QVERIFY(FrmMain->PolygonPath.Antialiased && !FrmMain->PolygonPath.Closed);
  ExpectMirrored();
}

void TestMaskEditor::twoVertexPolygonFillsNothingMore() {
  FrmMain->btPolygon->click();
  FrmMain->SptBxKeep->click();
  TImage32 *View = MultiTabView();
  Press(View, QPoint(30, 30));
  Press(View, QPoint(90, 70));
  const TByteGrid Before = FrmMain->Workspace.SourceMask;
  QVERIFY(CountMarks(mcProtect) > 0);
  Press(View, QPoint(150, 20), Qt::RightButton);
  QVERIFY(FrmMain->Workspace.SourceMask == Before);
  QVERIFY(FrmMain->PolygonPath.Points.empty());
}

// A drag begun with Shift (or Ctrl) held draws nothing, with every tool.
void TestMaskEditor::modifierDragDrawsNothing() {
  FrmMain->SpTBxDitch->click();
  for (QPushButton *Tool : {static_cast<QPushButton *>(FrmMain->btRectangle),
                            static_cast<QPushButton *>(FrmMain->btBrush),
                            static_cast<QPushButton *>(FrmMain->btPolygon)}) {
    Tool->click();
    for (Qt::KeyboardModifier Key : {Qt::ShiftModifier, Qt::ControlModifier})
      Drag(SourceView(), {QPoint(10, 10), QPoint(40, 40), QPoint(60, 50)}, Key);
  }
  QVERIFY(!FrmMain->MaskActive);
  QVERIFY(!FrmMain->btRemVert->isEnabled());
  QVERIFY(!FrmMain->PreviewLayer);
  for (int Y = 0; Y < 150; ++Y)
    for (int X = 0; X < 200; ++X) QCOMPARE(FrmMain->MaskLayer->Bitmap.Pixel(X, Y), TColor32(0));
  // The next plain drag draws.
  FrmMain->btRectangle->click();
  Drag(SourceView(), {QPoint(10, 10), QPoint(20, 30)});
  ExpectMarked(10, 10, 20, 30, mcRemove);
}

// The window forwards no release outside the picture; a drag that leaves
// the picture still ends there, at the picture's edge, leaving no preview.
void TestMaskEditor::dragReleasedOutsideEnds() {
  FrmMain->SpTBxDitch->click();
  TImage32 *View = SourceView();
  Press(View, QPoint(150, 100));
  Move(View, QPoint(199, 149));
  Release(View, QPoint(260, 190));
  QVERIFY(!FrmMain->PreviewActive && !FrmMain->PreviewLayer && !FrmMain->PreviewMirror);
  QCOMPARE(View->Layers().size(), std::size_t(1));
  // Up to the edge, the last column and row included.
  ExpectMarked(150, 100, 200, 150, mcRemove);

  FrmMain->btBrush->click();
  FrmMain->SptBxKeep->click();
  Press(View, QPoint(10, 10));
  Move(View, QPoint(30, 12));
  Release(View, QPoint(-20, 12));
  QVERIFY(FrmMain->BrushPath.Points.empty());
  QCOMPARE(FrmMain->Workspace.SourceMask(20, 11), std::uint8_t(mcProtect));
  // A press dragged straight out paints no click square.
  const int Protected = CountMarks(mcProtect);
  Press(View, QPoint(60, 60));
  Release(View, QPoint(60, 400));
  QCOMPARE(CountMarks(mcProtect), Protected);
  // The next click starts afresh.
  Press(View, QPoint(100, 60));
  Release(View, QPoint(100, 60));
  QCOMPARE(FrmMain->Workspace.SourceMask(99, 59), std::uint8_t(mcProtect));
  QCOMPARE(FrmMain->Workspace.SourceMask(30, 12), std::uint8_t(mcProtect));
}

void TestMaskEditor::noModePaintsNothing() {
  QVERIFY(!FrmMain->KeepMode && !FrmMain->RemoveMode && !FrmMain->EraseMode);
  Drag(SourceView(), {QPoint(10, 10), QPoint(50, 50)});
  FrmMain->btBrush->click();
  Drag(SourceView(), {QPoint(10, 10), QPoint(50, 50)});
  QCOMPARE(CountMarks(mcRemove) + CountMarks(mcProtect), 0);
  for (int Y = 0; Y < 150; ++Y)
    for (int X = 0; X < 200; ++X) QCOMPARE(FrmMain->MaskLayer->Bitmap.Pixel(X, Y), TColor32(0));
}

// Each mode and tool button colours itself and uncolours the others; the
// tools show their extra controls and their cursor over both views.
void TestMaskEditor::buttonsAndCursor() {
  FrmMain->SptBxKeep->click();
  QCOMPARE(FrmMain->SptBxKeep->Color(), clGreen);
  FrmMain->SpTBxDitch->click();
  QCOMPARE(FrmMain->SpTBxDitch->Color(), clRed);
  QVERIFY(FrmMain->SptBxKeep->IsDefaultColor());
  QVERIFY(FrmMain->KeepMode == false && FrmMain->RemoveMode);

  QCOMPARE(FrmMain->btRectangle->Color(), clBlue);
  QCOMPARE(SourceView()->cursor().shape(), Qt::CrossCursor);
  FrmMain->btPolygon->click();
  QCOMPARE(FrmMain->btPolygon->Color(), clBlue);
  QVERIFY(FrmMain->btRectangle->IsDefaultColor());
  QCOMPARE(FrmMain->frmResult->ImageSource->cursor().shape(), Qt::CrossCursor);
  QVERIFY(!FrmMain->speLineThickness->isVisibleTo(FrmMain.get()));

  FrmMain->btBrush->click();
  QVERIFY(FrmMain->speLineThickness->isVisibleTo(FrmMain.get()));
  QVERIFY(FrmMain->lblThickness->isVisibleTo(FrmMain.get()));
  QVERIFY(!FrmMain->btRemVertex->isVisibleTo(FrmMain.get()));
  FrmMain->speLineThickness->setValue(10);
  for (TImage32 *View : {SourceView(), FrmMain->frmResult->ImageSource}) {
    QCOMPARE(View->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(View->cursor().pixmap().size(), QSize(23, 23));
    QCOMPARE(View->cursor().hotSpot(), QPoint(11, 11));
  }
  // Too large for a cursor: a cross.
  FrmMain->speLineThickness->setValue(500);
  QCOMPARE(SourceView()->cursor().shape(), Qt::CrossCursor);
  FrmMain->btRectangle->click();
  QCOMPARE(SourceView()->cursor().shape(), Qt::CrossCursor);
}

// Load drops the mask and MaskActive; Reset drops the mask but keeps
// MaskActive. Both drop an unfinished polygon.
void TestMaskEditor::loadAndResetClearTheMask() {
  FrmMain->SpTBxDitch->click();
  Drag(SourceView(), {QPoint(10, 10), QPoint(30, 40)});
  FrmMain->btPolygon->click();
  Press(SourceView(), QPoint(100, 100));
  QCOMPARE(FrmMain->PolygonPath.Points.size(), std::size_t(1));
  QVERIFY(FrmMain->MaskActive);

  FrmMain->SetupPicture();  // what Reset runs after its prompt
  QVERIFY(FrmMain->MaskActive);
  QVERIFY(FrmMain->PolygonPath.Points.empty());
  QCOMPARE(CountMarks(mcRemove), 0);
  QCOMPARE(FrmMain->MaskLayer->Bitmap.Pixel(15, 15), TColor32(0));
  ExpectMirrored();
  QCOMPARE(FrmMain->edVMaskSize->text(), QStringLiteral("0"));
  QVERIFY(!FrmMain->btRemVert->isEnabled());
  QVERIFY(FrmMain->btRemVert->IsDefaultColor());
  QCOMPARE(FrmMain->DrawTool, dtPolygon);
  QVERIFY(FrmMain->RemoveMode);

  Press(SourceView(), QPoint(100, 100));
  FrmMain->TakePicture(Ramp(120, 90));  // what Load ends with
  QVERIFY(!FrmMain->MaskActive);
  QVERIFY(FrmMain->PolygonPath.Points.empty());
  QCOMPARE(FrmMain->MaskLayer->Bitmap.Width(), 120);
  QCOMPARE(FrmMain->MaskMirror->Bitmap.Height(), 90);
  QCOMPARE(FrmMain->Workspace.SourceMask.Width(), 120);
}

QTEST_MAIN(TestMaskEditor)
#include "tst_MaskEditor.moc"
