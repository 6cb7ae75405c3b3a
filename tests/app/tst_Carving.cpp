// The carving commands in the main window: "Apply", the single-seam
// commands, the presets and the target limits, on a real photograph, with
// the views compared against the engine driven directly and the output
// against the built qor-carve.
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "Frm_MainUnit.h"
#include "Frm_Result.h"
#include "QORImageLoaderFactory.h"
#include "TestPictures.h"
#include "U_CarvingCommands.h"
#include "U_AllResamplers.h"
#include "U_CarvingWorkspace.h"
#include "U_Controls.h"
#include "U_MessageBox.h"
#include "frm_ImageDepart.h"
#include "MainWindowTestSupport.h"

using namespace qor;
using namespace qor::test;

namespace {

// The photograph every test carves: 451 x 300.
QImage ChelseaImage() {
  // The file is read on the first call only, and every later call returns that same image. When
  // the file cannot be read the image is null, which init checks before any test body uses it.
  static const QImage Image(QStringLiteral(QOR_CORPUS_DIR "/photos/chelsea.png"));
  return Image;
}
// The whole photograph as a 451 x 300 bitmap, its ARGB32 rows copied one by one by FromImage.
TBitmap32 Chelsea() { return FromImage(ChelseaImage()); }
// Its top-left 300 x 200.
TBitmap32 Chelsea300x200() { return FromImage(ChelseaImage().copy(0, 0, 300, 200)); }

// The engine alone on a picture, with a host that shows nothing.
struct TReference {
  // Host is declared before Engine, so it is built first and already exists when Engine takes it
  // by reference.
  TSilentCarvingHost Host;
  TCarvingWorkspace Engine{Host};
  // Loads the picture into the engine, so the reference starts from the same state the window
  // reaches after TakePicture.
  explicit TReference(const TBitmap32 &Picture) { Engine.ResetWorkspace(Picture); }
  // The bitmap the silent host holds for view V after the engine's last Show call.
  const TBitmap32 &View(TCarvingView V) { return Host.ViewBitmap(V); }
};

// Counts the paint events a widget receives, and runs a callback on each.
class TPaintCounter : public QObject {
 public:
  // The widget is held in a QPointer, so if it is destroyed before the counter, the destructor
  // sees null and skips removing the filter.
  explicit TPaintCounter(QWidget *Widget) : FWidget(Widget) { Widget->installEventFilter(this); }
  ~TPaintCounter() override {
    if (FWidget) FWidget->removeEventFilter(this);
  }
  // Paint events seen since construction.
  int Count = 0;
  // Runs inside the filter, before the widget paints itself, so it sees the widget's state at that
  // paint.
  std::function<void()> OnPaint;

 protected:
  // Answers false, so every paint still reaches the widget; counting never suppresses drawing.
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Watched == FWidget && Event->type() == QEvent::Paint) {
      ++Count;
      if (OnPaint) OnPaint();
    }
    return false;
  }

 private:
  QPointer<QWidget> FWidget;
};

// One message box request as the answerer received it, kept so that tests can check the text, icon
// and buttons of a limit warning.
struct TMessage {
  QString Text;
  TMsgIcon Icon;
  TMsgButtons Buttons;
};

}  // namespace

// Qt Test runs each private slot as a test, calls init before it and cleanup after it, and runs a
// test once per row of its _data slot.
class TestCarving : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void takingAPictureShowsItAndResetsTheEngine();
  void applyShowsTheEngineOutput_data();
  void applyShowsTheEngineOutput();
  void applyMatchesQorCarve_data();
  void applyMatchesQorCarve();
  void progressBarFollowsTheSeams();
  void showEnergyImage_data();
  void showEnergyImage();
  void animationRepaintsTheOutputPerSeam();
  void applyWithTheCurrentSizeCarvesNothing();
  void enlargementsWidenTheMultiTabWindow_data();
  void enlargementsWidenTheMultiTabWindow();
  void singleSeamCommandsContinueFromTheOutput();
  void presets();
  void typedAspectRatioIsNoCommand();
  void targetLimits_data();
  void targetLimits();
  void newPictureRaisesNoLimitWarning_data();
  void newPictureRaisesNoLimitWarning();
  void commandsDoNothingWithoutAPicture();
  void stretchViewFollowsTheOutput();

 private:
  // Sets width, then height. Setting a spin box past its limit clamps it and raises a warning (see
  // targetLimits), so values beyond the limits do not pass through unchanged.
  void SetTarget(int Width, int Height) {
    FrmMain->seEndingWidth->setValue(Width);
    FrmMain->seEndingHeight->setValue(Height);
  }

  // A fresh window for each test, made in init and destroyed in cleanup.
  std::unique_ptr<TFrmMain> FrmMain;
  // Texts, icons and buttons of every message box raised since init.
  QList<TMessage> Messages;
};

void TestCarving::init() {
  // Checked first, so that a missing or unreadable photograph fails with its path and not as a
  // null image.
  const std::string Problem = test::TestPictureProblem(QOR_CORPUS_DIR "/photos/chelsea.png");
  QVERIFY2(Problem.empty(), Problem.c_str());
  QVERIFY2(!ChelseaImage().isNull(), QOR_CORPUS_DIR "/photos/chelsea.png");
  Messages.clear();
  // Every box is answered with no button, so no dialog blocks the test. The lambda captures this;
  // cleanup clears it so it is not called once the test is done.
  SetMessageBoxAnswerer([this](const TMessageBoxRequest &R) {
    Messages << TMessage{R.Text, R.Icon, R.Buttons};
    return TModalResult::mrNone;
  });
  FrmMain = std::make_unique<TFrmMain>();
  FrmMain->show();
  QVERIFY(QTest::qWaitForWindowExposed(FrmMain.get()));
}

// The window is destroyed while the answerer is still set, so any box it raises while closing is
// still answered without blocking.
void TestCarving::cleanup() {
  FrmMain.reset();
  SetMessageBoxAnswerer({});
}

void TestCarving::takingAPictureShowsItAndResetsTheEngine() {
  const TBitmap32 Picture = Chelsea();
  FrmMain->TakePicture(Picture);
  QCOMPARE(FrmMain->SourceWidth, 451);
  QCOMPARE(FrmMain->SourceHeight, 300);
  QCOMPARE(FrmMain->txtstartingWidth->text(), QStringLiteral("451"));
  QCOMPARE(FrmMain->txtstartingHeight->text(), QStringLiteral("300"));
  QCOMPARE(FrmMain->seEndingWidth->value(), 451);
  QCOMPARE(FrmMain->seEndingHeight->value(), 300);
  QVERIFY(FrmMain->frmResult->isVisible());
  QVERIFY(FrmMain->frmSource->isVisible());
  QVERIFY(!FrmMain->Modified);
  // The windows fit the picture.
  QCOMPARE(FrmMain->frmSource->OuterWidth(), 451 + 17);
  QCOMPARE(FrmMain->frmSource->OuterHeight(), 300 + 39);
  QCOMPARE(FrmMain->frmResult->OuterWidth(), 525);
  QCOMPARE(FrmMain->frmResult->OuterHeight(), 370);

  // The engine driven alone on the same picture. The window's views must match it pixel for pixel.
  TReference Reference(Picture);
  QVERIFY(SamePixels(FrmMain->frmResult->ImageRes->Bitmap(), Reference.View(TCarvingView::ImageRes)));
  QVERIFY(SamePixels(FrmMain->frmResult->ImageConv->Bitmap(), Reference.View(TCarvingView::ImageConv)));
  // Both source views show the picture as the engine sees it, which is
  // also the first output.
  QVERIFY(SamePixels(FrmMain->frmSource->Image1->Bitmap(), Reference.View(TCarvingView::ImageRes)));
  QVERIFY(SamePixels(FrmMain->frmResult->ImageSource->Bitmap(), Reference.View(TCarvingView::ImageRes)));
  // The energy view stays empty unless "show energy" is checked, as showEnergyImage shows.
  QVERIFY(FrmMain->frmResult->ImageEnergy->Bitmap().Empty());
  QVERIFY(Messages.isEmpty());

  // An empty picture leaves every view empty.
  FrmMain->TakePicture(TBitmap32());
  QCOMPARE(FrmMain->SourceWidth, 0);
  QVERIFY(FrmMain->frmResult->ImageRes->Bitmap().Empty());
  QVERIFY(FrmMain->frmSource->Image1->Bitmap().Empty());
}

void TestCarving::applyShowsTheEngineOutput_data() {
  QTest::addColumn<int>("Width");
  QTest::addColumn<int>("Height");
  QTest::addColumn<int>("Steps");
  QTest::addColumn<bool>("ShowSeams");
  QTest::addColumn<bool>("KeepCentered");
  QTest::addColumn<bool>("L2");
  // For example, "narrower" removes 40 columns. "narrower, then taller" removes 20 columns and
  // then adds 15 rows. "L2 norm" adds 10 columns in 2 steps and removes 20 rows.
  QTest::newRow("narrower") << 411 << 300 << 1 << false << false << false;
  QTest::newRow("lower") << 451 << 270 << 1 << false << false << false;
  QTest::newRow("wider in 3 steps") << 476 << 300 << 3 << false << false << false;
  QTest::newRow("narrower, then taller") << 431 << 315 << 1 << false << false << false;
  QTest::newRow("seams shown, kept centered") << 421 << 310 << 1 << true << true << false;
  QTest::newRow("L2 norm") << 461 << 280 << 2 << false << false << true;
}

void TestCarving::applyShowsTheEngineOutput() {
  QFETCH(int, Width);
  QFETCH(int, Height);
  QFETCH(int, Steps);
  QFETCH(bool, ShowSeams);
  QFETCH(bool, KeepCentered);
  QFETCH(bool, L2);
  const TBitmap32 Picture = Chelsea();
  FrmMain->TakePicture(Picture);
  // Each action is checkable and starts unchecked in the fresh window, so one trigger checks it.
  if (ShowSeams) FrmMain->cxShowAddedLines->trigger();
  if (KeepCentered) FrmMain->mnuKeepCentered->trigger();
  if (L2) FrmMain->mnuL2->trigger();
  QCOMPARE(FrmMain->mnuL2->isChecked(), L2);
  SetTarget(Width, Height);
  FrmMain->seSteps->setValue(Steps);
  FrmMain->btGO->click();

  // Replays what the window is expected to do, width before height. A removal is followed by
  // ShowResult and then ShowEdgeView. An enlargement is done in the EnlargementSteps chunks,
  // followed by ComputeEnergy (2 with L2, otherwise 0 for columns and 1 for rows), ShowEdgeView
  // and then ShowResult.
  TReference Reference(Picture);
  TCarvingWorkspace &E = Reference.Engine;
  E.ShowSeams = ShowSeams;
  Reference.Host.OptKeepCentered = KeepCentered;
  Reference.Host.OptL2Norm = L2;
  if (Width < 451) {
    E.RemoveColumns(451 - Width);
    E.ShowResult();
    E.ShowEdgeView(0);
  } else if (Width > 451) {
    for (int S : EnlargementSteps(Width - 451, Steps)) E.AddColumns(S);
    E.ComputeEnergy(L2 ? 2 : 0);
    E.ShowEdgeView(0);
    E.ShowResult();
  }
  if (Height < 300) {
    E.RemoveLines(300 - Height);
    E.ShowResult();
    E.ShowEdgeView(1);
  } else if (Height > 300) {
    for (int S : EnlargementSteps(Height - 300, Steps)) E.AddLines(S);
    E.ComputeEnergy(L2 ? 2 : 1);
    E.ShowEdgeView(1);
    E.ShowResult();
  }

  // All four result views are compared, not only the output, so a difference in the seam or offset
  // views is caught too.
  const TfrmResult &R = *FrmMain->frmResult;
  QCOMPARE(R.ImageRes->Bitmap().Width(), Width);
  QCOMPARE(R.ImageRes->Bitmap().Height(), Height);
  QVERIFY(SamePixels(R.ImageRes->Bitmap(), Reference.View(TCarvingView::ImageRes)));
  QVERIFY(SamePixels(R.ImageConv->Bitmap(), Reference.View(TCarvingView::ImageConv)));
  QVERIFY(SamePixels(R.ImageLines->Bitmap(), Reference.View(TCarvingView::ImageLines)));
  QVERIFY(SamePixels(R.ImageOffset->Bitmap(), Reference.View(TCarvingView::ImageOffset)));
  QVERIFY(R.ImageEnergy->Bitmap().Empty());
  // The progress bar must be hidden again once the command ends.
  QVERIFY(!FrmMain->AdvProgress->isVisible());
  QCOMPARE(FrmMain->seEndingWidth->value(), Width);
  QCOMPARE(FrmMain->seEndingHeight->value(), Height);
  QVERIFY(FrmMain->Modified);
  ExpectTimeShown(*FrmMain);
  QVERIFY(Messages.isEmpty());
}

void TestCarving::applyMatchesQorCarve_data() {
  QTest::addColumn<QString>("Photo");
  QTest::addColumn<int>("Width");
  QTest::addColumn<int>("Height");
  QTest::addColumn<bool>("CenteredWithSeams");
  // building.jpg is 868 x 600, chelsea.png 451 x 300.
  QTest::newRow("narrower and lower") << "building.jpg" << 800 << 560 << false;
  QTest::newRow("wider and taller") << "building.jpg" << 940 << 640 << false;
  QTest::newRow("narrower and lower, centered with seams") << "building.jpg" << 790 << 570 << true;
  QTest::newRow("wider and taller, centered with seams") << "building.jpg" << 920 << 650 << true;
  QTest::newRow("PNG, narrower and taller, centered with seams") << "chelsea.png" << 400 << 330 << true;
}

// "Apply" without "Multi-step process" and qor-carve with the same options
// deliver the same pixels; the program's output goes through PNG and back
// through the program's loader.
void TestCarving::applyMatchesQorCarve() {
#ifndef QOR_CARVE_EXE
  QSKIP("qor-carve is not built");
#else
  QFETCH(QString, Photo);
  QFETCH(int, Width);
  QFETCH(int, Height);
  QFETCH(bool, CenteredWithSeams);
  const QString Path = QStringLiteral(QOR_CORPUS_DIR "/photos/") + Photo;
  const std::string Problem = test::TestPictureProblem(Path.toStdString());
  QVERIFY2(Problem.empty(), Problem.c_str());

  // The window opens the photograph as "Load" does, in full size mode so
  // that it is not reduced.
  FrmMain->ck_fullview->trigger();
  QVERIFY(FrmMain->ck_fullview->isChecked());
  QVERIFY(!FrmMain->mnuMultiStep->isChecked());
  FrmMain->OpenPicture(Path);
  QVERIFY(FrmMain->SourceWidth > 0);
  // The same target and options are passed to qor-carve as are set in the window; -q is added to
  // these arguments.
  QStringList Args{QStringLiteral("-q"), QStringLiteral("--size"),
                   QStringLiteral("%1x%2").arg(Width).arg(Height)};
  if (CenteredWithSeams) {
    FrmMain->mnuKeepCentered->trigger();
    FrmMain->cxShowAddedLines->trigger();
    Args << QStringLiteral("--keep-centered") << QStringLiteral("--show-seams");
  }
  QCOMPARE(FrmMain->mnuKeepCentered->isChecked(), CenteredWithSeams);
  QCOMPARE(FrmMain->cxShowAddedLines->isChecked(), CenteredWithSeams);
  SetTarget(Width, Height);
  FrmMain->btGO->click();
  // A reference into the output view. Nothing after this line changes the view, so it still holds
  // the window's result when compared.
  const TBitmap32 &Window = FrmMain->frmResult->ImageRes->Bitmap();
  QCOMPARE(Window.Width(), Width);
  QCOMPARE(Window.Height(), Height);

  // The directory and out.png are deleted when Dir goes out of scope at the end of the test.
  QTemporaryDir Dir;
  QVERIFY(Dir.isValid());
  const QString Output = Dir.filePath(QStringLiteral("out.png"));
  Args << Path << QStringLiteral("-o") << Output;
  QProcess Carve;
  Carve.start(QStringLiteral(QOR_CARVE_EXE), Args);
  // Waits up to 300000 ms, which is five minutes, for the large photograph to be carved.
  QVERIFY(Carve.waitForFinished(300000));
  QCOMPARE(Carve.exitStatus(), QProcess::NormalExit);
  // On failure, qor-carve's error output becomes the test's message.
  QVERIFY2(Carve.exitCode() == 0, Carve.readAllStandardError().constData());
  TBitmap32 Program;
  // The PNG is read back through the program's own loader, so both sides are compared as TBitmap32
  // after the same decoding. The results are compared as int, because QCOMPARE needs both sides of
  // one type.
  QCOMPARE(int(LoadFile(&Program, nullptr, QFile::encodeName(Output).toStdString(), {}, LM_FULLVIEW)),
           int(lrDone));
  QVERIFY(SamePixels(Window, Program));
  QVERIFY(Messages.isEmpty());
#endif
}

void TestCarving::progressBarFollowsTheSeams() {
  FrmMain->TakePicture(Chelsea());
  QVERIFY(!FrmMain->AdvProgress->isVisible());
  struct TSeen {
    bool Visible;
    QString Text;
    int Value, Maximum;
  };
  QList<TSeen> Seen;
  // Records the bar's state at each paint, not at the end, so the steps it showed during the
  // carving can be checked.
  TPaintCounter Counter(FrmMain->AdvProgress);
  Counter.OnPaint = [&] {
    const QProgressBar *P = FrmMain->AdvProgress;
    Seen << TSeen{P->isVisible(), P->format(), P->value(), P->maximum()};
  };
  // 451 down to 441: 10 columns are removed, so the bar counts to 10.
  SetTarget(441, 300);
  FrmMain->btGO->click();

  // The bar is painted only while shown; once it carries the text of the
  // removal it is painted at every seam, stepping to 10 of 10.
  QList<int> Values;
  for (const TSeen &S : Seen) {
    QVERIFY(S.Visible);
    if (S.Text != QStringLiteral("Removing 10 row(s)")) continue;
    QCOMPARE(S.Maximum, 10);
    // A step can be painted several times, so only changes of value are kept.
    if (Values.isEmpty() || Values.last() != S.Value) Values << S.Value;
  }
  // A paint before the first seam can show 0; it is dropped, so the list holds only the seams
  // done.
  if (!Values.isEmpty() && Values.first() == 0) Values.removeFirst();
  // Exactly one visible step per seam, in order, with none skipped.
  QCOMPARE(Values, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  QVERIFY(!FrmMain->AdvProgress->isVisible());
}

void TestCarving::showEnergyImage_data() {
  QTest::addColumn<bool>("Checked");
  QTest::newRow("unchecked") << false;
  QTest::newRow("checked") << true;
}

void TestCarving::showEnergyImage() {
  QFETCH(bool, Checked);
  if (Checked) FrmMain->mnuSEnergy->trigger();
  QCOMPARE(FrmMain->mnuSEnergy->isChecked(), Checked);
  FrmMain->TakePicture(Chelsea());
  // The energy tab is made current so that its view is shown; a hidden widget gets no paint events
  // to count.
  FrmMain->frmResult->PageControl1->setCurrentWidget(FrmMain->frmResult->tabEnergy);
  QVERIFY(QTest::qWaitForWindowExposed(FrmMain->frmResult));
  // Delivers the pending paints of showing the window before the counter is made, so they are not
  // counted.
  QCoreApplication::processEvents();
  TPaintCounter Counter(FrmMain->frmResult->ImageEnergy);
  // 451 down to 445 is 6 seams, hence the lower bound of 6 paints when the energy view is shown.
  SetTarget(445, 300);
  FrmMain->btGO->click();
  // The energy image is repainted at once for every vertical seam.
  QCOMPARE(!FrmMain->frmResult->ImageEnergy->Bitmap().Empty(), Checked);
  if (Checked)
    QVERIFY2(Counter.Count >= 6, qPrintable(QString::number(Counter.Count)));
  else
    QCOMPARE(Counter.Count, 0);
}

void TestCarving::animationRepaintsTheOutputPerSeam() {
  FrmMain->TakePicture(Chelsea());
  QVERIFY(QTest::qWaitForWindowExposed(FrmMain->frmResult));
  QCoreApplication::processEvents();
  // Without animation the output is repainted once, at the end.
  {
    TPaintCounter Counter(FrmMain->frmResult->ImageRes);
    // 8 columns removed. Up to 2 paints are allowed for the final repaint.
    SetTarget(443, 300);
    FrmMain->btGO->click();
    QVERIFY2(Counter.Count <= 2, qPrintable(QString::number(Counter.Count)));
  }
  // "Fast" pauses 0 ms but repaints every seam.
  FrmMain->mnuAnimFast->trigger();
  QCOMPARE(FrmMain->AnimationDelay, 0);
  QCOMPARE(FrmMain->Workspace.AnimationDelay, 0);
  TPaintCounter Counter(FrmMain->frmResult->ImageRes);
  // "Apply" starts from the source: 451 down to 435 is 16 columns, so at least 16 repaints, one
  // per seam.
  SetTarget(435, 300);
  FrmMain->btGO->click();
  QVERIFY2(Counter.Count >= 16, qPrintable(QString::number(Counter.Count)));
  // The animation changes nothing of the result.
  TReference Reference(Chelsea());
  Reference.Engine.RemoveColumns(16);
  Reference.Engine.ShowResult();
  QVERIFY(SamePixels(FrmMain->frmResult->ImageRes->Bitmap(), Reference.View(TCarvingView::ImageRes)));
}

void TestCarving::applyWithTheCurrentSizeCarvesNothing() {
  FrmMain->TakePicture(Chelsea());
  QVERIFY(QTest::qWaitForWindowExposed(FrmMain->frmResult));
  QCoreApplication::processEvents();
  // A copy taken before the click, so the comparison after the click shows the output did not
  // change.
  const TBitmap32 Output = FrmMain->frmResult->ImageRes->Bitmap();
  TPaintCounter OutputPaints(FrmMain->frmResult->ImageRes);
  TPaintCounter ProgressPaints(FrmMain->AdvProgress);
  QVERIFY(FrmMain->lblTime->text().isEmpty());
  // The target still equals the source size: no seam is carved and neither the output nor the bar
  // is painted, yet the command still marks the work modified and shows its time.
  FrmMain->btGO->click();
  QCOMPARE(OutputPaints.Count, 0);
  QCOMPARE(ProgressPaints.Count, 0);
  QVERIFY(SamePixels(FrmMain->frmResult->ImageRes->Bitmap(), Output));
  QCOMPARE(FrmMain->seEndingWidth->value(), 451);
  QVERIFY(FrmMain->Modified);
  ExpectTimeShown(*FrmMain);
}

void TestCarving::enlargementsWidenTheMultiTabWindow_data() {
  QTest::addColumn<bool>("FullSize");
  QTest::newRow("fitted") << false;
  QTest::newRow("full size mode") << true;
}

void TestCarving::enlargementsWidenTheMultiTabWindow() {
  QFETCH(bool, FullSize);
  FrmMain->TakePicture(Chelsea());
  QCOMPARE(FrmMain->frmResult->OuterWidth(), 525);
  QCOMPARE(FrmMain->frmResult->OuterHeight(), 370);
  if (FullSize) FrmMain->ck_fullview->trigger();
  // Adds 69 columns and 20 rows. In fitted mode the result window grows to 451 + 69 + 28 = 548 by
  // 300 + 20 + 70 = 390. In full size mode it keeps 525 x 370.
  SetTarget(520, 320);
  FrmMain->btGO->click();
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), 520);
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Height(), 320);
  QCOMPARE(FrmMain->frmResult->OuterWidth(), FullSize ? 525 : 451 + 69 + 28);
  QCOMPARE(FrmMain->frmResult->OuterHeight(), FullSize ? 370 : 300 + 20 + 70);
}

void TestCarving::singleSeamCommandsContinueFromTheOutput() {
  const TBitmap32 Picture = Chelsea();
  FrmMain->TakePicture(Picture);
  SetTarget(400, 280);  // targets the user typed: the commands replace one each
  Messages.clear();
  // Removes one column from the current output, 451 to 450. Only the width target follows; the
  // typed height of 280 stays until the row command.
  FrmMain->btCarvColumn->click();
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), 450);
  QCOMPARE(FrmMain->seEndingWidth->value(), 450);
  QCOMPARE(FrmMain->seEndingHeight->value(), 280);
  QVERIFY(FrmMain->Modified);
  ExpectTimeShown(*FrmMain);
  // Cleared, so the next ExpectTimeShown proves the row command wrote its own time.
  FrmMain->lblTime->clear();
  FrmMain->btCarvLine->click();
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Height(), 299);
  QCOMPARE(FrmMain->seEndingWidth->value(), 450);
  QCOMPARE(FrmMain->seEndingHeight->value(), 299);
  ExpectTimeShown(*FrmMain);

  // The reference replays both single seams in order, each followed by ShowResult and then
  // ShowEdgeView, as the window does.
  TReference Reference(Picture);
  Reference.Engine.RemoveColumns(1);
  Reference.Engine.ShowResult();
  Reference.Engine.ShowEdgeView(0);
  Reference.Engine.RemoveLines(1);
  Reference.Engine.ShowResult();
  Reference.Engine.ShowEdgeView(1);
  QVERIFY(SamePixels(FrmMain->frmResult->ImageRes->Bitmap(), Reference.View(TCarvingView::ImageRes)));
  QVERIFY(SamePixels(FrmMain->frmResult->ImageConv->Bitmap(), Reference.View(TCarvingView::ImageConv)));

  // A following "Apply" without "Multi-step process" starts again from the
  // source: 440 wide is the source less 11 columns.
  SetTarget(440, 300);
  FrmMain->btGO->click();
  TReference FromSource(Picture);
  FromSource.Engine.RemoveColumns(11);
  FromSource.Engine.ShowResult();
  QVERIFY(SamePixels(FrmMain->frmResult->ImageRes->Bitmap(), FromSource.View(TCarvingView::ImageRes)));
  QVERIFY(Messages.isEmpty());
}

void TestCarving::presets() {
  const TBitmap32 Picture = Chelsea();
  FrmMain->TakePicture(Picture);
  // 451 x 300 with 16/9: H1 = 253.7 -> 254, W1 = 533.3 -> 533; dW = -82 is
  // not smaller than dH = 46, so 82 columns are added in one step.
  FrmMain->cbAspectRatio->setCurrentIndex(3);
  emit FrmMain->cbAspectRatio->activated(3);
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), 533);
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Height(), 300);
  QCOMPARE(FrmMain->seEndingWidth->value(), 533);
  QCOMPARE(FrmMain->seEndingHeight->value(), 300);
  QCOMPARE(FrmMain->frmResult->OuterWidth(), 533 + 28);
  QVERIFY(FrmMain->Modified);
  ExpectTimeShown(*FrmMain);

  // 82 columns are added in a single step, with the calls in the same order as any enlargement.
  TReference Reference(Picture);
  Reference.Engine.AddColumns(82);
  Reference.Engine.ComputeEnergy(0);
  Reference.Engine.ShowEdgeView(0);
  Reference.Engine.ShowResult();
  QVERIFY(SamePixels(FrmMain->frmResult->ImageRes->Bitmap(), Reference.View(TCarvingView::ImageRes)));
  QVERIFY(SamePixels(FrmMain->frmResult->ImageConv->Bitmap(), Reference.View(TCarvingView::ImageConv)));

  // "4/3" continues from that output: W1 = 400, 133 columns go.
  FrmMain->cbAspectRatio->setCurrentIndex(0);
  emit FrmMain->cbAspectRatio->activated(0);
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), 400);
  QCOMPARE(FrmMain->seEndingWidth->value(), 400);
  // The window only grows.
  QCOMPARE(FrmMain->frmResult->OuterWidth(), 533 + 28);
  QVERIFY(Messages.isEmpty());
}

void TestCarving::typedAspectRatioIsNoCommand() {
  FrmMain->TakePicture(Chelsea());
  QLineEdit *Edit = FrmMain->cbAspectRatio->lineEdit();
  Edit->selectAll();
  // Characters are typed without Enter. The test expects typing alone to carve nothing, modify
  // nothing and show no time.
  QTest::keyClicks(Edit, QStringLiteral("3/2"));
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), 451);
  QVERIFY(!FrmMain->Modified);
  QVERIFY(FrmMain->lblTime->text().isEmpty());
}

void TestCarving::targetLimits_data() {
  QTest::addColumn<bool>("MultiStep");
  QTest::addColumn<int>("NarrowTo");  // an "Apply" first, 0 for none
  QTest::addColumn<bool>("Width");
  QTest::addColumn<int>("Typed");
  QTest::addColumn<int>("Expected");
  QTest::addColumn<QString>("Message");
  const QString W = QStringLiteral("Maximum width."), H = QStringLiteral("Maximum height.");
  // Source 300 x 200.
  QTest::newRow("width up to 599") << false << 0 << true << 599 << 599 << QString();
  QTest::newRow("width 600") << false << 0 << true << 600 << 599 << W;
  QTest::newRow("width far beyond") << false << 0 << true << 10000000 << 599 << W;
  QTest::newRow("height up to 399") << false << 0 << false << 399 << 399 << QString();
  QTest::newRow("height 400") << false << 0 << false << 400 << 399 << H;
  QTest::newRow("source limit after narrowing") << false << 200 << true << 600 << 599 << W;
  QTest::newRow("multi-step after narrowing: 398") << true << 200 << true << 398 << 398 << QString();
  QTest::newRow("multi-step after narrowing: 399") << true << 200 << true << 399 << 398 << W;
  QTest::newRow("multi-step height") << true << 0 << false << 399 << 398 << H;
}

void TestCarving::targetLimits() {
  QFETCH(bool, MultiStep);
  QFETCH(int, NarrowTo);
  QFETCH(bool, Width);
  QFETCH(int, Typed);
  QFETCH(int, Expected);
  QFETCH(QString, Message);
  FrmMain->TakePicture(Chelsea300x200());
  if (MultiStep) FrmMain->mnuMultiStep->trigger();
  if (NarrowTo > 0) {
    // Only the width is set before Apply, so only columns are removed.
    FrmMain->seEndingWidth->setValue(NarrowTo);
    FrmMain->btGO->click();
    QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), NarrowTo);
  }
  QVERIFY(Messages.isEmpty());
  // Width selects which spin box the typed value goes into.
  QSpinBox *Target = Width ? FrmMain->seEndingWidth : FrmMain->seEndingHeight;
  Target->setValue(Typed);
  QCOMPARE(Target->value(), Expected);
  if (Message.isEmpty()) {
    QVERIFY(Messages.isEmpty());
  } else {
    // Exactly one warning, with a warning icon and no button, per clamped value.
    QCOMPARE(Messages.size(), 1);
    QCOMPARE(Messages[0].Text, Message);
    QCOMPARE(Messages[0].Icon, TMsgIcon::Warning);
    QCOMPARE(Messages[0].Buttons, TMsgButtons::mbNone);
  }
  // Typing a target alone never modifies the work; only the narrowing Apply does.
  QVERIFY(!FrmMain->Modified || NarrowTo > 0);
}

void TestCarving::newPictureRaisesNoLimitWarning_data() {
  QTest::addColumn<bool>("MultiStep");
  QTest::newRow("from the source") << false;
  QTest::newRow("multi-step") << true;
}

void TestCarving::newPictureRaisesNoLimitWarning() {
  QFETCH(bool, MultiStep);
  if (MultiStep) FrmMain->mnuMultiStep->trigger();
  FrmMain->TakePicture(Chelsea300x200());
  SetTarget(200, 120);
  FrmMain->btGO->click();
  // A much larger picture: its size is far beyond the old limits.
  FrmMain->TakePicture(FromImage(ChelseaImage().scaled(1400, 700)));
  QCOMPARE(FrmMain->seEndingWidth->value(), 1400);
  QCOMPARE(FrmMain->seEndingHeight->value(), 700);
  QCOMPARE(FrmMain->txtstartingWidth->text(), QStringLiteral("1400"));
  // And back to a small one.
  FrmMain->TakePicture(FromImage(ChelseaImage().scaled(3, 1)));
  QCOMPARE(FrmMain->seEndingWidth->value(), 3);
  QCOMPARE(FrmMain->seEndingHeight->value(), 1);
  QVERIFY(Messages.isEmpty());
}

void TestCarving::commandsDoNothingWithoutAPicture() {
  // -1 means no picture has been taken yet.
  QCOMPARE(FrmMain->SourceWidth, -1);
  // Without a picture 5000 is accepted and kept: no limit applies, and no warning is raised.
  FrmMain->seEndingWidth->setValue(5000);
  FrmMain->seEndingHeight->setValue(5000);
  FrmMain->btGO->click();
  FrmMain->btCarvColumn->click();
  FrmMain->btCarvLine->click();
  FrmMain->cbAspectRatio->setCurrentIndex(1);
  emit FrmMain->cbAspectRatio->activated(1);
  QVERIFY(Messages.isEmpty());
  QVERIFY(!FrmMain->Modified);
  QVERIFY(FrmMain->lblTime->text().isEmpty());
  QCOMPARE(FrmMain->seEndingWidth->value(), 5000);
  QVERIFY(FrmMain->frmResult->ImageRes->Bitmap().Empty());
  QVERIFY(!FrmMain->AdvProgress->isVisible());
}

void TestCarving::stretchViewFollowsTheOutput() {
  // A 400 x 300 crop of the photograph.
  FrmMain->TakePicture(FromImage(ChelseaImage().copy(0, 0, 400, 300)));
  const TfrmResult &R = *FrmMain->frmResult;
  // At the source's size the stretch view is the source as shown.
  QVERIFY(SamePixels(R.ImageStretch->Bitmap(), R.ImageSource->Bitmap()));
  // 100 columns fewer: the whole source squeezed to 300 x 300 by the
  // Gaussian scaler.
  SetTarget(300, 300);
  FrmMain->btGO->click();
  TBitmap32 Expected(300, 300);
  // The expected stretch view is computed from the source view with the same resize call, so only
  // the pixels are compared.
  QVERIFY(ResizeBitmap32(R.ImageSource->Bitmap(), Expected, 10, nullptr, 1));
  QCOMPARE(R.ImageStretch->Bitmap().Width(), 300);
  QVERIFY(SamePixels(R.ImageStretch->Bitmap(), Expected));
  // Down to a single pixel.
  FrmMain->TakePicture(FromImage(ChelseaImage().copy(0, 0, 2, 2)));
  SetTarget(1, 1);
  FrmMain->btGO->click();
  QCOMPARE(R.ImageRes->Bitmap().Width(), 1);
  QCOMPARE(R.ImageStretch->Bitmap().Width(), 1);
  QCOMPARE(R.ImageStretch->Bitmap().Height(), 1);
}

// Makes the application object that the windows need and runs every private slot of TestCarving.
QTEST_MAIN(TestCarving)
#include "tst_Carving.moc"
