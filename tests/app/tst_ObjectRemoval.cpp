// "Remove by width" and "Remove by height" in the main window: the size
// limit and its warning, "Resize after removing", the indicators and the
// time afterwards; on a real photograph with a dog painted for removal,
// the result against the built qor-carve given the same mask.
#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <memory>

#include "Frm_MainUnit.h"
#include "Frm_Result.h"
#include "QORImageLoaderFactory.h"
#include "TestPictures.h"
#include "U_Controls.h"
#include "U_MaskModel.h"
#include "U_MessageBox.h"
#include "U_PngWriter.h"
#include "MainWindowTestSupport.h"
#include "frm_ImageDepart.h"

using namespace qor;
using namespace qor::test;

namespace {

const QString TooLarge = QStringLiteral(
    "Sorry, the portion of the image to be removed\rcannot be grater than half the image.");

// Two white dogs under a tree, 512 x 384.
TBitmap32 Dogs() {
  const QImage Photo(QStringLiteral(QOR_CORPUS_DIR "/photos/IMG-20191006-WA0002.jpg"));
  return FromImage(Photo.scaled(512, 384, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
// An outline around the right-hand dog, in its picture.
const QList<QPoint> RightDog = {
    {254, 118}, {300, 114}, {322, 138}, {346, 132}, {374, 148}, {382, 210}, {378, 274},
    {356, 274}, {344, 234}, {310, 238}, {300, 248}, {268, 252}, {256, 200}, {252, 160}};

TBitmap32 Ramp(int W, int H) {
  TBitmap32 B(W, H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X)
      B.Pixel(X, Y) = Color32(std::uint8_t((X * 9 + Y) % 200), std::uint8_t((Y * 5 + X * X) % 230),
                              std::uint8_t((X * Y) % 250));
  return B;
}

}  // namespace

class TestObjectRemoval : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void sizeLimit_data();
  void sizeLimit();
  void resizeAfterRemoving_data();
  void resizeAfterRemoving();
  void withoutMaskOnlyTheTimeIsShown();
  void removalWaitsLikeEveryCarvingCommand();
  void closingDuringARemovalStopsIt();
  void dogMaskAsByQorCarve();

 private:
  TImage32 *SourceView() { return FrmMain->frmSource->Image1; }
  // A 120 x 90 picture whose columns 50..57, rows 20..69, are marked for
  // removal, and the animation on, so that a removal pauses between seams.
  void MarkBandAnimated() {
    FrmMain->TakePicture(Ramp(120, 90));
    FrmMain->SpTBxDitch->click();
    Drag(SourceView(), {QPoint(50, 20), QPoint(58, 70)});
    FrmMain->mnuAnimFast->trigger();
  }
  // The output picture and the working mask: no remove mark is left inside
  // the output.
  void ExpectNoMarkInOutput() {
    const TBitmap32 &Output = FrmMain->frmResult->ImageRes->Bitmap();
    QCOMPARE(CountCells(FrmMain->Workspace.Mask, Output.Width(), Output.Height(), mcRemove), 0);
  }
  // The picture and the dog's outline painted for removal, as PNG files.
  void PaintRightDog(const QString &PicturePath, const QString &MaskPath);
  // Runs qor-carve with Args and loads its output.
  void RunQorCarve(const QStringList &Args, const QString &Output, TBitmap32 &Result);

  std::unique_ptr<TFrmMain> FrmMain;
  QStringList Messages;
};

void TestObjectRemoval::init() {
  FrmMain = ShownMainWindow(Messages);
  QVERIFY(FrmMain);
}

void TestObjectRemoval::cleanup() {
  FrmMain.reset();
  SetMessageBoxAnswerer({});
}

void TestObjectRemoval::sizeLimit_data() {
  QTest::addColumn<bool>("ByWidth");
  QTest::addColumn<int>("Marked");
  QTest::addColumn<bool>("Warns");
  QTest::newRow("by width, 48 of 100 columns") << true << 48 << false;
  QTest::newRow("by width, 49 of 100 columns") << true << 49 << true;
  QTest::newRow("by height, 28 of 60 rows") << false << 28 << false;
  QTest::newRow("by height, 29 of 60 rows") << false << 29 << true;
}

// A source 100 wide and 60 high: a marked band just under half of it is
// removed and the picture comes back to its size; one more column (row)
// brings the warning and nothing is carved.
void TestObjectRemoval::sizeLimit() {
  QFETCH(bool, ByWidth);
  QFETCH(int, Marked);
  QFETCH(bool, Warns);
  FrmMain->TakePicture(Ramp(100, 60));
  FrmMain->SpTBxDitch->click();
  // Taller than wide for vertical seams, wider than tall for horizontal
  // ones, so that the button of the direction is the advised one.
  if (ByWidth)
    Drag(SourceView(), {QPoint(30, 2), QPoint(30 + Marked, 58)});
  else
    Drag(SourceView(), {QPoint(20, 10), QPoint(70, 10 + Marked)});
  QCOMPARE((ByWidth ? FrmMain->edHMaskSize : FrmMain->edVMaskSize)->text(), QString::number(Marked));
  QCOMPARE((ByWidth ? FrmMain->btRemVert : FrmMain->btRemHor)->Color(), Warns ? clRed : clGreen);
  const TBitmap32 Before = FrmMain->frmResult->ImageRes->Bitmap();

  (ByWidth ? FrmMain->btRemVert : FrmMain->btRemHor)->click();
  QVERIFY(FrmMain->Modified);
  ExpectTimeShown(*FrmMain);
  QVERIFY(FrmMain->btRemVert->IsDefaultColor());
  QVERIFY(FrmMain->btRemHor->IsDefaultColor());
  if (Warns) {
    QCOMPARE(Messages, QStringList{TooLarge});
    QVERIFY(SamePixels(FrmMain->frmResult->ImageRes->Bitmap(), Before));
    return;
  }
  QVERIFY(Messages.isEmpty());
  const TBitmap32 &Output = FrmMain->frmResult->ImageRes->Bitmap();
  QCOMPARE(Output.Width(), 100);
  QCOMPARE(Output.Height(), 60);
  QCOMPARE(FrmMain->seEndingWidth->value(), 100);
  QCOMPARE(FrmMain->seEndingHeight->value(), 60);
  ExpectNoMarkInOutput();
  QVERIFY(!FrmMain->AdvProgress->isVisible());
  QVERIFY(!FrmMain->RemovingObjects);
}

void TestObjectRemoval::resizeAfterRemoving_data() {
  QTest::addColumn<bool>("ByWidth");
  QTest::newRow("by width") << true;
  QTest::newRow("by height") << false;
}

// Unchecked "Resize after removing" leaves the picture narrower (lower) by
// the passes, at least one per marked column (row); the target follows.
void TestObjectRemoval::resizeAfterRemoving() {
  QFETCH(bool, ByWidth);
  FrmMain->TakePicture(Ramp(120, 90));
  FrmMain->cxBackToOr->trigger();
  QVERIFY(!FrmMain->cxBackToOr->isChecked());
  FrmMain->SpTBxDitch->click();
  Drag(SourceView(), {QPoint(50, 40), QPoint(62, 52)});
  (ByWidth ? FrmMain->btRemVert : FrmMain->btRemHor)->click();
  const TBitmap32 &Output = FrmMain->frmResult->ImageRes->Bitmap();
  QVERIFY((ByWidth ? Output.Width() : Output.Height()) <= (ByWidth ? 120 : 90) - 12);
  QCOMPARE(ByWidth ? Output.Height() : Output.Width(), ByWidth ? 90 : 120);
  QCOMPARE(FrmMain->seEndingWidth->value(), Output.Width());
  QCOMPARE(FrmMain->seEndingHeight->value(), Output.Height());
  ExpectNoMarkInOutput();
  // The source mask is untouched: the command can run again, from the
  // source, to the same result.
  const TBitmap32 First = Output;
  (ByWidth ? FrmMain->btRemVert : FrmMain->btRemHor)->click();
  QVERIFY(SamePixels(FrmMain->frmResult->ImageRes->Bitmap(), First));
  QVERIFY(Messages.isEmpty());
}

void TestObjectRemoval::withoutMaskOnlyTheTimeIsShown() {
  FrmMain->TakePicture(Ramp(80, 60));
  // Enabled by hand: no mark has been drawn.
  FrmMain->btRemVert->setEnabled(true);
  FrmMain->btRemVert->click();
  ExpectTimeShown(*FrmMain);
  QVERIFY(!FrmMain->Modified);
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), 80);
  // Without a picture nothing at all happens.
  FrmMain->TakePicture(TBitmap32());
  FrmMain->lblTime->clear();
  FrmMain->btRemVert->setEnabled(true);
  FrmMain->btRemVert->click();
  QVERIFY(FrmMain->lblTime->text().isEmpty());
  QVERIFY(Messages.isEmpty());
}

// With animation the removal pauses between seams; meanwhile the picture's
// commands and the mask tools are disabled and presses change nothing.
void TestObjectRemoval::removalWaitsLikeEveryCarvingCommand() {
  MarkBandAnimated();
  int Pauses = 0, InTheLoop = 0;
  QTimer Presser;
  connect(&Presser, &QTimer::timeout, [&] {
    if (!FrmMain->CommandRunning()) return;
    ++Pauses;
    InTheLoop += FrmMain->RemovingObjects;  // the rest are the seams put back
    for (QWidget *W : std::initializer_list<QWidget *>{
             FrmMain->btRemVert, FrmMain->btRemHor, FrmMain->btCarvColumn, FrmMain->SpTBxDitch,
             FrmMain->btPolygon, SourceView(), FrmMain->frmResult->ImageSource})
      QVERIFY2(!W->isEnabled(), qPrintable(W->objectName()));
    FrmMain->btRemHor->click();
    FrmMain->btRemVertClick();  // even called directly, it waits its turn
    Drag(SourceView(), {QPoint(5, 5), QPoint(40, 40)});
  });
  Presser.start(0);
  FrmMain->btRemVert->click();
  Presser.stop();
  QVERIFY(InTheLoop > 0 && Pauses > InTheLoop);
  QVERIFY(!FrmMain->CommandRunning());
  QVERIFY(!FrmMain->RemovingObjects);
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), 120);
  QCOMPARE(FrmMain->Workspace.SourceMask(10, 10), std::uint8_t(0));
  QVERIFY(FrmMain->btRemVert->isEnabled() && FrmMain->btRemHor->isEnabled());
  QVERIFY(SourceView()->isEnabled());
  ExpectNoMarkInOutput();
  QVERIFY(Messages.isEmpty());
}

// Closing the window during a removal asks the exit prompt; "No" stops the
// removal at its next pause, with the progress bar hidden and the removal
// flag cleared.
void TestObjectRemoval::closingDuringARemovalStopsIt() {
  MarkBandAnimated();
  FrmMain->Modified = true;
  SetMessageBoxAnswerer([this](const TMessageBoxRequest &R) {
    Messages << R.Text;
    return TModalResult::mrNo;
  });
  QTimer::singleShot(0, FrmMain.get(), [&] {
    QVERIFY(FrmMain->CommandRunning());
    FrmMain->close();
  });
  FrmMain->btRemVert->click();
  QVERIFY(!FrmMain->CommandRunning());
  QCOMPARE(Messages.size(), 1);
  QVERIFY(!FrmMain->RemovingObjects);
  QVERIFY(!FrmMain->AdvProgress->isVisible());
  QVERIFY(!FrmMain->isVisible());
}

void TestObjectRemoval::PaintRightDog(const QString &PicturePath, const QString &MaskPath) {
  const std::string Problem = test::TestPictureProblem(QOR_CORPUS_DIR "/photos/IMG-20191006-WA0002.jpg");
  QVERIFY2(Problem.empty(), Problem.c_str());
  const TBitmap32 Picture = Dogs();
  QCOMPARE(Picture.Width(), 512);
  std::vector<std::uint8_t> Data;
  QVERIFY(EncodePng(Picture, Data));
  QFile File(PicturePath);
  QVERIFY(File.open(QIODevice::WriteOnly));
  QCOMPARE(File.write(reinterpret_cast<const char *>(Data.data()), qint64(Data.size())), qint64(Data.size()));
  File.close();

  FrmMain->ck_fullview->trigger();
  FrmMain->OpenPicture(PicturePath);
  QCOMPARE(FrmMain->SourceWidth, 512);
  FrmMain->btPolygon->click();
  FrmMain->SpTBxDitch->click();
  for (const QPoint &P : RightDog) Click(SourceView(), P);
  Click(SourceView(), QPoint(10, 10), Qt::RightButton);
  // A protected patch on the other dog's face.
  FrmMain->btRectangle->click();
  FrmMain->SptBxKeep->click();
  Drag(SourceView(), {QPoint(180, 105), QPoint(225, 165)});
  QVERIFY(FrmMain->btRemVert->isEnabled());
  QCOMPARE(FrmMain->btRemVert->Color(), clGreen);
  Data.clear();
  QVERIFY(EncodePng(FrmMain->MaskLayer->Bitmap, Data));
  QFile Mask(MaskPath);
  QVERIFY(Mask.open(QIODevice::WriteOnly));
  QCOMPARE(Mask.write(reinterpret_cast<const char *>(Data.data()), qint64(Data.size())), qint64(Data.size()));
}

void TestObjectRemoval::RunQorCarve(const QStringList &Args, const QString &Output, TBitmap32 &Result) {
#ifdef QOR_CARVE_EXE
  QProcess Carve;
  Carve.start(QStringLiteral(QOR_CARVE_EXE), Args);
  QVERIFY(Carve.waitForFinished(300000));
  QCOMPARE(Carve.exitStatus(), QProcess::NormalExit);
  QVERIFY2(Carve.exitCode() == 0, Carve.readAllStandardError().constData());
  QCOMPARE(int(LoadFile(&Result, nullptr, QFile::encodeName(Output).toStdString(), {}, LM_FULLVIEW)),
           int(lrDone));
#else
  Q_UNUSED(Args);
  Q_UNUSED(Output);
  Q_UNUSED(Result);
#endif
}

// The right-hand dog painted for removal and removed by width: no mark is
// left in the output, which has the source size, and qor-carve given the
// same picture and mask delivers the same pixels; so it does with the same
// mask as a protect and remove mask for "Apply".
void TestObjectRemoval::dogMaskAsByQorCarve() {
#ifndef QOR_CARVE_EXE
  QSKIP("qor-carve is not built");
#else
  QTemporaryDir Dir;
  QVERIFY(Dir.isValid());
  const QString Picture = Dir.filePath(QStringLiteral("dogs.png"));
  const QString Mask = Dir.filePath(QStringLiteral("mask.png"));
  const QString Output = Dir.filePath(QStringLiteral("out.png"));
  PaintRightDog(Picture, Mask);
  if (QTest::currentTestFailed()) return;
  QVERIFY(CountCells(FrmMain->Workspace.SourceMask, 512, 384, mcRemove) > 10000);
  const TBitmap32 &Window = FrmMain->frmResult->ImageRes->Bitmap();
  // The window's result and qor-carve's for the same picture and mask.
  const auto ExpectSameAsQorCarve = [&](QStringList Args) {
    Args.prepend(QStringLiteral("-q"));
    Args << QStringLiteral("--mask") << Mask << Picture << QStringLiteral("-o") << Output;
    TBitmap32 Program;
    RunQorCarve(Args, Output, Program);
    QVERIFY2(SamePixels(Window, Program), qPrintable(Args.join(' ')));
  };

  FrmMain->btRemVert->click();
  QVERIFY(Messages.isEmpty());
  QCOMPARE(Window.Width(), 512);
  QCOMPARE(Window.Height(), 384);
  ExpectNoMarkInOutput();
  ExpectSameAsQorCarve({QStringLiteral("--remove-objects"), QStringLiteral("width")});
  // "auto" picks the green button: width.
  ExpectSameAsQorCarve({QStringLiteral("--remove-objects"), QStringLiteral("auto")});

  // Without "Resize after removing" the picture stays narrower, as with
  // --no-resize-back.
  FrmMain->cxBackToOr->trigger();
  FrmMain->btRemVert->click();
  QVERIFY(Window.Width() < 512);
  ExpectSameAsQorCarve({QStringLiteral("--remove-objects"), QStringLiteral("width"),
                        QStringLiteral("--no-resize-back")});

  FrmMain->seEndingWidth->setValue(400);
  FrmMain->seEndingHeight->setValue(360);
  FrmMain->btGO->click();
  QCOMPARE(Window.Width(), 400);
  QCOMPARE(Window.Height(), 360);
  ExpectSameAsQorCarve({QStringLiteral("--size"), QStringLiteral("400x360")});
  QVERIFY(Messages.isEmpty());
#endif
}

QTEST_MAIN(TestObjectRemoval)
#include "tst_ObjectRemoval.moc"
