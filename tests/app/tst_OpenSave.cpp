// Opening, resetting and saving the picture in the main window: the
// prompts that guard unsaved changes (answered through the message-box
// seam), the picture dialogs (answered through their seam), window
// fitting, Reset, the saved file's format by name, and the picture named
// on the command line. Saved files are read back by our loaders and by
// ImageMagick's identify.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTemporaryFile>
#include <QUrl>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <deque>
#include <memory>
#include <optional>

#include "Frm_MainUnit.h"
#include "Frm_Result.h"
#include "QORIJL2Loader.h"
#include "QORImageLoaderFactory.h"
#include "QORMetaData.h"
#include "QORStdLoader.h"
#include "TestPictures.h"
#include "U_Application.h"
#include "U_CarvingWorkspace.h"
#include "U_Controls.h"
#include "U_AllResamplers.h"
#include "U_MessageBox.h"
#include "U_WorkingSize.h"
#include "U_PictureDialog.h"
#include "U_PngWriter.h"
#include "frm_ImageDepart.h"

using namespace qor;

namespace {

const QString LoadPrompt = QStringLiteral("All unsaved changes wil be lost.\rSave before loading?");
const QString ExitPrompt = QStringLiteral("All unsaved changes wil be lost.\rSave before exit?");
const QString ResetPrompt = QStringLiteral("All changes wil be lost.\rProceed anyway ?");
const QString MissingFile = QStringLiteral("File does not exist.");
// The open dialog's filter as the window keeps it: caption and pattern list alternate, separated
// by '|', giving ten pairs. The dialogs test compares opd->Filter to it verbatim, and
// filterInTheToolkitsSyntax checks how QtNameFilters turns each pair into one Qt name filter.
const QString Filter = QStringLiteral(
    "All (*.png;*.png;*.gif;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.png;*.png;*.gif;*.jpg;*.jpeg;"
    "*.bmp;*.ico;*.emf;*.wmf|Portable Network Graphics (*.png)|*.png|Portable Network Graphics "
    "(*.png)|*.png|GIF Image (*.gif)|*.gif|JPEG Image File (*.jpg)|*.jpg|JPEG Image File "
    "(*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|Enhanced Metafiles "
    "(*.emf)|*.emf|Metafiles (*.wmf)|*.wmf");
// Three caption|pattern pairs, counted from 1 by FilterIndex: 1 is JPEG, 2 is PNG and 3 is BMP.
// The extension-less rows of saveFormatFollowsTheName rely on this: "out" with index 2 is written
// as out.png.
const QString SaveFilter = QStringLiteral(
    "JPEG Image File (*.jpg)|*.jpg;*.jpeg|Portable Network Graphics (*.png)|*.png|Bitmaps "
    "(*.bmp)|*.bmp");

// Smooth colour ramps with a fine texture, so that carving has seams to
// choose and a JPEG of it stays close to it.
TBitmap32 Pattern(int Width, int Height, int Seed = 0) {
  // Every channel stays below 256, so the uint8_t casts never wrap. X * 200 / Width is at most 199
  // and Texture at most 15, so red and green reach at most 214; blue runs from 64 to 191.
  TBitmap32 Bitmap(Width, Height);
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X) {
      // Texture repeats every 16 steps along a diagonal. Seed shifts it, so two pictures of the
      // same size with different seeds differ pixel by pixel, such as next.png with seed 5 against
      // start.png with seed 0.
      const int Texture = (X * 7 + Y * 3 + Seed) % 16;
      // Worked example for a 300 x 200 picture, seed 0, at X = 10 and Y = 5. Texture = (70 + 15) %
      // 16 = 5, red = 10 * 200 / 300 + 5 = 11, green = 5 * 200 / 200 + 5 = 10, blue = 15 % 128 +
      // 64 = 79.
      Bitmap.Pixel(X, Y) = Color32(std::uint8_t(X * 200 / Width + Texture),
                                   std::uint8_t(Y * 200 / Height + Texture),
                                   std::uint8_t((X + Y + Seed) % 128 + 64));
    }
  return Bitmap;
}

// Largest and mean difference of the colour bytes (alpha ignored).
struct TDistance {
  // Both defaults are above any single byte difference, which is at most 255. A distance returned
  // unmeasured, for a size mismatch or an empty picture, therefore fails both the lossless
  // "Largest == 0" check and the lossy "Mean < 6" check.
  int Largest = 256;
  double Mean = 256;
};
TDistance ColourDistance(const TBitmap32 &A, const TBitmap32 &B) {
  TDistance D;
  // Only A is tested for emptiness; with equal sizes an empty A means B is empty too. In every
  // such case the 256 defaults come back.
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.Empty()) return D;
  D.Largest = 0;
  double Sum = 0;
  for (int Y = 0; Y < A.Height(); ++Y)
    for (int X = 0; X < A.Width(); ++X)
      for (int Shift : {0, 8, 16}) {
        const int Diff = std::abs(int((A.Pixel(X, Y) >> Shift) & 255) -
                                  int((B.Pixel(X, Y) >> Shift) & 255));
        D.Largest = std::max(D.Largest, Diff);
        Sum += Diff;
      }
  // The sum holds one difference per colour byte, so it is divided by three per pixel. For the 299
  // x 200 output of LoadAndCarve that is 179,400 differences.
  D.Mean = Sum / (3.0 * A.Width() * A.Height());
  return D;
}

// An unreadable or missing file gives an empty array. Magic-number checks with startsWith then
// fail, and the comparison with "old picture" fails instead of reading anything.
QByteArray FileBytes(const QString &Name) {
  QFile File(Name);
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// One record per message box the window raises, appended in order by the answerer installed in
// init. Tests check text, icon and buttons afterwards and count the boxes with Messages.size().
struct TMessage {
  QString Text;
  TMsgIcon Icon;
  TMsgButtons Buttons;
};

}  // namespace

// Qt Test runs each private slot, and each row of a _data table, between init and cleanup. So
// every test starts with a fresh window, an empty folder and empty answer queues.
class TestOpenSave : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void dialogs();
  void filterInTheToolkitsSyntax();
  void loadersAreRegisteredOnceInOrder();
  void openFromTheDialog_data();
  void openFromTheDialog();
  void largePicturesAreReducedOnOpening_data();
  void largePicturesAreReducedOnOpening();
  void failedOpenChangesNothing_data();
  void failedOpenChangesNothing();
  void prompts_data();
  void prompts();
  void exitEndsTheProgramWithoutTheClosePrompt();
  void windowsFitThePicture_data();
  void windowsFitThePicture();
  void resetAfterCarving();
  void resetOnAnEmptyPicture();
  void saveDoesNothingBeforeALoad();
  void cancelledSaveWritesNothing();
  void saveFormatFollowsTheName_data();
  void saveFormatFollowsTheName();
  void savedJpegIsBaselineQuality90();
  void failedSaveKeepsTheOldFile();
  void saveReplacesOnlyRegularFiles();
  void commandLinePicture_data();
  void commandLinePicture();
  void commandLinePictureOpensAtStartUp();
  void commandsWaitWhileACommandRuns();
  void closingDuringACommand_data();
  void closingDuringACommand();
  void loadClearsTheViewsOfTheLastPicture();
  void droppedFileOpens_data();
  void droppedFileOpens();
  void shortcuts();
  void windowsFitTheScreen();
  void dialogsStartWhereThePictureIs();

 private:
  // A picture file in the temporary folder.
  QString WritePicture(const QString &Name, const TBitmap32 &Picture) {
    // Writes through SavePngToFile and returns an empty string when that fails. Callers then see a
    // wrong size or an extra dialog request rather than a crash.
    const QString Path = Folder->filePath(Name);
    if (!SavePngToFile(Picture, QFile::encodeName(Path).toStdString())) return QString();
    return Path;
  }
  // Loads a 300 x 200 picture through the dialog and carves one column.
  void LoadAndCarve() {
    // The dialog route is used on purpose. OpenPicture with an empty name runs the open dialog,
    // which the answerer fills with Path from OpenAnswers.
    const QString Path = WritePicture(QStringLiteral("start.png"), Pattern(300, 200));
    OpenAnswers.push_back(Path);
    FrmMain->OpenPicture(QString());
    QCOMPARE(FrmMain->SourceWidth, 300);
    // Carving one column takes the 300-wide output to 299 and marks the work as modified. Tests
    // that follow use this to tell "still carved" (299) from "reset" (300).
    FrmMain->btCarvColumnClick();
    QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), 299);
    QVERIFY(FrmMain->Modified);
    // The load's own dialog request is forgotten here, so tests count only the dialogs their
    // commands run.
    OpenRequests.clear();
  }

  // Destroyed first in cleanup, while the answerers are still installed, so anything the window
  // asks while closing is answered by the test.
  std::unique_ptr<TFrmMain> FrmMain;
  // A fresh temporary folder per test. Resetting it in cleanup removes the folder and every file a
  // test wrote.
  std::unique_ptr<QTemporaryDir> Folder;
  QList<TMessage> Messages;
  // Consumed front first, one answer per message box, prompts and error boxes alike. An empty
  // queue answers mrNone, the result of a box closed without a button.
  std::deque<TModalResult> Answers;  // mrNone once they run out
  // Names the dialogs answer; an empty name, or none left, cancels.
  std::deque<QString> OpenAnswers, SaveAnswers;
  // Every dialog request is recorded, answered or cancelled, so tests can check both that a dialog
  // ran and what it was given: title, filters, folder and proposed name.
  QList<TPictureDialogRequest> OpenRequests, SaveRequests;
  // Counts the calls of the terminate handler that init installs in place of ending the program.
  // exitEndsTheProgramWithoutTheClosePrompt removes that handler to use the real ending.
  int Terminations = 0;
};

// The queues and counters are cleared before the answerers are installed, and the window is made
// last. Nothing the window does can run before the test's answers are in place.
void TestOpenSave::init() {
  Folder = std::make_unique<QTemporaryDir>();
  QVERIFY(Folder->isValid());
  Messages.clear();
  Answers.clear();
  OpenAnswers.clear();
  SaveAnswers.clear();
  OpenRequests.clear();
  SaveRequests.clear();
  Terminations = 0;
  // Records the request and then answers it. A test scripts a whole sequence of boxes by pushing
  // answers in order, such as mrNo then mrCancel in exitEndsTheProgramWithoutTheClosePrompt.
  SetMessageBoxAnswerer([this](const TMessageBoxRequest &R) {
    Messages << TMessage{R.Text, R.Icon, R.Buttons};
    if (Answers.empty()) return TModalResult::mrNone;
    const TModalResult Answer = Answers.front();
    Answers.pop_front();
    return Answer;
  });
  // Kind picks the record list and the queue, so open and save dialogs are scripted separately.
  // Each dialog run takes at most one name from its own queue.
  SetPictureDialogAnswerer([this](const TPictureDialogRequest &R) -> std::optional<QString> {
    const bool Open = R.Kind == TPictureDialogKind::pdOpen;
    (Open ? OpenRequests : SaveRequests) << R;
    auto &Queue = Open ? OpenAnswers : SaveAnswers;
    const QString Answer = Queue.empty() ? QString() : Queue.front();
    if (!Queue.empty()) Queue.pop_front();
    // A queued empty name becomes a cancel, just as an empty queue does. Pushing QString(), as
    // shortcuts and the saCancel rows of prompts do, scripts a cancelled dialog.
    if (Answer.isEmpty()) return std::nullopt;
    return Answer;
  });
  SetTerminateHandler([this] { ++Terminations; });
  FrmMain = std::make_unique<TFrmMain>();
}

// Teardown reverses init: the window goes first, then the answerers and the terminate handler
// return to their defaults, and only then the folder, which the window may still have touched.
void TestOpenSave::cleanup() {
  FrmMain.reset();
  SetMessageBoxAnswerer({});
  SetPictureDialogAnswerer({});
  SetTerminateHandler({});
  Folder.reset();
}

void TestOpenSave::dialogs() {
  // Properties as the window set them up, before any run. Open defaults to the "jpg" extension,
  // save to none, and both start on the first filter pair.
  QCOMPARE(FrmMain->opd->objectName(), QStringLiteral("opd"));
  QCOMPARE(FrmMain->opd->Title, QStringLiteral("Open image"));
  QCOMPARE(FrmMain->opd->DefaultExt, QStringLiteral("jpg"));
  QCOMPARE(FrmMain->opd->Filter, Filter);
  QCOMPARE(FrmMain->opd->FilterIndex, 1);
  QCOMPARE(FrmMain->spd->objectName(), QStringLiteral("spd"));
  QCOMPARE(FrmMain->spd->Title, QStringLiteral("Save image"));
  QCOMPARE(FrmMain->spd->DefaultExt, QString());
  QCOMPARE(FrmMain->spd->Filter, SaveFilter);
  QCOMPARE(FrmMain->spd->FilterIndex, 1);

  // What reaches the dialogs when they run.
  FrmMain->OpenPicture(QString());
  QCOMPARE(OpenRequests.size(), 1);
  // The request carries the main window as its owner, and the filter already converted by
  // QtNameFilters, not the '|' string.
  QCOMPARE(OpenRequests[0].Owner, FrmMain.get());
  QCOMPARE(OpenRequests[0].Title, QStringLiteral("Open image"));
  QCOMPARE(OpenRequests[0].DefaultExt, QStringLiteral("jpg"));
  QCOMPARE(OpenRequests[0].NameFilters, QtNameFilters(Filter));
  QCOMPARE(OpenRequests[0].FilterIndex, 1);

  // A picture that did not come from a file, so SaveResult has something to save. Without any
  // picture, SaveResult runs no dialog at all (saveDoesNothingBeforeALoad).
  FrmMain->TakePicture(Pattern(20, 10));
  FrmMain->SaveResult();
  QCOMPARE(SaveRequests.size(), 1);
  QCOMPARE(SaveRequests[0].Title, QStringLiteral("Save image"));
  QCOMPARE(SaveRequests[0].DefaultExt, QString());
  QCOMPARE(SaveRequests[0].NameFilters, QtNameFilters(SaveFilter));
}

void TestOpenSave::filterInTheToolkitsSyntax() {
  // Each caption is followed by its patterns in parentheses, with ';' turned into spaces. The
  // captions keep their own parenthesised lists, so those appear twice.
  const QStringList Expected = {
      "All (*.png;*.png;*.gif;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf) "
      "(*.png *.png *.gif *.jpg *.jpeg *.bmp *.ico *.emf *.wmf)",
      "Portable Network Graphics (*.png) (*.png)",
      "Portable Network Graphics (*.png) (*.png)",
      "GIF Image (*.gif) (*.gif)",
      "JPEG Image File (*.jpg) (*.jpg)",
      "JPEG Image File (*.jpeg) (*.jpeg)",
      "Bitmaps (*.bmp) (*.bmp)",
      "Icons (*.ico) (*.ico)",
      "Enhanced Metafiles (*.emf) (*.emf)",
      "Metafiles (*.wmf) (*.wmf)",
  };
  QCOMPARE(QtNameFilters(Filter), Expected);
  // An empty filter gives no entries, and a lone caption without patterns gets the catch-all
  // "(*)". For example "Odd" becomes "Odd (*)".
  QCOMPARE(QtNameFilters(QString()), QStringList());
  QCOMPARE(QtNameFilters(QStringLiteral("Odd")), QStringList{QStringLiteral("Odd (*)")});

  // The toolkit's dialog lists the captions exactly as written, the
  // duplicated PNG entry included, and filters by the patterns.
  QFileDialog Dialog;
  // The toolkit's own dialog is used so that its combo box, named fileTypeCombo, can be found
  // among its children. HideNameFilterDetails makes the combo show only the caption, dropping the
  // appended pattern list.
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  Dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  Dialog.setNameFilters(QtNameFilters(Filter));
  auto *Types = Dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
  QVERIFY(Types != nullptr);
  QStringList Captions;
  for (int I = 0; I < Types->count(); ++I) Captions << Types->itemText(I);
  // Splitting on '|' puts the captions at even indices 0, 2, 4, …, and the patterns at odd ones,
  // so stepping by 2 collects what the combo should show.
  const QStringList Parts = Filter.split(QLatin1Char('|'));
  QStringList Written;
  for (int I = 0; I < Parts.size(); I += 2) Written << Parts[I];
  QCOMPARE(Captions, Written);
}

void TestOpenSave::loadersAreRegisteredOnceInOrder() {
  const QString Path = WritePicture(QStringLiteral("a.png"), Pattern(30, 20));
  // Opening twice checks that registration happens once. A second open must not add loaders, so
  // the count stays 2: the IJL2 loader first, then the standard one, and no default loader.
  FrmMain->OpenPicture(Path);
  FrmMain->OpenPicture(Path);
  TQORImageLoaderFactory &Registry = ImageLoaderFactory();
  QCOMPARE(Registry.Count(), std::size_t(2));
  QVERIFY(dynamic_cast<TQORIJL2Loader *>(Registry.Loader(0)) != nullptr);
  QVERIFY(dynamic_cast<TQORStdLoader *>(Registry.Loader(1)) != nullptr);
  QVERIFY(Registry.DefaultLoader() == nullptr);
}

void TestOpenSave::openFromTheDialog_data() {
  QTest::addColumn<QString>("File");
  QTest::addColumn<int>("Width");
  QTest::addColumn<int>("Height");
  // A Width and Height of 0 mark a row whose expected size is worked out in the test from the
  // loader. The other two rows give theirs directly.
  QTest::newRow("JPEG photo") << QStringLiteral(QOR_CORPUS_DIR "/photos/building.jpg") << 0 << 0;
  QTest::newRow("PNG with transparency")
      << QStringLiteral(QOR_CORPUS_DIR "/png/basn6a08.png") << 32 << 32;
  QTest::newRow("PNG photo") << QStringLiteral(QOR_CORPUS_DIR "/photos/chelsea.png") << 451 << 300;
}

void TestOpenSave::openFromTheDialog() {
  QFETCH(QString, File);
  QFETCH(int, Width);
  QFETCH(int, Height);
  // A non-empty answer means the corpus picture cannot be used. QVERIFY2 then fails the row with
  // that text instead of comparing sizes.
  const std::string Problem = test::TestPictureProblem(File.toStdString());
  QVERIFY2(Problem.empty(), Problem.c_str());
  if (Width == 0) {
    // Sizes the loader itself reports, as the picture comes in preview.
    TBitmap32 Expected;
    // The loader is asked in preview mode with every metadata item but orientation, as the window
    // loads, so Expected has the size the window starts from.
    QCOMPARE(int(LoadFile(&Expected, nullptr, File.toStdString(), mtAllButOrientation,
                          LM_PREVIEW)),
             int(lrDone));
    // A picture beyond 800 x 600 comes in at the working size.
    WorkingSize(Expected.Width(), Expected.Height(), Width, Height);
  }
  // State the load must clear: a mask flag, a remove button enabled by hand and unsaved work. Each
  // is checked to be reset after the open.
  FrmMain->MaskActive = true;
  FrmMain->btRemVert->setEnabled(true);
  FrmMain->Modified = true;
  // Queued for the fallback. OpenPicture finds missing.png absent and runs the dialog, which
  // answers with File.
  OpenAnswers.push_back(File);
  // A name that is no file asks for one.
  FrmMain->OpenPicture(Folder->filePath(QStringLiteral("missing.png")));
  QCOMPARE(OpenRequests.size(), 1);
  // opd->FileName keeps the name the dialog returned, so the next dialog can start from it.
  QCOMPARE(FrmMain->opd->FileName, File);
  QCOMPARE(FrmMain->SourceWidth, Width);
  QCOMPARE(FrmMain->SourceHeight, Height);
  QCOMPARE(FrmMain->SourceBitmap.Width(), Width);
  QCOMPARE(FrmMain->frmSource->Image1->Bitmap().Width(), Width);
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Height(), Height);
  QCOMPARE(FrmMain->txtstartingWidth->text(), QString::number(Width));
  QVERIFY(!FrmMain->MaskActive);
  QVERIFY(!FrmMain->Modified);
  QVERIFY(!FrmMain->btRemVert->isEnabled());
  QVERIFY(FrmMain->frmSource->isVisible());
  QVERIFY(FrmMain->frmResult->isVisible());
  // Empty overlays of the picture's size lie over both source views.
  QVERIFY(FrmMain->MaskLayer != nullptr && FrmMain->MaskMirror != nullptr);
  // One overlay lies on the source window's image and its mirror on the multi-tab window's source
  // view. Both are sized like the picture, so marks drawn on one show on the other.
  QCOMPARE(FrmMain->MaskLayer->Owner(), FrmMain->frmSource->Image1);
  QCOMPARE(FrmMain->MaskMirror->Owner(), FrmMain->frmResult->ImageSource);
  QCOMPARE(FrmMain->MaskLayer->Bitmap.Width(), Width);
  QCOMPARE(FrmMain->MaskMirror->Bitmap.Height(), Height);
  // The overlay's master alpha must be exactly 125, and the layer cropped to the picture.
  QCOMPARE(int(FrmMain->MaskLayer->Bitmap.MasterAlpha), 125);
  QVERIFY(FrmMain->MaskLayer->Cropped());
  QVERIFY(Messages.isEmpty());

  // An existing name opens directly.
  FrmMain->OpenPicture(File);
  // A name that exists is opened without any dialog, so the request count stays at 1.
  QCOMPARE(OpenRequests.size(), 1);
  QCOMPARE(FrmMain->SourceWidth, Width);
}

// What Action writes to standard error with the debug channel on.
QByteArray DebugChannel(const std::function<void()> &Action) {
  // Standard error is redirected at the descriptor level, so output written by C or C++ code
  // inside the window is captured too. If no temporary file can be made, the text "no capture" is
  // returned instead.
  QTemporaryFile Capture;
  if (!Capture.open()) return "no capture";
  // Text already buffered for stderr is flushed first, so it does not land in the capture.
  std::fflush(stderr);
  // A copy of the real descriptor is kept so it can be put back after the capture.
  const int Saved = dup(STDERR_FILENO);
  dup2(Capture.handle(), STDERR_FILENO);
  // QOR_DEBUG is set only while Action runs, so only the open under test writes to the debug
  // channel.
  qputenv("QOR_DEBUG", "1");
  Action();
  qunsetenv("QOR_DEBUG");
  // Flushed again before the real stderr is restored, so every line Action wrote reaches the
  // capture file.
  std::fflush(stderr);
  dup2(Saved, STDERR_FILENO);
  close(Saved);
  // Writing left the file position at the end, so it is rewound before the captured text is read.
  Capture.seek(0);
  return Capture.readAll();
}

void TestOpenSave::failedOpenChangesNothing_data() {
  QTest::addColumn<QString>("Name");
  QTest::addColumn<QByteArray>("Content");
  QTest::addColumn<bool>("FromDialog");
  // A fragment that must appear in the captured output. An empty fragment means the open writes no
  // line at all, because the newline count must then be 0.
  QTest::addColumn<QByteArray>("Debug");  // part of the debug channel's line
  // No file and no dialog answer. OpenPicture gets an empty name, runs the dialog, and the dialog
  // cancels; the cancel writes nothing to the debug channel.
  QTest::newRow("dialog cancelled") << QString() << QByteArray() << false << QByteArray();
  // A file with an extension no registered loader accepts. It is reached through the dialog, and
  // the debug line names the file and the reason.
  QTest::newRow("extension no loader takes")
      << "notes.txt" << QByteArray("hello") << true << QByteArray("notes.txt: no loader takes this file\n");
  // The 8-byte PNG signature followed by four junk bytes. The length is given so the array holds
  // exactly these 12 bytes.
  QTest::newRow("corrupt PNG") << "broken.png" << QByteArray("\x89PNG\r\n\x1a\nxxxx", 12) << true
                               << QByteArray("broken.png: damaged PNG file: ");
  // A JPEG start followed by junk, 11 bytes in all. It is opened by name, not through the dialog,
  // so no dialog request is expected for this row.
  QTest::newRow("corrupt JPEG") << "broken.jpg" << QByteArray("\xff\xd8\xff\xe0garbage", 11) << false
                                << QByteArray("broken.jpg: The data ends before the picture does: "
                                              "Premature end of JPEG file (load result 4)\n");
}

void TestOpenSave::failedOpenChangesNothing() {
  QFETCH(QString, Name);
  QFETCH(QByteArray, Content);
  QFETCH(bool, FromDialog);
  // A carved picture comes first, so a failed open must leave the 40-wide source, the carved
  // output and the Modified flag as they were.
  FrmMain->TakePicture(Pattern(40, 30));
  FrmMain->btCarvColumnClick();
  const TBitmap32 Output = FrmMain->frmResult->ImageRes->Bitmap();
  QString Path;
  if (!Name.isEmpty()) {
    Path = Folder->filePath(Name);
    QFile File(Path);
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.write(Content);
  }
  QFETCH(QByteArray, Debug);
  // Dialog rows queue the path as the dialog's answer and call OpenPicture with an empty name. The
  // others pass the path itself.
  if (FromDialog) OpenAnswers.push_back(Path);
  // The user is told nothing; the debug channel says why, in one line.
  const QByteArray Lines = DebugChannel([&] { FrmMain->OpenPicture(FromDialog ? QString() : Path); });
  QVERIFY2(Lines.contains(Debug), Lines.constData());
  // Exactly one line when one is expected and none otherwise. A failure is told once, not per
  // loader tried.
  QCOMPARE(Lines.count('\n'), Debug.isEmpty() ? 0 : 1);
  // The dialog runs when there is no path at all (the cancelled row) or when the row goes through
  // it. A direct name that exists but fails to load never opens it.
  QCOMPARE(OpenRequests.size(), Path.isEmpty() || FromDialog ? 1 : 0);
  QCOMPARE(FrmMain->SourceWidth, 40);
  QCOMPARE(FrmMain->SourceBitmap.Width(), 40);
  QVERIFY(SamePixels(FrmMain->frmResult->ImageRes->Bitmap(), Output));
  QVERIFY(FrmMain->Modified);
  QVERIFY(Messages.isEmpty());
}

// How the save dialog of a Yes is answered.
constexpr int saCancel = 0, saSave = 1, saFail = 2;

void TestOpenSave::prompts_data() {
  QTest::addColumn<QString>("Command");
  QTest::addColumn<bool>("Modified");
  QTest::addColumn<int>("Answer");
  QTest::addColumn<int>("SaveAnswer");
  // An empty Prompt means no message box may appear. Otherwise the first box must have exactly
  // this text, a warning icon and the Buttons given.
  QTest::addColumn<QString>("Prompt");  // empty: no prompt
  QTest::addColumn<int>("Buttons");
  QTest::addColumn<bool>("Opened");  // the open dialog ran and the new picture is in
  // For "exit", Ended means the terminate handler was called; for "close", that close() was
  // accepted; for "reset", that the output went back to the loaded picture.
  QTest::addColumn<bool>("Ended");   // terminated, closed, or reset
  const int Yes = int(TModalResult::mrYes), No = int(TModalResult::mrNo),
            Cancel = int(TModalResult::mrCancel), Closed = int(TModalResult::mrNone);
  const int YNC = int(TMsgButtons::mbYesNoCancel), YN = int(TMsgButtons::mbYesNo);
  // clang-format off
  QTest::newRow("load, unmodified")           << "load" << false << Yes << saSave << QString() << 0 << true << false;
  QTest::newRow("load, yes")                  << "load" << true << Yes << saSave << LoadPrompt << YNC << true << false;
  // Yes, followed by a cancelled save dialog, stops the load. No open dialog runs, and the carved
  // work stays unsaved.
  QTest::newRow("load, yes, save cancelled")  << "load" << true << Yes << saCancel << LoadPrompt << YNC << false << false;
  // A save into a folder that does not exist fails with an error box, the second message, and the
  // load does not go on.
  QTest::newRow("load, yes, save fails")      << "load" << true << Yes << saFail << LoadPrompt << YNC << false << false;
  QTest::newRow("load, no")                   << "load" << true << No << saSave << LoadPrompt << YNC << true << false;
  QTest::newRow("load, cancel")               << "load" << true << Cancel << saSave << LoadPrompt << YNC << false << false;
  QTest::newRow("load, box closed")           << "load" << true << Closed << saSave << LoadPrompt << YNC << false << false;
  QTest::newRow("exit, unmodified")           << "exit" << false << Yes << saSave << QString() << 0 << false << true;
  QTest::newRow("exit, yes")                  << "exit" << true << Yes << saSave << ExitPrompt << YNC << false << true;
  // A cancelled save after Yes keeps the program running. No termination is counted and the work
  // stays modified.
  QTest::newRow("exit, yes, save cancelled")  << "exit" << true << Yes << saCancel << ExitPrompt << YNC << false << false;
  QTest::newRow("exit, yes, save fails")      << "exit" << true << Yes << saFail << ExitPrompt << YNC << false << false;
  QTest::newRow("exit, no")                   << "exit" << true << No << saSave << ExitPrompt << YNC << false << true;
  QTest::newRow("exit, cancel")               << "exit" << true << Cancel << saSave << ExitPrompt << YNC << false << false;
  QTest::newRow("close, unmodified")          << "close" << false << Yes << saSave << QString() << 0 << false << true;
  QTest::newRow("close, yes")                 << "close" << true << Yes << saSave << ExitPrompt << YNC << false << true;
  QTest::newRow("close, yes, save cancelled") << "close" << true << Yes << saCancel << ExitPrompt << YNC << false << false;
  QTest::newRow("close, yes, save fails")     << "close" << true << Yes << saFail << ExitPrompt << YNC << false << false;
  QTest::newRow("close, no")                  << "close" << true << No << saSave << ExitPrompt << YNC << false << true;
  QTest::newRow("close, cancel")              << "close" << true << Cancel << saSave << ExitPrompt << YNC << false << false;
  // Reset asks even when nothing is modified, with Yes and No only. Its Yes proceeds directly,
  // without any save dialog.
  QTest::newRow("reset, unmodified, yes")     << "reset" << false << Yes << saSave << ResetPrompt << YN << false << true;
  QTest::newRow("reset, yes")                 << "reset" << true << Yes << saSave << ResetPrompt << YN << false << true;
  QTest::newRow("reset, no")                  << "reset" << true << No << saSave << ResetPrompt << YN << false << false;
  // clang-format on
}

void TestOpenSave::prompts() {
  QFETCH(QString, Command);
  QFETCH(bool, Modified);
  QFETCH(int, Answer);
  QFETCH(int, SaveAnswer);
  QFETCH(QString, Prompt);
  QFETCH(int, Buttons);
  QFETCH(bool, Opened);
  QFETCH(bool, Ended);

  // Shown and exposed so that close() acts on a visible top-level window, as it would for the
  // user.
  FrmMain->show();
  QVERIFY(QTest::qWaitForWindowExposed(FrmMain.get()));
  LoadAndCarve();
  FrmMain->Modified = Modified;
  const QString SavedName = Folder->filePath(QStringLiteral("saved.jpg"));
  const QString Unwritable = Folder->filePath(QStringLiteral("no/such/folder/saved.jpg"));
  const QString NextPicture = WritePicture(QStringLiteral("next.png"), Pattern(120, 80, 5));
  // Every queue gets one answer whether or not the row uses it. Answers left over are dropped by
  // the next init.
  Answers.push_back(TModalResult(Answer));
  // saSave gives a writable name, saFail a name inside folders that do not exist so that writing
  // fails, and saCancel an empty name, which the answerer turns into a cancel.
  SaveAnswers.push_back(SaveAnswer == saSave ? SavedName
                        : SaveAnswer == saFail ? Unwritable
                                               : QString());
  OpenAnswers.push_back(NextPicture);

  bool Closed = false;
  // "close" goes through QWidget::close, whose return value says whether the window accepted
  // closing. The other commands call the window's handlers directly.
  if (Command == "load")
    FrmMain->mnuLoadClick();
  else if (Command == "exit")
    FrmMain->mnuExitClick();
  else if (Command == "close")
    Closed = FrmMain->close();
  else
    FrmMain->btResetImageClick();

  // The save dialog runs only for a Yes to a guarding prompt on modified work; reset's Yes just
  // proceeds. For example, "exit, yes, save fails" gives YesToSave and Failed, so two boxes are
  // expected and saved.jpg must not exist.
  const bool YesToSave = Modified && Answer == int(TModalResult::mrYes) && Command != "reset";
  const bool Saved = YesToSave && SaveAnswer == saSave;
  const bool Failed = YesToSave && SaveAnswer == saFail;
  if (Prompt.isEmpty()) {
    QCOMPARE(Messages.size(), 0);
  } else {
    // A failed save adds its own box after the prompt, with an error icon. Every other row with a
    // prompt shows exactly one box.
    QCOMPARE(Messages.size(), Failed ? 2 : 1);
    QCOMPARE(Messages[0].Text, Prompt);
    QCOMPARE(Messages[0].Icon, TMsgIcon::Warning);
    QCOMPARE(int(Messages[0].Buttons), Buttons);
    if (Failed) QCOMPARE(Messages[1].Icon, TMsgIcon::Error);
  }
  QCOMPARE(SaveRequests.size(), YesToSave ? 1 : 0);
  QCOMPARE(QFile::exists(SavedName), Saved);
  // The name ends in .jpg, so the file must start with the JPEG start marker bytes.
  if (Saved) QVERIFY(FileBytes(SavedName).startsWith("\xff\xd8\xff"));
  QCOMPARE(OpenRequests.size(), Opened ? 1 : 0);
  // 120 is the width of the next picture and 300 that of the loaded one. The carved output is 299
  // wide, but SourceWidth tracks the source.
  QCOMPARE(FrmMain->SourceWidth, Opened ? 120 : 300);

  // Only "exit" ends the program through the handler. "close" reports through its return value,
  // and no other command may terminate.
  if (Command == "exit") QCOMPARE(Terminations, Ended ? 1 : 0);
  if (Command == "close") QCOMPARE(Closed, Ended);
  if (Command != "exit") QCOMPARE(Terminations, 0);
  // A reset that went ahead brings back the 300-wide picture; a refused one keeps the 299-wide
  // carving.
  if (Command == "reset")
    QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), Ended ? 300 : 299);
  // The work is saved, or dropped by a load or reset, or still unsaved.
  const bool StillModified = Modified && !Saved && !Opened && !(Command == "reset" && Ended);
  QCOMPARE(FrmMain->Modified, StillModified);
}

void TestOpenSave::exitEndsTheProgramWithoutTheClosePrompt() {
  // The real termination, in a running event loop, with both image windows
  // open: "Exit" answered No ends the program at once, without asking
  // again on the way out.
  SetTerminateHandler({});
  FrmMain->show();
  QVERIFY(QTest::qWaitForWindowExposed(FrmMain.get()));
  LoadAndCarve();
  Answers.push_back(TModalResult::mrNo);
  // A second answer waits in case the window asks again on its way out. Cancel would refuse the
  // close, the program would keep running, and only the deadline would end it, with exit code 1.
  Answers.push_back(TModalResult::mrCancel);
  // Queued with a zero delay so Exit runs inside the event loop started by exec, as a menu click
  // would.
  QTimer::singleShot(0, FrmMain.get(), &TFrmMain::mnuExitClick);
  // A program that asks again and is refused keeps running: it is ended
  // by this timer, which goes with the test.
  QTimer Deadline;
  Deadline.setSingleShot(true);
  connect(&Deadline, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  Deadline.start(5000);
  // exec returns 0 only if Exit ended the loop itself. A return of 1 means the deadline fired.
  QCOMPARE(QCoreApplication::exec(), 0);
  // One box, the exit prompt, proves the window did not ask again while closing; no save dialog
  // ran after the No.
  QCOMPARE(Messages.size(), 1);
  QCOMPARE(Messages[0].Text, ExitPrompt);
  QCOMPARE(SaveRequests.size(), 0);
}

void TestOpenSave::windowsFitThePicture_data() {
  QTest::addColumn<int>("Width");
  QTest::addColumn<int>("Height");
  QTest::addColumn<bool>("FullSize");
  QTest::addColumn<QSize>("SourceWindow");
  QTest::addColumn<QSize>("MultiTabWindow");
  // In these rows the source window is 17 wider and 39 higher than the picture. The multi-tab
  // window is 28 wider and 70 higher, but never under 525 wide: 300 + 28 gives 328, so 525 is
  // used.
  QTest::newRow("300 x 200") << 300 << 200 << false << QSize(317, 239) << QSize(525, 270);
  QTest::newRow("640 x 360") << 640 << 360 << false << QSize(657, 399) << QSize(668, 430);
  // 497 + 28 = 525 lands exactly on the multi-tab window's least width, and 498 + 28 = 526 is the
  // first width above it.
  QTest::newRow("497 x 100: the multi-tab window's least width")
      << 497 << 100 << false << QSize(514, 139) << QSize(525, 170);
  QTest::newRow("498 x 100") << 498 << 100 << false << QSize(515, 139) << QSize(526, 170);
  // Starting sizes: 818 x 641 and the client area 825 x 638.
  QTest::newRow("full size mode, 1000 x 700")
      << 1000 << 700 << true << QSize(818, 641) << QSize(825 + 17, 638 + 39);
}

void TestOpenSave::windowsFitThePicture() {
  QFETCH(int, Width);
  QFETCH(int, Height);
  QFETCH(bool, FullSize);
  QFETCH(QSize, SourceWindow);
  QFETCH(QSize, MultiTabWindow);
  // setChecked rather than trigger, so full size mode is set to the row's value whatever its state
  // was.
  FrmMain->ck_fullview->setChecked(FullSize);
  FrmMain->OpenPicture(WritePicture(QStringLiteral("fit.png"), Pattern(Width, Height)));
  QCOMPARE(FrmMain->SourceWidth, Width);
  QCOMPARE(FrmMain->SourceHeight, Height);
  QCOMPARE(QSize(FrmMain->frmSource->OuterWidth(), FrmMain->frmSource->OuterHeight()),
           SourceWindow);
  QCOMPARE(QSize(FrmMain->frmResult->OuterWidth(), FrmMain->frmResult->OuterHeight()),
           MultiTabWindow);
  // A fitted window shows the whole picture, also where the tabs need more
  // than one row, without scrolling.
  if (!FullSize) {
    // Each tab is made current so its scroll area is laid out. QTRY_VERIFY2 then waits for the
    // layout to settle before it checks that the viewport holds the whole picture.
    for (const char *Name : {"ScrollBoxTabSource", "ScrollBoxTabResult"}) {
      auto *Scroll = FrmMain->frmResult->findChild<QScrollArea *>(QLatin1String(Name));
      QVERIFY(Scroll != nullptr);
      FrmMain->frmResult->PageControl1->setCurrentWidget(Scroll->parentWidget());
      QTRY_VERIFY2(Scroll->viewport()->width() >= Width && Scroll->viewport()->height() >= Height,
                   Name);
    }
    QVERIFY(QTest::qWaitForWindowExposed(FrmMain->frmSource));
    // The source window fits exactly, so its viewport is the picture's size with no margin.
    QTRY_COMPARE(FrmMain->frmSource->ScrollBox->viewport()->size(), QSize(Width, Height));
  }
}

void TestOpenSave::resetAfterCarving() {
  const QString Path = WritePicture(QStringLiteral("reset.png"), Pattern(300, 200));
  FrmMain->OpenPicture(Path);
  const TBitmap32 Loaded = FrmMain->frmResult->ImageRes->Bitmap();
  // A mark drawn on the overlay; the working state records it.
  FrmMain->MaskLayer->Bitmap.Pixel(10, 10) = Color32(255, 0, 0);
  FrmMain->MaskLayer->Changed();
  QCOMPARE(FrmMain->MaskMirror->Bitmap.Pixel(10, 10), Color32(255, 0, 0));
  FrmMain->MaskActive = true;
  // The working mask is given the value 2 at the same cell, so Reset can be checked to clear the
  // workspace as well as the overlays.
  FrmMain->Workspace.SourceMask(10, 10) = 2;
  FrmMain->seEndingWidth->setValue(280);
  FrmMain->seEndingHeight->setValue(190);
  // Apply to 280 x 190 changes the output and marks the work as modified.
  FrmMain->btGOClick();
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), 280);
  QVERIFY(FrmMain->Modified);
  // The file changes on disk: Reset goes back to the picture as loaded.
  QVERIFY(QFile::remove(Path));
  WritePicture(QStringLiteral("reset.png"), Pattern(50, 50, 9));

  Answers.push_back(TModalResult::mrYes);
  FrmMain->btResetImageClick();
  QVERIFY(SamePixels(FrmMain->frmResult->ImageRes->Bitmap(), Loaded));
  QVERIFY(SamePixels(FrmMain->frmSource->Image1->Bitmap(), Loaded));
  QCOMPARE(FrmMain->SourceWidth, 300);
  QCOMPARE(FrmMain->seEndingWidth->value(), 300);
  QCOMPARE(FrmMain->seEndingHeight->value(), 200);
  // The aspect-ratio choice goes back to its "Select" entry along with the target sizes.
  QCOMPARE(FrmMain->cbAspectRatio->currentText(), QStringLiteral("Select"));
  QVERIFY(!FrmMain->Modified);
  // The mark is gone, but the flag that one was drawn stays.
  QVERIFY(FrmMain->MaskActive);
  QCOMPARE(FrmMain->MaskLayer->Bitmap.Width(), 300);
  QCOMPARE(FrmMain->MaskLayer->Bitmap.Pixel(10, 10), TColor32(0));
  QCOMPARE(FrmMain->MaskMirror->Bitmap.Pixel(10, 10), TColor32(0));
  // Still a single layer on each view: Reset clears the existing overlay and mirror and adds none.
  QCOMPARE(FrmMain->frmSource->Image1->Layers().size(), std::size_t(1));
  QCOMPARE(FrmMain->frmResult->ImageSource->Layers().size(), std::size_t(1));
  QCOMPARE(int(FrmMain->Workspace.SourceMask(10, 10)), 0);
}

void TestOpenSave::resetOnAnEmptyPicture() {
  // With no picture, Reset still asks (one box) and is answered Yes. It must then leave every view
  // empty and SourceWidth unset.
  Answers.push_back(TModalResult::mrYes);
  FrmMain->btResetImageClick();
  QCOMPARE(Messages.size(), 1);
  QVERIFY(FrmMain->SourceWidth <= 0);
  for (TImage32 *View : FrmMain->frmResult->Views()) QVERIFY(View->Bitmap().Empty());
  QVERIFY(FrmMain->frmSource->Image1->Bitmap().Empty());
  // The windows keep their starting sizes.
  QCOMPARE(FrmMain->frmSource->OuterWidth(), 818);
  QCOMPARE(FrmMain->frmSource->OuterHeight(), 641);
  // Nothing to carve or save.
  FrmMain->btCarvColumnClick();
  FrmMain->btGOClick();
  FrmMain->SaveResult();
  QVERIFY(SaveRequests.isEmpty());
  QVERIFY(!FrmMain->Modified);
}

void TestOpenSave::saveDoesNothingBeforeALoad() {
  // An answer is queued, yet no dialog takes it and no file appears. Save without a picture stops
  // before the dialog.
  SaveAnswers.push_back(Folder->filePath(QStringLiteral("never.jpg")));
  FrmMain->mnuSaveClick();
  QVERIFY(SaveRequests.isEmpty());
  QVERIFY(Messages.isEmpty());
  QVERIFY(QDir(Folder->path()).isEmpty());
}

void TestOpenSave::cancelledSaveWritesNothing() {
  LoadAndCarve();
  const QStringList Before = QDir(Folder->path()).entryList(QDir::Files);
  // No save answer is queued, so the dialog cancels and the folder listing and the Modified flag
  // stay as they were.
  FrmMain->mnuSaveClick();
  QCOMPARE(SaveRequests.size(), 1);
  QCOMPARE(QDir(Folder->path()).entryList(QDir::Files), Before);
  QVERIFY(FrmMain->Modified);
  QVERIFY(Messages.isEmpty());
}

void TestOpenSave::saveFormatFollowsTheName_data() {
  QTest::addColumn<QString>("Name");
  // Which caption|pattern pair of the save dialog was selected when the name came back. It matters
  // only when the name has no extension.
  QTest::addColumn<int>("FilterIndex");  // the save dialog's pair chosen
  QTest::addColumn<QString>("Written");  // the name written; empty: refused
  QTest::addColumn<QByteArray>("Magic");
  QTest::addColumn<bool>("Lossless");
  const QByteArray Png("\x89PNG\r\n\x1a\n", 8), Bmp("BM"), Jpeg("\xff\xd8\xff", 3);
  QTest::newRow(".png") << "out.png" << 1 << "out.png" << Png << true;
  QTest::newRow(".PNG") << "OUT.PNG" << 1 << "OUT.PNG" << Png << true;
  QTest::newRow(".bmp") << "out.bmp" << 1 << "out.bmp" << Bmp << true;
  // The typed extension wins over the selected pair, and its case is ignored: ".Bmp" with the JPEG
  // pair still writes a BMP.
  QTest::newRow(".Bmp, JPEG pair chosen") << "out.Bmp" << 1 << "out.Bmp" << Bmp << true;
  QTest::newRow(".jpg") << "out.jpg" << 2 << "out.jpg" << Jpeg << false;
  QTest::newRow(".jpeg") << "out.jpeg" << 1 << "out.jpeg" << Jpeg << false;
  // A name without an extension gets the extension of the selected pair: index 1 adds .jpg, 2 adds
  // .png and 3 adds .bmp.
  QTest::newRow("no extension, JPEG pair") << "out" << 1 << "out.jpg" << Jpeg << false;
  QTest::newRow("no extension, PNG pair") << "out" << 2 << "out.png" << Png << true;
  QTest::newRow("no extension, BMP pair") << "out" << 3 << "out.bmp" << Bmp << true;
  // Extensions the open filter lists but that cannot be written are refused with an error box.
  // Nothing is written and the work stays unsaved.
  QTest::newRow(".gif refused") << "out.gif" << 1 << "" << QByteArray() << false;
  QTest::newRow(".tif refused") << "out.tif" << 1 << "" << QByteArray() << false;
  // Only the last extension counts: "out.png.old" is refused even though .png appears in the name
  // and the PNG pair is selected.
  QTest::newRow(".png inside the name refused") << "out.png.old" << 2 << "" << QByteArray() << false;
}

void TestOpenSave::saveFormatFollowsTheName() {
  QFETCH(QString, Name);
  QFETCH(int, FilterIndex);
  QFETCH(QString, Written);
  QFETCH(QByteArray, Magic);
  QFETCH(bool, Lossless);
  LoadAndCarve();
  const TBitmap32 Output = FrmMain->frmResult->ImageRes->Bitmap();
  const QStringList Before = QDir(Folder->path()).entryList(QDir::Files);
  // Set before SaveResult so the dialog's request, and the name that comes back, are treated as
  // chosen under this pair.
  FrmMain->spd->FilterIndex = FilterIndex;
  SaveAnswers.push_back(Folder->filePath(Name));
  FrmMain->SaveResult();
  if (Written.isEmpty()) {
    // Refused with the formats written named; nothing written.
    QCOMPARE(Messages.size(), 1);
    QCOMPARE(Messages[0].Icon, TMsgIcon::Error);
    QVERIFY(Messages[0].Text.startsWith(QStringLiteral("The image could not be saved.\r")));
    QVERIFY(Messages[0].Text.endsWith(QStringLiteral(
        "\rOnly JPEG (.jpg, .jpeg), PNG (.png) and BMP (.bmp) pictures can be written.")));
    QVERIFY(FrmMain->Modified);
    QCOMPARE(QDir(Folder->path()).entryList(QDir::Files), Before);
    return;
  }
  QVERIFY(Messages.isEmpty());
  QVERIFY(!FrmMain->Modified);
  const QString Path = Folder->filePath(Written);
  // Exactly one new file, so nothing else, such as a temporary copy, is left beside it.
  QCOMPARE(QDir(Folder->path()).entryList(QDir::Files).size(), Before.size() + 1);
  QVERIFY(FileBytes(Path).startsWith(Magic));

  // Read back by content.
  const QByteArray Bytes = FileBytes(Path);
  TBitmap32 Back;
  // PNG and BMP files are decoded from their bytes by the standard loader; the JPEG goes through
  // LoadFile at full size, as the window would open it.
  if (Magic == "BM" || Magic.startsWith("\x89PNG")) {
    QCOMPARE(int(TQORStdLoader::Decode(reinterpret_cast<const std::uint8_t *>(Bytes.constData()),
                                       std::size_t(Bytes.size()), Back)),
             int(lrDone));
  } else {
    QCOMPARE(int(LoadFile(&Back, nullptr, QFile::encodeName(Path).toStdString(),
                          mtAllButOrientation, LM_FULLVIEW)),
             int(lrDone));
  }
  // The size of the output LoadAndCarve made: 300 wide less one carved column, 200 high.
  QCOMPARE(Back.Width(), 299);
  QCOMPARE(Back.Height(), 200);
  const TDistance Distance = ColourDistance(Back, Output);
  // Lossless formats must give every colour byte back unchanged; a JPEG passes if its mean
  // difference per colour byte stays under 6.
  if (Lossless)
    QCOMPARE(Distance.Largest, 0);
  else
    QVERIFY2(Distance.Mean < 6, qPrintable(QString::number(Distance.Mean)));
}

void TestOpenSave::savedJpegIsBaselineQuality90() {
  const QString Identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
  // The check is skipped, not failed, on machines without ImageMagick's identify.
  if (Identify.isEmpty()) QSKIP("ImageMagick's identify is not installed");
  // A picture with transparency: the JPEG drops the alpha.
  const QString Path = Folder->filePath(QStringLiteral("result.png.jpg"));
  TBitmap32 Picture = Pattern(64, 48);
  // Masking with 0x00FFFFFF clears the top byte of every pixel in row 0, giving that row full
  // transparency while keeping its colours.
  for (int X = 0; X < 64; ++X) Picture.Pixel(X, 0) &= 0x00FFFFFF;
  FrmMain->TakePicture(Picture);
  SaveAnswers.push_back(Path);
  FrmMain->SaveResult();
  QProcess Process;
  // The expected answer reads format JPEG, 64x48 pixels, quality 90, no interlace, srgb channels
  // and depth 8.
  Process.start(Identify, {QStringLiteral("-format"),
                           QStringLiteral("%m %wx%h %Q %[interlace] %[channels] %z"), Path});
  QVERIFY(Process.waitForFinished(30000));
  QCOMPARE(QString::fromUtf8(Process.readAllStandardOutput()).trimmed(),
           QStringLiteral("JPEG 64x48 90 None srgb 8"));
  // Baseline: a start-of-frame 0 with three components, no progressive one.
  const QByteArray Bytes = FileBytes(Path);
  // indexOf returns -1 when the marker is absent, so Frame > 0 also proves a baseline frame header
  // exists.
  const qsizetype Frame = Bytes.indexOf(QByteArray("\xff\xc0", 2));
  QVERIFY(Frame > 0);
  QVERIFY(!Bytes.contains(QByteArray("\xff\xc2", 2)));
  // Byte 9 after the frame marker holds the component count: 2 marker bytes, 2 length bytes, 1
  // precision byte, then 2 height and 2 width bytes come first, so 2 + 2 + 1 + 2 + 2 = 9.
  QCOMPARE(int(std::uint8_t(Bytes[Frame + 9])), 3);
}

void TestOpenSave::failedSaveKeepsTheOldFile() {
  // A JPEG cannot be wider than 65500 pixels: encoding fails, and the file
  // already under that name stays as it was.
  FrmMain->TakePicture(Pattern(65501, 1));
  FrmMain->Modified = true;
  const QString Path = Folder->filePath(QStringLiteral("keep.jpg"));
  {
    QFile File(Path);
    QVERIFY(File.open(QIODevice::WriteOnly));
    // Known bytes under the target name; afterwards they must read back unchanged, so the encoder
    // never truncated or replaced the file.
    File.write("old picture");
  }
  SaveAnswers.push_back(Path);
  FrmMain->SaveResult();
  QCOMPARE(FileBytes(Path), QByteArray("old picture"));
  QVERIFY(FrmMain->Modified);
  QCOMPARE(Messages.size(), 1);
  QCOMPARE(Messages[0].Icon, TMsgIcon::Error);
  // Failure boxes offer OK only, unlike the guarding prompts.
  QCOMPARE(Messages[0].Buttons, TMsgButtons::mbOK);
  QVERIFY(Messages[0].Text.startsWith(QStringLiteral("The image could not be saved.\r")));

  // A folder that does not exist: nothing is made, the failure is told.
  FrmMain->TakePicture(Pattern(20, 20));
  FrmMain->Modified = true;
  // A path through folders that were never made: the save must not create them.
  const QString Nowhere = Folder->filePath(QStringLiteral("no/such/folder/x.png"));
  SaveAnswers.push_back(Nowhere);
  FrmMain->SaveResult();
  QVERIFY(!QFile::exists(Nowhere));
  QVERIFY(FrmMain->Modified);
  QCOMPARE(Messages.size(), 2);
  // The message names the path in native separators, so the user sees which file failed.
  QVERIFY(Messages[1].Text.contains(QDir::toNativeSeparators(Nowhere)));
  // Only keep.jpg remains, so neither failed save left a partial or temporary file in the folder.
  QVERIFY(QDir(Folder->path()).entryList(QDir::Files) == QStringList{QStringLiteral("keep.jpg")});
}

void TestOpenSave::saveReplacesOnlyRegularFiles() {
  // A named pipe and a device (like /dev/null) under the chosen name are
  // refused with the reason, and stay what they were.
  LoadAndCarve();
  const QString Pipe = Folder->filePath(QStringLiteral("pipe.jpg"));
  const QString Device = Folder->filePath(QStringLiteral("device.png"));
  QVERIFY(mkfifo(QFile::encodeName(Pipe).constData(), 0600) == 0);
  // Making a character device usually needs privileges. When mknod fails, the loop below tries
  // only the named pipe.
  const bool DeviceMade =
      mknod(QFile::encodeName(Device).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  if (!DeviceMade) qInfo("mknod is not permitted here: only the named pipe is tried");
  // System is included in the listing so the pipe and the device appear in it; the same listing is
  // compared at the end.
  const QStringList Before = QDir(Folder->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
  for (const QString &Name : DeviceMade ? QStringList{Pipe, Device} : QStringList{Pipe}) {
    Messages.clear();
    SaveAnswers.push_back(Name);
    // SaveResult returns an outcome. soFailed is expected for each special file even though the
    // dialog answered with a name.
    QCOMPARE(FrmMain->SaveResult(), TFrmMain::TSaveOutcome::soFailed);
    QCOMPARE(Messages.size(), 1);
    QCOMPARE(Messages[0].Icon, TMsgIcon::Error);
    // The message starts with the fixed first line, then the chosen name in native separators,
    // then a line break before the reason.
    QVERIFY2(Messages[0].Text.startsWith(QStringLiteral("The image could not be saved.\r") +
                                         QDir::toNativeSeparators(Name) + QStringLiteral("\r")),
             qPrintable(Messages[0].Text));
    QVERIFY(FrmMain->Modified);
  }
  struct stat Info {};
  // stat confirms the pipe is still a pipe and the device still a character device, so neither was
  // removed and replaced by a regular file.
  QVERIFY(stat(QFile::encodeName(Pipe).constData(), &Info) == 0 && S_ISFIFO(Info.st_mode));
  if (DeviceMade)
    QVERIFY(stat(QFile::encodeName(Device).constData(), &Info) == 0 && S_ISCHR(Info.st_mode));
  QCOMPARE(QDir(Folder->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), Before);
}

void TestOpenSave::commandLinePicture_data() {
  QTest::addColumn<bool>("Exists");
  QTest::addColumn<bool>("WithSwitch");
  QTest::newRow("existing file") << true << false;
  QTest::newRow("existing file, as -file") << true << true;
  QTest::newRow("missing file") << false << false;
}

void TestOpenSave::commandLinePicture() {
  QFETCH(bool, Exists);
  QFETCH(bool, WithSwitch);
  const QString Path = Exists ? WritePicture(QStringLiteral("cmd.png"), Pattern(90, 60))
                              : Folder->filePath(QStringLiteral("gone.png"));
  std::string Argument = QFile::encodeName(Path).toStdString();
  // A leading '-' is the "-file" form of the argument. The picture named after it must open just
  // the same.
  if (WithSwitch) Argument.insert(Argument.begin(), '-');
  // The window is rebuilt with the argument list. The picture is opened on activation, not in the
  // constructor, which is why ApplicationEvents1Activate is called next.
  FrmMain = std::make_unique<TFrmMain>(std::vector<std::string>{Argument});
  FrmMain->ApplicationEvents1Activate();
  if (Exists) {
    QVERIFY(Messages.isEmpty());
    QCOMPARE(FrmMain->SourceWidth, 90);
  } else {
    // A missing file gives one error box with Abort and Ignore, and no picture: SourceWidth stays
    // at -1.
    QCOMPARE(Messages.size(), 1);
    QCOMPARE(Messages[0].Text, MissingFile);
    QCOMPARE(Messages[0].Icon, TMsgIcon::Error);
    QCOMPARE(Messages[0].Buttons, TMsgButtons::mbAbortIgnore);
    QCOMPARE(FrmMain->SourceWidth, -1);
  }
  // The named file never falls back to the open dialog, found or not.
  QVERIFY(OpenRequests.isEmpty());

  // Coming back to the program keeps the work done since.
  if (Exists) FrmMain->btCarvColumnClick();
  FrmMain->ApplicationEvents1Activate();
  FrmMain->ApplicationEvents1Activate();
  // The argument is handled once. Two more activations neither reopen the picture, which would
  // undo the carving (89 wide), nor repeat the missing-file box.
  QCOMPARE(Messages.size(), Exists ? 0 : 1);
  if (Exists) {
    QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), 89);
    QVERIFY(FrmMain->Modified);
  }
  QVERIFY(OpenRequests.isEmpty());
}

void TestOpenSave::commandLinePictureOpensAtStartUp() {
  // No item, nothing happens.
  FrmMain->show();
  QVERIFY(QTest::qWaitForWindowExposed(FrmMain.get()));
  // A short wait lets any queued start-up work run before the checks that nothing was opened or
  // asked.
  QTest::qWait(20);
  QVERIFY(Messages.isEmpty());
  QVERIFY(OpenRequests.isEmpty());
  QCOMPARE(FrmMain->SourceWidth, -1);

  const QString Path = WritePicture(QStringLiteral("start.png"), Pattern(70, 50));
  FrmMain = std::make_unique<TFrmMain>(std::vector<std::string>{QFile::encodeName(Path).toStdString()});
  FrmMain->show();
  // The picture named on the command line opens after show without an explicit activation call.
  // QTRY_COMPARE waits for the event loop to run it.
  QTRY_COMPARE(FrmMain->SourceWidth, 70);
  // Activating again after the start-up open must not open the picture a second time or ask
  // anything.
  FrmMain->activateWindow();
  QTest::qWait(20);
  QVERIFY(Messages.isEmpty());
  QVERIFY(OpenRequests.isEmpty());
}

void TestOpenSave::commandsWaitWhileACommandRuns() {
  // "Apply" from 451 to 441 columns, animated: presses of the commands
  // sent while it runs change nothing, and the result is 441 wide.
  FrmMain->show();
  QVERIFY(QTest::qWaitForWindowExposed(FrmMain.get()));
  // 451 wide, target 441: ten columns to carve with animation on, so the command pauses between
  // seams and the event loop runs.
  FrmMain->TakePicture(Pattern(451, 40));
  FrmMain->mnuAnimFast->trigger();
  FrmMain->seEndingWidth->setValue(441);
  // Disabled before the command, to check that the command restores only what it disabled itself.
  FrmMain->btRemVert->setEnabled(false);  // kept disabled by the mask editor
  int Pauses = 0;
  // A zero-interval timer fires whenever the event loop runs, which during the command means at
  // its pauses. Firings outside a running command are skipped by the check below.
  QTimer Presser;
  connect(&Presser, &QTimer::timeout, [&] {
    if (!FrmMain->CommandRunning()) return;
    ++Pauses;
    for (QWidget *W : std::initializer_list<QWidget *>{
             FrmMain->btGO, FrmMain->btCarvColumn, FrmMain->btCarvLine, FrmMain->seEndingWidth,
             FrmMain->seEndingHeight, FrmMain->cbAspectRatio, FrmMain->seSteps,
             FrmMain->btResetImage, FrmMain->SpTBxDitch, FrmMain->btRectangle,
             FrmMain->frmSource->Image1, FrmMain->frmResult->ImageSource})
      QVERIFY2(!W->isEnabled(), qPrintable(W->objectName()));
    // Load and Save are disabled during a command while Exit stays enabled, so the user can still
    // quit mid-command (closingDuringACommand).
    QVERIFY(!FrmMain->mnuLoad->isEnabled());
    QVERIFY(!FrmMain->mnuSave->isEnabled());
    QVERIFY(FrmMain->mnuExit->isEnabled());
    // Every way in is tried: a mouse click, click(), trigger(), direct calls and LoadPicture. None
    // may start work or open a dialog while the command runs.
    QTest::mouseClick(FrmMain->btCarvColumn, Qt::LeftButton);
    FrmMain->btCarvColumn->click();
    FrmMain->btCarvLine->click();
    FrmMain->btResetImage->click();
    FrmMain->mnuLoad->trigger();
    FrmMain->mnuSave->trigger();
    FrmMain->btCarvColumnClick();  // even called directly, it waits its turn
    FrmMain->LoadPicture(QString());
  });
  Presser.start(0);
  FrmMain->btGO->click();
  Presser.stop();
  // At least one pause happened, so the presses really were sent during the command.
  QVERIFY(Pauses > 0);
  // The result is exactly 441 wide, so none of the presses carved an extra column.
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), 441);
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Height(), 40);
  QCOMPARE(FrmMain->seEndingWidth->value(), 441);
  QVERIFY(Messages.isEmpty());
  QVERIFY(OpenRequests.isEmpty());
  QVERIFY(SaveRequests.isEmpty());
  QVERIFY(!FrmMain->CommandRunning());
  // Everything is enabled again, except what was disabled for its own
  // reasons.
  for (QWidget *W : std::initializer_list<QWidget *>{FrmMain->btGO, FrmMain->btCarvColumn,
                                                     FrmMain->seEndingWidth, FrmMain->btResetImage,
                                                     FrmMain->SpTBxDitch, FrmMain->frmSource->Image1})
    QVERIFY2(W->isEnabled(), qPrintable(W->objectName()));
  QVERIFY(FrmMain->mnuLoad->isEnabled() && FrmMain->mnuSave->isEnabled());
  // btRemVert and txtstartingWidth stay disabled: the command's end does not enable controls it
  // never disabled.
  QVERIFY(!FrmMain->btRemVert->isEnabled());
  QVERIFY(!FrmMain->txtstartingWidth->isEnabled());
  FrmMain->btCarvColumnClick();
  // Once the command is over, a direct carve works again: 441 becomes 440.
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), 440);
}

void TestOpenSave::closingDuringACommand_data() {
  QTest::addColumn<QString>("How");
  QTest::addColumn<int>("Answer");
  // When the answer lets the program end, the running command must stop at its pause first. Cancel
  // leaves it running to its target.
  QTest::addColumn<bool>("Ended");  // the command stopped and the program ends
  const int Yes = int(TModalResult::mrYes), No = int(TModalResult::mrNo),
            Cancel = int(TModalResult::mrCancel);
  QTest::newRow("close, no") << "close" << No << true;
  QTest::newRow("close, yes, saved") << "close" << Yes << true;
  QTest::newRow("close, cancel") << "close" << Cancel << false;
  QTest::newRow("exit, no") << "exit" << No << true;
  QTest::newRow("exit, yes, saved") << "exit" << Yes << true;
  QTest::newRow("exit, cancel") << "exit" << Cancel << false;
}

void TestOpenSave::closingDuringACommand() {
  QFETCH(QString, How);
  QFETCH(int, Answer);
  QFETCH(bool, Ended);
  FrmMain->show();
  QVERIFY(QTest::qWaitForWindowExposed(FrmMain.get()));
  // 300 wide with target 294 means six seams at medium animation. A stop at the first pause leaves
  // 299; a cancelled close lets it reach 294.
  FrmMain->TakePicture(Pattern(300, 30));
  FrmMain->mnuAnimMedium->trigger();
  FrmMain->seEndingWidth->setValue(294);
  Answers.push_back(TModalResult(Answer));
  const QString Saved = Folder->filePath(QStringLiteral("saved.png"));
  SaveAnswers.push_back(Saved);
  // The user closes the program at the first pause.
  QTimer::singleShot(0, FrmMain.get(), [&] {
    QVERIFY(FrmMain->CommandRunning());
    if (How == "close")
      FrmMain->close();
    else
      FrmMain->mnuExit->trigger();
  });
  // click() returns only when the command has stopped or finished, which the CommandRunning check
  // right after confirms.
  FrmMain->btGO->click();
  QVERIFY(!FrmMain->CommandRunning());
  QCOMPARE(Messages.size(), 1);
  QCOMPARE(Messages[0].Text, ExitPrompt);
  const int Width = FrmMain->frmResult->ImageRes->Bitmap().Width();
  if (Ended) {
    // Stopped at its first pause, after one seam.
    QCOMPARE(Width, 299);
    QVERIFY(!FrmMain->AdvProgress->isVisible());
    // Exit ends through the terminate handler; close hides the window and counts no termination.
    QCOMPARE(Terminations, How == "exit" ? 1 : 0);
    QCOMPARE(FrmMain->isVisible(), How != "close");
    // A Yes saved the output as it stood when the user closed.
    QCOMPARE(QFile::exists(Saved), Answer == int(TModalResult::mrYes));
    if (Answer == int(TModalResult::mrYes)) {
      const QByteArray Bytes = FileBytes(Saved);
      TBitmap32 Back;
      QCOMPARE(int(TQORStdLoader::Decode(reinterpret_cast<const std::uint8_t *>(Bytes.constData()),
                                         std::size_t(Bytes.size()), Back)),
               int(lrDone));
      QVERIFY(SamePixels(Back, FrmMain->frmResult->ImageRes->Bitmap()));
    }
    QCOMPARE(Messages.size(), 1);  // the window closed without asking again
  } else {
    QCOMPARE(Width, 294);
    QCOMPARE(Terminations, 0);
    QVERIFY(FrmMain->isVisible());
    QVERIFY(FrmMain->Modified);
  }
  // In every row the command's end enables Apply again.
  QVERIFY(FrmMain->btGO->isEnabled());
}

void TestOpenSave::loadClearsTheViewsOfTheLastPicture() {
  // An enlargement with the energy image fills every view.
  FrmMain->mnuSEnergy->trigger();
  FrmMain->OpenPicture(WritePicture(QStringLiteral("first.png"), Pattern(200, 120)));
  FrmMain->seEndingWidth->setValue(220);
  FrmMain->btGOClick();
  for (TImage32 *View : {FrmMain->frmResult->ImageRes, FrmMain->frmResult->ImageConv,
                         FrmMain->frmResult->ImageLines, FrmMain->frmResult->ImageOffset,
                         FrmMain->frmResult->ImageEnergy})
    QVERIFY2(!View->Bitmap().Empty(), qPrintable(View->objectName()));

  // Two passes over the same window: the first loads a new 90 x 60 picture, the second enlarges it
  // and resets it. Each must leave no view showing the previous picture.
  for (const bool Reset : {false, true}) {
    if (Reset) {
      // Apply with the target of 100 set at the end of the first pass widens the 90-wide picture,
      // so Reset has something to drop.
      FrmMain->btGOClick();
      Answers.push_back(TModalResult::mrYes);
      FrmMain->btResetImageClick();
    } else {
      // The carving made the work modified, so the load asks first; "No" drops the work and goes
      // on to the dialog.
      Answers.push_back(TModalResult::mrNo);  // drop the carving
      OpenAnswers.push_back(WritePicture(QStringLiteral("second.png"), Pattern(90, 60, 3)));
      FrmMain->mnuLoadClick();
    }
    QCOMPARE(FrmMain->SourceWidth, 90);
    // Each view shows the new picture or nothing.
    for (TImage32 *View : FrmMain->frmResult->Views()) {
      const TBitmap32 &B = View->Bitmap();
      QVERIFY2(B.Empty() || (B.Width() == 90 && B.Height() == 60), qPrintable(View->objectName()));
    }
    // These views are filled only by carving, so right after a load or reset they must be empty.
    for (TImage32 *View : {FrmMain->frmResult->ImageLines, FrmMain->frmResult->ImageOffset,
                           FrmMain->frmResult->ImageEnergy})
      QVERIFY2(View->Bitmap().Empty(), qPrintable(View->objectName()));
    QVERIFY(SamePixels(FrmMain->frmResult->ImageRes->Bitmap(),
                       FrmMain->frmResult->ImageSource->Bitmap()));
    // The target for the next pass's Apply: 100 is wider than 90, so it enlarges.
    FrmMain->seEndingWidth->setValue(100);
  }
}

void TestOpenSave::droppedFileOpens_data() {
  QTest::addColumn<QString>("Window");
  QTest::addColumn<bool>("Modified");
  QTest::newRow("main window") << "main" << false;
  QTest::newRow("source-only window, unsaved changes") << "source" << true;
  QTest::newRow("multi-tab window") << "multi" << false;
}

void TestOpenSave::droppedFileOpens() {
  QFETCH(QString, Window);
  QFETCH(bool, Modified);
  // The same drop is sent to the main window, the source-only window or the multi-tab window,
  // depending on the row; each must open the file.
  QWidget *Target = Window == "main"     ? static_cast<QWidget *>(FrmMain.get())
                    : Window == "source" ? static_cast<QWidget *>(FrmMain->frmSource)
                                         : static_cast<QWidget *>(FrmMain->frmResult);
  FrmMain->TakePicture(Pattern(50, 40));
  FrmMain->Modified = Modified;
  // Used only in the modified row: "No" to the load prompt lets the dropped picture replace the
  // work unsaved.
  Answers.push_back(TModalResult::mrNo);
  const QString Path = WritePicture(QStringLiteral("dropped.png"), Pattern(70, 30, 1));

  // Text, and a folder, are not taken.
  QMimeData Text, FolderUrl;
  Text.setText(QStringLiteral("hello"));
  FolderUrl.setUrls({QUrl::fromLocalFile(Folder->path())});
  // Plain text and a folder URL are refused at drag-enter, so the drop never reaches them.
  for (QMimeData *Data : {&Text, &FolderUrl}) {
    QDragEnterEvent Refused(QPoint(5, 5), Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Target, &Refused);
    QVERIFY(!Refused.isAccepted());
  }

  QMimeData File;
  File.setUrls({QUrl::fromLocalFile(Path)});
  QDragEnterEvent Enter(QPoint(5, 5), Qt::CopyAction, &File, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Target, &Enter);
  QVERIFY(Enter.isAccepted());
  QDropEvent Drop(QPointF(5, 5), Qt::CopyAction, &File, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Target, &Drop);
  // The drop is accepted at once. The load itself may happen later in the event loop, which is why
  // QTRY_COMPARE waits for the new width.
  QVERIFY(Drop.isAccepted());
  QTRY_COMPARE(FrmMain->SourceWidth, 70);
  // The picture's name is kept as an absolute path, as later dialogs start from its folder.
  QCOMPARE(FrmMain->PictureFile(), QFileInfo(Path).absoluteFilePath());
  QCOMPARE(Messages.size(), Modified ? 1 : 0);
  if (Modified) QCOMPARE(Messages[0].Text, LoadPrompt);
  // A dropped file opens directly, never through the open dialog.
  QVERIFY(OpenRequests.isEmpty());
}

void TestOpenSave::shortcuts() {
  FrmMain->show();
  FrmMain->activateWindow();
  // Waiting for the window to be active before key clicks, so the shortcuts reach it.
  QVERIFY(QTest::qWaitForWindowActive(FrmMain.get()));
  FrmMain->OpenPicture(WritePicture(QStringLiteral("keys.png"), Pattern(120, 50)));
  FrmMain->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(FrmMain.get()));

  // Enter in a target edit runs "Apply" with the value typed.
  FrmMain->seEndingWidth->setFocus();
  // The current value 120 is selected so the typed "110" replaces it instead of being appended.
  FrmMain->seEndingWidth->selectAll();
  QTest::keyClicks(FrmMain->seEndingWidth, QStringLiteral("110"));
  // Return in the target edit runs Apply with the typed value, carving 120 down to 110.
  QTest::keyClick(FrmMain->seEndingWidth, Qt::Key_Return);
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), 110);
  QVERIFY(FrmMain->Modified);

  // Ctrl+S saves, Ctrl+R resets, Ctrl+O loads and Ctrl+Q exits.
  SaveAnswers.push_back(QString());
  QTest::keyClick(FrmMain.get(), Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(SaveRequests.size(), 1);
  Answers.push_back(TModalResult::mrYes);
  QTest::keyClick(FrmMain.get(), Qt::Key_R, Qt::ControlModifier);
  // The cancelled save added no box, so the reset prompt is the only message, and its Yes restores
  // the 120-wide picture.
  QCOMPARE(Messages.size(), 1);
  QCOMPARE(Messages[0].Text, ResetPrompt);
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), 120);
  // After the reset nothing is modified, so Ctrl+O goes straight to the open dialog, which cancels
  // since no name is queued.
  QTest::keyClick(FrmMain.get(), Qt::Key_O, Qt::ControlModifier);
  QCOMPARE(OpenRequests.size(), 1);
  QTest::keyClick(FrmMain.get(), Qt::Key_Q, Qt::ControlModifier);
  // Nothing is unsaved, so Ctrl+Q ends at once, counted by the test's terminate handler.
  QCOMPARE(Terminations, 1);
  // Application-wide context lets these shortcuts work while one of the image windows has focus
  // too.
  for (QAction *Item : {FrmMain->mnuLoad, FrmMain->mnuSave, FrmMain->mnuExit})
    QCOMPARE(Item->shortcutContext(), Qt::ApplicationShortcut);

  // Alt and the first letter open a menu.
  QTest::keyClick(FrmMain.get(), Qt::Key_F, Qt::AltModifier);
  // Alt+F opens the first submenu. QTRY_VERIFY waits for it to show, and it is closed again so no
  // open popup is left for cleanup.
  QTRY_VERIFY(FrmMain->TBSubmenuItem1->isVisible());
  FrmMain->TBSubmenuItem1->close();
}

void TestOpenSave::windowsFitTheScreen() {
  // A picture larger than the screen, and an enlargement of it: the image
  // windows stay within the screen's free area and scroll.
  const QRect Area = FrmMain->frmSource->screen()->availableGeometry();
  // Larger than the screen's free area in both directions, by 80 and 50 pixels.
  const int Width = Area.width() + 80, Height = Area.height() + 50;
  FrmMain->TakePicture(Pattern(Width, Height));
  // Fits checks the window's outer frame, not its client area, against the available screen area.
  auto Fits = [&Area](const TImageForm *Form) {
    return Form->x() >= Area.left() && Form->y() >= Area.top() &&
           Form->x() + Form->OuterWidth() <= Area.left() + Area.width() &&
           Form->y() + Form->OuterHeight() <= Area.top() + Area.height();
  };
  QVERIFY(Fits(FrmMain->frmSource));
  QVERIFY(Fits(FrmMain->frmResult));
  // The source window takes the full available width and scrolls the rest.
  QCOMPARE(FrmMain->frmSource->OuterWidth(), Area.width());
  // An enlargement by 5 more columns grows the result further; its window must still fit.
  FrmMain->seEndingWidth->setValue(Width + 5);
  FrmMain->btGOClick();
  QCOMPARE(FrmMain->frmResult->ImageRes->Bitmap().Width(), Width + 5);
  QVERIFY(Fits(FrmMain->frmResult));
  // Showing the windows again keeps them within the screen.
  FrmMain->mnuReshowClick();
  QVERIFY(Fits(FrmMain->frmSource));
  QVERIFY(Fits(FrmMain->frmResult));
}

void TestOpenSave::dialogsStartWhereThePictureIs() {
  QVERIFY(Folder->filePath(QStringLiteral("a")) != QString());
  QVERIFY(QDir(Folder->path()).mkpath(QStringLiteral("pictures")));
  QVERIFY(QDir(Folder->path()).mkpath(QStringLiteral("results")));
  const QString Pictures = Folder->filePath(QStringLiteral("pictures"));
  const QString Results = Folder->filePath(QStringLiteral("results"));
  // A picture in its own folder whose name has an inner dot: only the final ".png" is treated as
  // the extension.
  const QString Path = WritePicture(QStringLiteral("pictures/Tree.photo.png"), Pattern(60, 40));
  FrmMain->OpenPicture(Path);
  FrmMain->btCarvColumnClick();

  // Save proposes the picture's name with "-carved" and the extension of
  // the chosen filter, in the picture's folder.
  FrmMain->mnuSaveClick();
  FrmMain->spd->FilterIndex = 3;
  FrmMain->mnuSaveClick();
  QCOMPARE(SaveRequests.size(), 2);
  QCOMPARE(SaveRequests[0].InitialDir, Pictures);
  // "-carved" goes after the whole base name "Tree.photo", then the extension of the selected
  // pair.
  QCOMPARE(SaveRequests[0].FileName, QStringLiteral("Tree.photo-carved.jpg"));
  QCOMPARE(SaveRequests[1].FileName, QStringLiteral("Tree.photo-carved.bmp"));
  FrmMain->OpenPicture(QString());
  QCOMPARE(OpenRequests.size(), 1);
  // The open dialog also starts in the folder of the current picture.
  QCOMPARE(OpenRequests[0].InitialDir, Pictures);

  // A save elsewhere: the next run starts there.
  SaveAnswers.push_back(Results + QStringLiteral("/out"));
  FrmMain->mnuSaveClick();
  QVERIFY(QFile::exists(Results + QStringLiteral("/out.bmp")));
  // A new window, built after that save, starts its open dialog in Results. The last save's folder
  // outlives the window that used it.
  FrmMain = std::make_unique<TFrmMain>();
  FrmMain->OpenPicture(QString());
  QCOMPARE(OpenRequests.size(), 2);
  QCOMPARE(OpenRequests[1].InitialDir, Results);
  // A picture from no file: the last folder, no name proposed.
  FrmMain->TakePicture(Pattern(20, 20));
  FrmMain->mnuSaveClick();
  QCOMPARE(SaveRequests.last().InitialDir, Results);
  QCOMPARE(SaveRequests.last().FileName, QString());
}

void TestOpenSave::largePicturesAreReducedOnOpening_data() {
  QTest::addColumn<QString>("File");
  QTest::addColumn<bool>("FullSize");
  QTest::addColumn<int>("Width");
  QTest::addColumn<int>("Height");
  const QString Photo = QStringLiteral(QOR_CORPUS_DIR "/photos/IMG-20191006-WA0002.jpg");
  // 1024 x 768 is above the 800 x 600 working size and shrinks exactly to it, the ratio being the
  // same.
  QTest::newRow("1024 x 768 reduced") << Photo << false << 800 << 600;
  QTest::newRow("full size mode") << Photo << true << 1024 << 768;
  // 868 x 600 is too wide: the width becomes 800 and the height 600 * 800 / 868 = 552.99…, which
  // gives 553.
  QTest::newRow("868 x 600 reduced") << QStringLiteral(QOR_CORPUS_DIR "/photos/building.jpg") << false << 800 << 553;
  // A picture within 800 x 600 comes in unchanged.
  QTest::newRow("451 x 300 unchanged") << QStringLiteral(QOR_CORPUS_DIR "/photos/chelsea.png") << false << 451 << 300;
}

void TestOpenSave::largePicturesAreReducedOnOpening() {
  QFETCH(QString, File);
  QFETCH(bool, FullSize);
  QFETCH(int, Width);
  QFETCH(int, Height);
  // trigger toggles full size mode from its starting state. The compare right after confirms the
  // state the row wants.
  if (FullSize) FrmMain->ck_fullview->trigger();
  QCOMPARE(FrmMain->ck_fullview->isChecked(), FullSize);
  FrmMain->OpenPicture(File);
  QCOMPARE(FrmMain->SourceBitmap.Width(), Width);
  QCOMPARE(FrmMain->SourceBitmap.Height(), Height);
  // The reduction is the Lanczos scaler over the whole loaded picture.
  TBitmap32 Loaded;
  // The picture loaded as the window loads it, before any reduction, as the base for the expected
  // result.
  QCOMPARE(int(LoadFile(&Loaded, nullptr, File.toStdString(), mtAllButOrientation, LM_PREVIEW)), int(lrDone));
  TBitmap32 Expected = Loaded;
  if (Loaded.Width() != Width || Loaded.Height() != Height) {
    Expected.SetSize(Width, Height);
    // The expected reduction uses the same resampler call and arguments. The pixel comparison is
    // exact, so any change to the window's reduction must be made here too.
    QVERIFY(ResizeBitmap32(Loaded, Expected, 9, nullptr, 1));
  }
  QVERIFY(SamePixels(FrmMain->SourceBitmap, Expected));
  // The stretch view of a fresh picture is the picture as shown.
  QVERIFY(SamePixels(FrmMain->frmResult->ImageStretch->Bitmap(), FrmMain->frmResult->ImageSource->Bitmap()));
  QVERIFY(Messages.isEmpty());
}

// QTEST_MAIN makes the application object and runs the slots. The .moc include supplies the
// meta-object code that Q_OBJECT needs for a class declared in this .cpp.
QTEST_MAIN(TestOpenSave)
#include "tst_OpenSave.moc"
