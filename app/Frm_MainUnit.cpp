#include "Frm_MainUnit.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "Frm_ABOUT.h"
#include "Frm_Result.h"
#include "QORImageLoaderFactory.h"
#include "QORMetaData.h"
#include "QORStdLoader.h"
#include "U_Application.h"
#include "U_CarvingCommands.h"
#include "U_Controls.h"
#include "U_DebugOutput.h"
#include "U_FileLayer.h"
#include "U_Icons.h"
#include "U_JpegWriter.h"
#include "U_MaskModel.h"
#include "U_MessageBox.h"
#include "U_ObjectRemoval.h"
#include "U_PictureDialog.h"
#include "U_PngWriter.h"
#include "U_QorPicture.h"
#include "U_WorkingSize.h"
#include "frm_ImageDepart.h"

namespace qor {

namespace {

// The fixed layout of the client area (356 x 402 with the mask group). The
// carving group and the status bar keep their distance to the bottom edge
// when the window's height changes.
constexpr int ClientWidth = 356;
constexpr int ClientHeight = 402;
constexpr int MenuBarHeight = 21;
constexpr QRect MaskGroupRect(8, 35, 340, 142);
constexpr int CarvingGroupLeft = 8;
constexpr int CarvingGroupWidth = 340;
constexpr int CarvingGroupHeight = 171;
constexpr int CarvingGroupBottomGap = ClientHeight - 194;  // from its top to the bottom edge
constexpr int StatusBarHeight = 23;
// Outer heights with and without the mask group.
constexpr int HeightWithMask = 430;
constexpr int HeightWithoutMask = 260;

// Pauses of the tooltips, in milliseconds.
constexpr int MainHintPause = 250;
constexpr int MainHintHidePause = 4000;

constexpr QSize IconButtonSize(30, 30);

// The multi-tab window fits an output picture W x H when its outer size is
// (W + 28) x (H + 70): the page control's frame, tabs and scroll box around
// the view. It is never made narrower than 525, so that its tabs stay on
// one or two rows.
constexpr int ResultFrameWidth = 28;
constexpr int ResultFrameHeight = 70;
constexpr int ResultMinimumWidth = 525;

// The filter of both picture dialogs; its first pair is selected at first.
constexpr char PictureFilter[] =
    "All (*.png;*.png;*.gif;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.png;*.png;*.gif;*.jpg;"
    "*.jpeg;*.bmp;*.ico;*.emf;*.wmf|Portable Network Graphics (*.png)|*.png|Portable Network "
    "Graphics (*.png)|*.png|GIF Image (*.gif)|*.gif|JPEG Image File (*.jpg)|*.jpg|JPEG Image "
    "File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|Enhanced Metafiles "
    "(*.emf)|*.emf|Metafiles (*.wmf)|*.wmf";
// The save dialog offers the formats a picture is saved in; the JPEG of
// the first pair is selected at first.
constexpr char SaveFilter[] =
    "JPEG Image File (*.jpg)|*.jpg;*.jpeg|Portable Network Graphics (*.png)|*.png|Bitmaps "
    "(*.bmp)|*.bmp";
// The saved picture's name proposed by Save: the picture's own name plus
// this, with the extension of the chosen filter.
constexpr char CarvedSuffix[] = "-carved";
// Why a name whose extension names none of those formats is refused.
constexpr char UnknownFormatText[] =
    "Only JPEG (.jpg, .jpeg), PNG (.png) and BMP (.bmp) pictures can be written.";

// Where the last folder used by the picture dialogs is kept between runs.
constexpr char SettingsOrganization[] = "qor";
constexpr char SettingsApplication[] = "qor-seamcarving";
constexpr char LastFolderKey[] = "LastFolder";

// The prompts that guard unsaved changes and the command-line picture.
constexpr char SaveBeforeLoadingText[] = "All unsaved changes wil be lost.\rSave before loading?";
constexpr char SaveBeforeExitText[] = "All unsaved changes wil be lost.\rSave before exit?";
constexpr char ResetText[] = "All changes wil be lost.\rProceed anyway ?";
constexpr char FileMissingText[] = "File does not exist.";

// File names reach the loaders as the bytes the file system knows them by.
std::string LocalFileName(const QString &Name) { return QFile::encodeName(Name).toStdString(); }

// The formats a picture is saved in, named by the file's extension.
enum class TSaveFormat { sfJpeg, sfPng, sfBmp };

std::optional<TSaveFormat> SaveFormatOf(const QString &Name) {
  const std::string Extension = FileExtension(LocalFileName(Name));
  if (Extension == "jpg" || Extension == "jpeg") return TSaveFormat::sfJpeg;
  if (Extension == "png") return TSaveFormat::sfPng;
  if (Extension == "bmp") return TSaveFormat::sfBmp;
  return std::nullopt;
}

// Answers false, with Data empty and Why saying why, when the picture
// cannot be encoded.
bool EncodeAs(TSaveFormat Format, const TBitmap32 &Picture, std::vector<std::uint8_t> &Data,
              std::string &Why) {
  Data.clear();
  if (Format == TSaveFormat::sfPng) return EncodePng(Picture, Data, &Why);
  if (Format == TSaveFormat::sfBmp) {
    std::ostringstream Stream(std::ios::out | std::ios::binary);
    TQORStdLoader Writer;
    if (Picture.Empty() || Writer.SaveToStream(Picture, TSaveOptions{}, Stream) != lrDone) {
      Why = "the bitmap encoder failed";
      return false;
    }
    const std::string Bytes = std::move(Stream).str();
    Data.assign(Bytes.begin(), Bytes.end());
    return !Data.empty();
  }
  return EncodeJpeg(Picture, Data, DefaultJpegQuality, &Why);
}

// Writes Data under Name through the file layer, which replaces an old
// file only once the new one is complete. Answers the reason on failure.
std::optional<QString> WriteSavedFile(const std::vector<std::uint8_t> &Data, const QString &Name) {
  std::string Reason;
  if (WriteFileAtomic(QFile::encodeName(Name).toStdString(), Data.data(), Data.size(), Reason))
    return std::nullopt;
  return QString::fromLocal8Bit(Reason);
}

// Thrown by the pause between animated steps when the user has closed the
// window or chosen "Exit" while a carving command runs: the command ends
// there, and the window closes or the program ends.
struct ECommandStopped {};

// The local file a drag carries, if any: the first of its URLs, when it
// names a file (a folder is no picture).
QString DraggedFile(const QMimeData *Data) {
  if (Data == nullptr || !Data->hasUrls()) return QString();
  const QList<QUrl> Urls = Data->urls();
  if (Urls.isEmpty() || !Urls.first().isLocalFile()) return QString();
  const QString Name = Urls.first().toLocalFile();
  return QFileInfo(Name).isFile() ? Name : QString();
}

// The hourglass for the length of a command.
class TWaitCursor {
 public:
  TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor &) = delete;
  TWaitCursor &operator=(const TWaitCursor &) = delete;
};

// A command's stopwatch, already started. Without a high-resolution
// counter the command does not run: the error is shown and nothing is
// answered.
std::optional<TQorQueryPerformanceCounter> StartStopwatch(QWidget *Parent) {
  try {
    std::optional<TQorQueryPerformanceCounter> Stopwatch(std::in_place);
    Stopwatch->Start();
    return Stopwatch;
  } catch (const ENoPerformanceCounter &Error) {
    MessageBox(Parent, QString::fromUtf8(Error.what()), TMsgIcon::Error, TMsgButtons::mbOK);
    return std::nullopt;
  }
}

QLabel *NewLabel(const char *Name, const char *Caption, QWidget *Parent) {
  auto *Label = new QLabel(QString::fromUtf8(Caption), Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  return Label;
}

TColorButton *NewButton(const char *Name, const char *Caption, QWidget *Parent) {
  auto *Button = new TColorButton(QString::fromUtf8(Caption), Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  Button->setAutoDefault(false);
  return Button;
}

TColorButton *NewIconButton(const char *Name, const QPixmap &Icon, QWidget *Parent) {
  auto *Button = NewButton(Name, "", Parent);
  Button->setIcon(QIcon(Icon));
  Button->setIconSize(Icon.size());
  Button->setFixedSize(IconButtonSize);
  return Button;
}

QLineEdit *NewEdit(const char *Name, const char *Text, QWidget *Parent) {
  auto *Edit = new QLineEdit(QString::fromUtf8(Text), Parent);
  Edit->setObjectName(QString::fromLatin1(Name));
  return Edit;
}

QSpinBox *NewSpinEdit(const char *Name, int Value, int Minimum, int Maximum, int Increment,
                      QWidget *Parent) {
  auto *Spin = new QSpinBox(Parent);
  Spin->setObjectName(QString::fromLatin1(Name));
  Spin->setRange(Minimum, Maximum);
  Spin->setSingleStep(Increment);
  Spin->setValue(Value);
  return Spin;
}

QAction *NewAction(const char *Name, const char *Caption, QMenu *Menu, bool Checkable = false,
                   bool Checked = false) {
  auto *Action = Menu->addAction(QString::fromUtf8(Caption));
  Action->setObjectName(QString::fromLatin1(Name));
  Action->setCheckable(Checkable);
  Action->setChecked(Checked);
  return Action;
}

}  // namespace

const std::vector<THintEntry> &MainWindowHints() {
  static const std::vector<THintEntry> Hints = {
      {"mnuLoad", "Open an image"},
      {"mnuSave", "Saves the image in the output tab\rin JPEG format."},
      {"mnuExit", "Exit program"},
      {"mnuActivateMask",
       "Displays the mask properties.\rUse the mask to protect or remove\rportions of the "
       "image while resizing."},
      {"mnuReshow", "Shows all the windows."},
      {"cxBackToOr",
       "After removing the object, the program\rwill add seams until the the original size is "
       "reached."},
      {"mnuMultiStep",
       "If checked the carving will start from the output image,\rif not it will start from "
       "the source image."},
      {"ck_fullview", "Load the source image in full resolution.\rProcess will be slower."},
      {"mnuKeepCentered",
       "Remove one seam from each side\revery other time in order to keep \rthe image "
       "composition."},
      {"mnuDir",
       "The norm of the edge detecion\ris calculated according to\rthe direction of the seam."},
      {"mnuL2",
       "The norm of the edge detecion\ris calculated independently of\rthe direction of the "
       "seam."},
      {"cxShowAddedLines", "Show added or removed\rseams in the output image."},
      {"mnuSEnergy",
       "Shows the image energy\rwith the seam about to be carved.\rWarning : greatly slows the "
       "process."},
      {"SpTBXSubmenuItem1", "Show an animation\rof the process."},
      {"SpTBXErase", "Erase your selection\rwith the current selected tool."},
      {"SpTBxDitch",
       "Select which portions of the image will be deleted\rYou can only draw on the source "
       "image."},
      {"SptBxKeep",
       "Select which portions of the image will be protected from the carving\rYou can only "
       "draw on the source image."},
      {"btRemVertex", "Remove the last segment inserted\rin the current polygon."},
      {"btPolygon", "Polygon :\rLeft click to add segment.\rRight click to fill the polygon."},
      {"btRectangle",
       "Rectangle :\rPress left click and drag to draw a rectangle.\rRelease left click to fill "
       "the rectangle."},
      {"btBrush", "Brush :\rPress left click and drag to draw a line.\rRelease left click to end."},
      {"btRemVert",
       "Remove selected objects with vertical seams.\r- Circled in green if optimal choice.\r- "
       "Circled in red if selection may be to big."},
      {"btRemHor",
       "Remove selected objects with horizontal seams\r- Circled in green if optimal choice.\r- "
       "Circled in red if selection may be to big."},
      {"btGO",
       "Resize the image to the target height and width while applyng the mask if needed."},
      {"btCarvColumn",
       "Remove one vertical seam from the result image.\rCircled in green if optimal choice for "
       "removing objects."},
      {"btCarvLine",
       "Remove one horizontal seam from the result image.\rCircled in green if optimal choice "
       "for removing objects."},
      {"btResetImage", "Cancel all modifications."},
      {"cbAspectRatio",
       "Adds or removes seams from the\routput image until it fits the\raspect ratio."},
      {"lblAspectRatio",
       "Adds or removes seams from the\routput image until it fits the\raspect ratio."},
      {"lblSteps", "Divides the process in steps.\rTo be used when enlarging images."},
      {"seSteps", "Divides the process in steps.\rTo be used when enlarging images."},
  };
  return Hints;
}

TFrmMain::TFrmMain(std::vector<std::string> Arguments, QWidget *Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      CmdLine(std::move(Arguments)) {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(QStringLiteral("QOR Seam carving test"));
  setWindowIcon(ProgramIcon());
  setFont(FormFont(QStringLiteral("Tahoma")));
  PngImageListIcons = qor::PngImageListIcons();

  CreateMenus();
  CreateMaskGroup();
  CreateCarvingGroup();
  CreateStatusBar();

  opd = new TPictureDialog(TPictureDialogKind::pdOpen, this);
  opd->setObjectName(QStringLiteral("opd"));
  opd->Title = QStringLiteral("Open image");
  opd->DefaultExt = QStringLiteral("jpg");
  opd->Filter = QString::fromLatin1(PictureFilter);
  spd = new TPictureDialog(TPictureDialogKind::pdSave, this);
  spd->setObjectName(QStringLiteral("spd"));
  spd->Title = QStringLiteral("Save image");
  spd->Filter = QString::fromLatin1(SaveFilter);

  move(20, 0);
  setFixedSize(ClientWidth, ClientHeight);
  PlaceBottomControls();

  FormCreate();

  frmSource = new TfrmSource(this);
  frmResult = new TfrmResult(this);
  FrmAboutBox = new TFrmAboutBox(this);

  // A picture file dropped on any of the three windows opens as "Load"
  // opens one. The edits here take no drops, so a file dropped on one
  // still reaches the window.
  for (QWidget *Window : {static_cast<QWidget *>(this), static_cast<QWidget *>(frmSource),
                          static_cast<QWidget *>(frmResult)}) {
    Window->setAcceptDrops(true);
    Window->installEventFilter(this);
  }
  for (QLineEdit *Edit : findChildren<QLineEdit *>()) Edit->setAcceptDrops(false);

  // Tooltips show while the application is active, whichever of its
  // windows is in front: after a picture opens, the image windows are, and
  // the controls here still explain themselves.
  setAttribute(Qt::WA_AlwaysShowToolTips,
               QGuiApplication::applicationState() == Qt::ApplicationActive);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState S) {
    setAttribute(Qt::WA_AlwaysShowToolTips, S == Qt::ApplicationActive);
    if (S == Qt::ApplicationActive) ApplicationEvents1Activate();
  });
}

TFrmMain::~TFrmMain() {
  // The image windows go with this window; nothing may call back into it
  // while they are taken down.
  for (TImageForm *Form : {static_cast<TImageForm *>(frmSource),
                           static_cast<TImageForm *>(frmResult)}) {
    Form->OnImageMouseDown = nullptr;
    Form->OnImageMouseMove = nullptr;
    Form->OnImageMouseUp = nullptr;
    Form->OnImageMouseUpOutside = nullptr;
  }
}

void TFrmMain::CreateMenus() {
  SpTBXToolbar1 = new QMenuBar(this);
  SpTBXToolbar1->setObjectName(QStringLiteral("SpTBXToolbar1"));
  SpTBXToolbar1->setNativeMenuBar(false);

  // The menu titles carry accelerators (Alt+F, Alt+V, Alt+O, Alt+H).
  TBSubmenuItem1 = SpTBXToolbar1->addMenu(QStringLiteral("&File"));
  TBSubmenuItem1->setObjectName(QStringLiteral("TBSubmenuItem1"));
  mnuLoad = NewAction("mnuLoad", "Load", TBSubmenuItem1);
  mnuSave = NewAction("mnuSave", "Save", TBSubmenuItem1);
  TBSubmenuItem1->addSeparator();
  mnuExit = NewAction("mnuExit", "Exit", TBSubmenuItem1);

  TBSubmenuItem2 = SpTBXToolbar1->addMenu(QStringLiteral("&View"));
  TBSubmenuItem2->setObjectName(QStringLiteral("TBSubmenuItem2"));
  mnuActivateMask = NewAction("mnuActivateMask", "Show mask properties", TBSubmenuItem2, true, true);
  TBSubmenuItem2->addSeparator();
  mnuReshow = NewAction("mnuReshow", "Show all", TBSubmenuItem2);
  TBSubmenuItem2->addSeparator();
  mnuShowSourceOnly = NewAction("mnuShowSourceOnly", "Show source-only window", TBSubmenuItem2);
  mnuShowMultiTab = NewAction("mnuShowMultiTab", "Show multi-tab window", TBSubmenuItem2);

  TBSubmenuItem3 = SpTBXToolbar1->addMenu(QStringLiteral("&Options"));
  TBSubmenuItem3->setObjectName(QStringLiteral("TBSubmenuItem3"));
  cxBackToOr = NewAction("cxBackToOr", "Resize after removing", TBSubmenuItem3, true, true);
  mnuMultiStep = NewAction("mnuMultiStep", "Multi-step process", TBSubmenuItem3, true);
  ck_fullview = NewAction("ck_fullview", "Open image in full size mode", TBSubmenuItem3, true);
  mnuKeepCentered = NewAction("mnuKeepCentered", "Keep centered", TBSubmenuItem3, true);
  SpTBXSubmenuItem2 = TBSubmenuItem3->addMenu(QStringLiteral("Norm type (advanced)"));
  SpTBXSubmenuItem2->setObjectName(QStringLiteral("SpTBXSubmenuItem2"));
  mnuDir = NewAction("mnuDir", "Directional (recommended)", SpTBXSubmenuItem2, true, true);
  mnuL2 = NewAction("mnuL2", "L2-Norm", SpTBXSubmenuItem2, true);
  // The norm stays directional: its submenu cannot be reached.
  SpTBXSubmenuItem2->menuAction()->setEnabled(false);
  SpTBXSubmenuItem2->menuAction()->setVisible(false);
  TBSubmenuItem3->addSeparator();
  cxShowAddedLines = NewAction("cxShowAddedLines", "Show seams", TBSubmenuItem3, true);
  mnuSEnergy = NewAction("mnuSEnergy", "Show energy image", TBSubmenuItem3, true);
  SpTBXSubmenuItem1 = TBSubmenuItem3->addMenu(QStringLiteral("Animation"));
  SpTBXSubmenuItem1->setObjectName(QStringLiteral("SpTBXSubmenuItem1"));
  mnuAnimNone = NewAction("mnuAnimNone", "None", SpTBXSubmenuItem1, true, true);
  mnuAnimSlow = NewAction("mnuAnimSlow", "Slow", SpTBXSubmenuItem1, true);
  mnuAnimMedium = NewAction("mnuAnimMedium", "Medium", SpTBXSubmenuItem1, true);
  mnuAnimFast = NewAction("mnuAnimFast", "Fast", SpTBXSubmenuItem1, true);
  // One speed is checked at a time; clicking the checked one keeps it.
  AnimationGroup = new QActionGroup(this);
  AnimationGroup->setObjectName(QStringLiteral("AnimationGroup"));
  AnimationGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  for (QAction *A : {mnuAnimNone, mnuAnimSlow, mnuAnimMedium, mnuAnimFast}) AnimationGroup->addAction(A);

  // "Help" sits at the right end of the bar.
  auto *HelpBar = new QMenuBar(SpTBXToolbar1);
  HelpBar->setObjectName(QStringLiteral("HelpBar"));
  HelpBar->setNativeMenuBar(false);
  mnuHelp = HelpBar->addMenu(QStringLiteral("&Help"));
  mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
  mnuAbout = NewAction("mnuAbout", "About", mnuHelp);
  SpTBXToolbar1->setCornerWidget(HelpBar, Qt::TopRightCorner);

  // The usual keys of the File commands work from every window of the
  // program.
  const std::pair<QAction *, QKeySequence> Keys[] = {
      {mnuLoad, QKeySequence(Qt::CTRL | Qt::Key_O)},
      {mnuSave, QKeySequence(Qt::CTRL | Qt::Key_S)},
      {mnuExit, QKeySequence(Qt::CTRL | Qt::Key_Q)}};
  for (const auto &[Item, Key] : Keys) {
    Item->setShortcut(Key);
    Item->setShortcutContext(Qt::ApplicationShortcut);
    addAction(Item);
  }

  // Clicking a checkable item has flipped its check before its handler runs.
  connect(mnuLoad, &QAction::triggered, this, &TFrmMain::mnuLoadClick);
  connect(mnuSave, &QAction::triggered, this, &TFrmMain::mnuSaveClick);
  connect(mnuExit, &QAction::triggered, this, &TFrmMain::mnuExitClick);
  connect(mnuActivateMask, &QAction::triggered, this, &TFrmMain::mnuActivateMaskClick);
  connect(mnuReshow, &QAction::triggered, this, &TFrmMain::mnuReshowClick);
  connect(mnuShowSourceOnly, &QAction::triggered, this, &TFrmMain::mnuShowSourceOnlyClick);
  connect(mnuShowMultiTab, &QAction::triggered, this, &TFrmMain::mnuShowMultiTabClick);
  connect(cxBackToOr, &QAction::triggered, this, &TFrmMain::cxBackToOrClick);
  connect(mnuMultiStep, &QAction::triggered, this, &TFrmMain::mnuMultiStepClick);
  connect(ck_fullview, &QAction::triggered, this, &TFrmMain::ck_fullviewClick);
  connect(mnuKeepCentered, &QAction::triggered, this, &TFrmMain::mnuKeepCenteredClick);
  connect(mnuDir, &QAction::triggered, this, [this] { mnuDirClick(mnuDir); });
  connect(mnuL2, &QAction::triggered, this, [this] { mnuDirClick(mnuL2); });
  connect(cxShowAddedLines, &QAction::triggered, this, &TFrmMain::cxShowAddedLinesClick);
  connect(mnuSEnergy, &QAction::triggered, this, &TFrmMain::mnuSEnergyClick);
  connect(mnuAnimNone, &QAction::triggered, this, &TFrmMain::mnuAnimNoneClick);
  connect(mnuAnimSlow, &QAction::triggered, this, &TFrmMain::mnuAnimSlowClick);
  connect(mnuAnimMedium, &QAction::triggered, this, &TFrmMain::mnuAnimMediumClick);
  connect(mnuAnimFast, &QAction::triggered, this, &TFrmMain::mnuAnimFastClick);
  connect(mnuAbout, &QAction::triggered, this, &TFrmMain::mnuAboutClick);

  // The items that show their tooltip.
  for (QAction *A : {mnuLoad, mnuSave, mnuExit, mnuReshow, cxBackToOr, mnuMultiStep, ck_fullview,
                     mnuKeepCentered, cxShowAddedLines, mnuSEnergy, mnuDir, mnuL2,
                     SpTBXSubmenuItem1->menuAction()})
    A->setProperty(ShowHintProperty, true);
}

void TFrmMain::CreateMaskGroup() {
  gbMaskProperties = new QGroupBox(QStringLiteral("Mask properties (optional)"), this);
  gbMaskProperties->setObjectName(QStringLiteral("gbMaskProperties"));
  gbMaskProperties->setGeometry(MaskGroupRect);

  SpTBxDitch = NewIconButton("SpTBxDitch", PngImageListIcons[iiRemove], gbMaskProperties);
  SpTBxDitch->SetFontColor(clRed);
  SpTBXErase = NewButton("SpTBXErase", "Erase mask portions", gbMaskProperties);
  SpTBXErase->SetFontColor(clOrange);
  SpTBXErase->setFixedHeight(IconButtonSize.height());
  SptBxKeep = NewIconButton("SptBxKeep", PngImageListIcons[iiProtect], gbMaskProperties);
  SptBxKeep->SetFontColor(clGreen);

  btRectangle = NewIconButton("btRectangle", PngImageListIcons[iiRectangle], gbMaskProperties);
  btPolygon = NewIconButton("btPolygon", PngImageListIcons[iiPolygon], gbMaskProperties);
  btBrush = NewIconButton("btBrush", PngImageListIcons[iiBrush], gbMaskProperties);
  btRemVertex = NewButton("btRemVertex", "Remove last segment", gbMaskProperties);
  btRemVertex->setVisible(false);
  lblThickness = NewLabel("lblThickness", "Thicknes :", gbMaskProperties);
  lblThickness->setVisible(false);
  speLineThickness = NewSpinEdit("speLineThickness", 1, 1, 1000000, 1, gbMaskProperties);
  speLineThickness->setVisible(false);

  btRemVert = NewButton("btRemVert", "Remove by width", gbMaskProperties);
  btRemHor = NewButton("btRemHor", "Remove by height", gbMaskProperties);

  GroupBox2 = new QGroupBox(QStringLiteral("Remove mask size"), gbMaskProperties);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  Label4 = NewLabel("Label4", "Width :", GroupBox2);
  edHMaskSize = NewEdit("edHMaskSize", "0", GroupBox2);
  edHMaskSize->setEnabled(false);
  Label5 = NewLabel("Label5", "Height :", GroupBox2);
  edVMaskSize = NewEdit("edVMaskSize", "0", GroupBox2);
  edVMaskSize->setEnabled(false);
  for (QLineEdit *E : {edHMaskSize, edVMaskSize}) {
    E->setFixedWidth(40);
    E->setAlignment(Qt::AlignRight);
  }
  auto *SizeGrid = new QGridLayout(GroupBox2);
  SizeGrid->setContentsMargins(6, 4, 6, 6);
  SizeGrid->setHorizontalSpacing(4);
  SizeGrid->addWidget(Label4, 0, 0);
  SizeGrid->addWidget(edHMaskSize, 0, 1);
  SizeGrid->addWidget(Label5, 1, 0);
  SizeGrid->addWidget(edVMaskSize, 1, 1);
  SizeGrid->setColumnStretch(2, 1);

  // Tools on the left and paint modes on the right of the first row; the
  // removal commands and the tools' extra controls below the tools, beside
  // the size of the marked region.
  auto *ToolsAndModes = new QHBoxLayout;
  ToolsAndModes->setSpacing(3);
  for (QWidget *W : {btRectangle, btPolygon, btBrush}) ToolsAndModes->addWidget(W);
  ToolsAndModes->addStretch();
  for (QWidget *W : {SpTBxDitch, SpTBXErase, SptBxKeep}) ToolsAndModes->addWidget(W);
  // The polygon's and the brush's extra controls share one place; only
  // the selected tool's are shown.
  auto *Extras = new QHBoxLayout;
  Extras->setSpacing(4);
  Extras->addWidget(btRemVertex);
  Extras->addWidget(lblThickness);
  Extras->addWidget(speLineThickness);
  Extras->addStretch();
  for (QWidget *W : {static_cast<QWidget *>(btRemVert), static_cast<QWidget *>(btRemHor),
                     static_cast<QWidget *>(btRemVertex)})
    W->setFixedWidth(132);
  speLineThickness->setFixedWidth(70);

  auto *Grid = new QGridLayout(gbMaskProperties);
  Grid->setContentsMargins(7, 4, 7, 7);
  Grid->setHorizontalSpacing(8);
  Grid->setVerticalSpacing(4);
  Grid->addLayout(ToolsAndModes, 0, 0, 1, 2);
  Grid->addWidget(btRemVert, 1, 0);
  Grid->addWidget(btRemHor, 2, 0);
  Grid->addLayout(Extras, 3, 0);
  Grid->addWidget(GroupBox2, 1, 1, 3, 1);
  Grid->setColumnStretch(1, 1);
  Grid->setRowStretch(4, 1);

  connect(SpTBxDitch, &QPushButton::clicked, this, &TFrmMain::SpTBxDitchClick);
  connect(SpTBXErase, &QPushButton::clicked, this, &TFrmMain::SpTBXEraseClick);
  connect(SptBxKeep, &QPushButton::clicked, this, &TFrmMain::SptBxKeepClick);
  connect(btRectangle, &QPushButton::clicked, this, &TFrmMain::btRectangleClick);
  connect(btPolygon, &QPushButton::clicked, this, &TFrmMain::btPolygonClick);
  connect(btBrush, &QPushButton::clicked, this, &TFrmMain::btBrushClick);
  connect(btRemVertex, &QPushButton::clicked, this, &TFrmMain::btRemVertexClick);
  connect(speLineThickness, &QSpinBox::valueChanged, this, &TFrmMain::UpdateToolCursor);
  connect(btRemVert, &QPushButton::clicked, this, &TFrmMain::btRemVertClick);
  connect(btRemHor, &QPushButton::clicked, this, &TFrmMain::btRemHorClick);
}

void TFrmMain::CreateCarvingGroup() {
  GroupBox3 = new QGroupBox(QStringLiteral("Carving"), this);
  GroupBox3->setObjectName(QStringLiteral("GroupBox3"));

  Label1 = NewLabel("Label1", "Source", GroupBox3);
  Label2 = NewLabel("Label2", "Target", GroupBox3);
  Label6 = NewLabel("Label6", "Width :", GroupBox3);
  Label7 = NewLabel("Label7", "Height :", GroupBox3);
  txtstartingWidth = NewEdit("txtstartingWidth", "", GroupBox3);
  txtstartingHeight = NewEdit("txtstartingHeight", "", GroupBox3);
  for (QLineEdit *E : {txtstartingWidth, txtstartingHeight}) {
    E->setReadOnly(true);
    E->setEnabled(false);
    E->setAlignment(Qt::AlignRight);
    E->setFixedWidth(62);
  }
  seEndingWidth = NewSpinEdit("seEndingWidth", 1, 1, 10000000, 10, GroupBox3);
  seEndingHeight = NewSpinEdit("seEndingHeight", 1, 1, 10000000, 10, GroupBox3);
  for (QSpinBox *S : {seEndingWidth, seEndingHeight}) S->setFixedWidth(84);
  btCarvColumn = NewButton("btCarvColumn", "Remove 1 column", GroupBox3);
  btCarvLine = NewButton("btCarvLine", "Remove 1 line", GroupBox3);

  lblAspectRatio = NewLabel("lblAspectRatio", "Aspect ratio :", GroupBox3);
  cbAspectRatio = new QComboBox(GroupBox3);
  cbAspectRatio->setObjectName(QStringLiteral("cbAspectRatio"));
  cbAspectRatio->setEditable(true);
  cbAspectRatio->setInsertPolicy(QComboBox::NoInsert);
  cbAspectRatio->addItems({QStringLiteral("4/3"), QStringLiteral("16/10"), QStringLiteral("15/9"),
                           QStringLiteral("16/9")});
  cbAspectRatio->setCurrentIndex(-1);
  cbAspectRatio->setEditText(QStringLiteral("Select"));
  cbAspectRatio->setFixedWidth(76);
  lblSteps = NewLabel("lblSteps", "Steps :", GroupBox3);
  seSteps = NewSpinEdit("seSteps", 1, 1, 1000000000, 1, GroupBox3);
  seSteps->setFixedWidth(84);

  btResetImage = NewButton("btResetImage", "Reset image to original", GroupBox3);
  btGO = NewButton("btGO", "Apply", GroupBox3);
  btGO->setMinimumWidth(100);

  auto *Grid = new QGridLayout(GroupBox3);
  Grid->setContentsMargins(8, 4, 8, 8);
  Grid->setHorizontalSpacing(6);
  Grid->setVerticalSpacing(5);
  Grid->addWidget(Label1, 0, 1, Qt::AlignLeft | Qt::AlignBottom);
  Grid->addWidget(Label2, 0, 2, Qt::AlignLeft | Qt::AlignBottom);
  Grid->addWidget(Label6, 1, 0);
  Grid->addWidget(txtstartingWidth, 1, 1);
  Grid->addWidget(seEndingWidth, 1, 2);
  Grid->addWidget(btCarvColumn, 1, 3);
  Grid->addWidget(Label7, 2, 0);
  Grid->addWidget(txtstartingHeight, 2, 1);
  Grid->addWidget(seEndingHeight, 2, 2);
  Grid->addWidget(btCarvLine, 2, 3);
  auto *Presets = new QHBoxLayout;
  Presets->setSpacing(6);
  Presets->addWidget(lblAspectRatio);
  Presets->addWidget(cbAspectRatio);
  Presets->addStretch();
  Presets->addWidget(lblSteps);
  Presets->addWidget(seSteps);
  Grid->addLayout(Presets, 3, 0, 1, 4);
  auto *Commands = new QHBoxLayout;
  Commands->addWidget(btResetImage);
  Commands->addStretch();
  Commands->addWidget(btGO);
  Grid->addLayout(Commands, 4, 0, 1, 4);
  Grid->setColumnStretch(3, 1);

  // "Apply" comes first in the tab order.
  QWidget::setTabOrder(btGO, seEndingWidth);
  QWidget::setTabOrder(seEndingWidth, seEndingHeight);
  QWidget::setTabOrder(seEndingHeight, btCarvColumn);
  QWidget::setTabOrder(btCarvColumn, btCarvLine);
  QWidget::setTabOrder(btCarvLine, cbAspectRatio);
  QWidget::setTabOrder(cbAspectRatio, seSteps);
  QWidget::setTabOrder(seSteps, btResetImage);
  btGO->setFocus();

  connect(btCarvColumn, &QPushButton::clicked, this, &TFrmMain::btCarvColumnClick);
  connect(btCarvLine, &QPushButton::clicked, this, &TFrmMain::btCarvLineClick);
  connect(btGO, &QPushButton::clicked, this, &TFrmMain::btGOClick);
  connect(btResetImage, &QPushButton::clicked, this, &TFrmMain::btResetImageClick);
  // Ctrl+R resets from every window, as the button does (and not while the
  // button is disabled).
  auto *ResetKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
  ResetKey->setObjectName(QStringLiteral("ResetKey"));
  ResetKey->setContext(Qt::ApplicationShortcut);
  connect(ResetKey, &QShortcut::activated, btResetImage, &QPushButton::click);
  // Enter in a target edit runs "Apply" with the value typed.
  for (QSpinBox *Target : {seEndingWidth, seEndingHeight})
    connect(Target->findChild<QLineEdit *>(), &QLineEdit::returnPressed, btGO,
            &QPushButton::click);
  connect(seEndingWidth, &QSpinBox::valueChanged, this, &TFrmMain::seEndingWidthChange);
  connect(seEndingHeight, &QSpinBox::valueChanged, this, &TFrmMain::seEndingHeightChange);
  // Only the user changes the preset: picking an item or typing into the
  // box. Text the program puts there is no command.
  connect(cbAspectRatio, &QComboBox::activated, this, &TFrmMain::cbAspectRatioChange);
  connect(cbAspectRatio->lineEdit(), &QLineEdit::textEdited, this, &TFrmMain::cbAspectRatioChange);
}

void TFrmMain::CreateStatusBar() {
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  lblTime = NewEdit("lblTime", "", StatusBar);
  lblTime->setEnabled(false);
  lblTime->setReadOnly(true);
  lblTime->setFixedSize(100, 19);
  AdvProgress = new QProgressBar(StatusBar);
  AdvProgress->setObjectName(QStringLiteral("AdvProgress"));
  AdvProgress->setFixedSize(256, 17);
  QFont Bold = AdvProgress->font();
  Bold.setBold(true);
  AdvProgress->setFont(Bold);
  AdvProgress->setAlignment(Qt::AlignCenter);
  AdvProgress->setTextVisible(true);
  // The time and the bar fill the 356 pixels of the window side by side,
  // centred in the bar's height. They are placed by hand: the status bar's
  // own layout puts margins and gaps between its items, and the bar would
  // then run past the window's right edge.
  lblTime->move(0, (StatusBarHeight - lblTime->height()) / 2);
  AdvProgress->move(lblTime->width(), (StatusBarHeight - AdvProgress->height()) / 2);
}

void TFrmMain::PlaceBottomControls() {
  SpTBXToolbar1->setGeometry(0, 0, width(), MenuBarHeight);
  GroupBox3->setGeometry(CarvingGroupLeft, height() - CarvingGroupBottomGap, CarvingGroupWidth,
                         CarvingGroupHeight);
  StatusBar->setGeometry(0, height() - StatusBarHeight, width(), StatusBarHeight);
}

void TFrmMain::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  PlaceBottomControls();
}

void TFrmMain::SetOuterHeight(int Height) { setFixedHeight(std::max(1, Height - FrameHeight)); }

void TFrmMain::FormCreate() {
  AddingColumns = false;
  AddingLines = false;
  AdvProgress->setFormat(QStringLiteral(" "));
  SourceWidth = -1;
  SourceHeight = -1;
  AnimationDelay = -1;
  Modified = false;
  AdvProgress->setVisible(false);
  CenterToggle = true;
  KeepMode = false;
  RemoveMode = false;
  EraseMode = false;
  MaskActive = false;
  btRemVert->setEnabled(false);
  btRemHor->setEnabled(false);
  gbMaskProperties->setVisible(true);
  btRectangle->SetColor(clBlue);
  DrawTool = dtRectangle;
  SetHintPause(MainHintPause);
  SetHintHidePause(MainHintHidePause);
  for (const THintEntry &Hint : MainWindowHints()) {
    const QString Name = QString::fromLatin1(Hint.Name);
    if (auto *Menu = findChild<QMenu *>(Name))
      SetHint(Menu->menuAction(), Hint.Text);
    else if (auto *Action = findChild<QAction *>(Name))
      SetHint(Action, Hint.Text);
    else if (auto *Widget = findChild<QWidget *>(Name))
      SetHint(Widget, Hint.Text);
  }
}

void TFrmMain::showEvent(QShowEvent *Event) {
  QWidget::showEvent(Event);
  if (!FShown) {
    FShown = true;
    FormShow();
    // The command-line picture opens right after start-up, also where the
    // platform reports no activation until the user clicks the window.
    QTimer::singleShot(0, this, &TFrmMain::ApplicationEvents1Activate);
  }
}

void TFrmMain::FormShow() {
  // The mask editor follows the mouse on both image windows alike.
  for (TImageForm *Form : {static_cast<TImageForm *>(frmSource),
                           static_cast<TImageForm *>(frmResult)}) {
    Form->OnImageMouseDown = [this](TImage32 *, TMouseButton Button, TShiftState Shift, int X,
                                    int Y, TBitmapLayer *) {
      MaskEditor.MouseDown(Button, Shift, X, Y);
    };
    Form->OnImageMouseMove = [this](TImage32 *, TShiftState, int X, int Y, TBitmapLayer *) {
      MaskMouseMove(X, Y);
    };
    Form->OnImageMouseUp = [this](TImage32 *, TMouseButton, TShiftState, int X, int Y,
                                  TBitmapLayer *) { MaskMouseUp(X, Y); };
    Form->OnImageMouseUpOutside = [this](TImage32 *, TMouseButton, TShiftState, int X, int Y,
                                         TBitmapLayer *) { MaskEditor.MouseUpOutside(X, Y); };
  }
  UpdateToolCursor();
}

void TFrmMain::closeEvent(QCloseEvent *Event) {
  if (FCommandRunning) {
    // The running command stops at its next pause and the window closes
    // after it, without asking again.
    Event->ignore();
    if (FAfterCommand == TAfterCommand::acNothing && FormCloseQuery())
      FAfterCommand = TAfterCommand::acClose;
    if (FAfterCommand != TAfterCommand::acNothing && FPauseLoop != nullptr) FPauseLoop->quit();
    return;
  }
  if (std::exchange(FCloseConfirmed, false) || FormCloseQuery())
    Event->accept();
  else
    Event->ignore();
}

bool TFrmMain::FormCloseQuery() { return MayDropChanges(SaveBeforeExitText); }

// After Yes the command goes on only once the work is saved: a cancelled
// save dialog, a refused name or a failed write keep the work, and the
// program, the picture and Modified stay as they are.
bool TFrmMain::MayDropChanges(const char *Question) {
  if (!Modified) return true;
  switch (MessageBox(this, QString::fromLatin1(Question), TMsgIcon::Warning,
                     TMsgButtons::mbYesNoCancel)) {
    case TModalResult::mrYes: {
      const TSaveOutcome Outcome = SaveResult();
      return Outcome == TSaveOutcome::soSaved || Outcome == TSaveOutcome::soNoPicture;
    }
    case TModalResult::mrNo: return true;
    default: return false;
  }
}

bool TFrmMain::eventFilter(QObject *Watched, QEvent *Event) {
  // Picture files dropped on the main window or an image window.
  switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto *Drag = static_cast<QDragMoveEvent *>(Event);
      if (!FCommandRunning && !DraggedFile(Drag->mimeData()).isEmpty())
        Drag->acceptProposedAction();
      else
        Drag->ignore();
      return true;
    }
    case QEvent::Drop: {
      auto *Drop = static_cast<QDropEvent *>(Event);
      const QString Name = DraggedFile(Drop->mimeData());
      if (FCommandRunning || Name.isEmpty()) {
        Drop->ignore();
        return true;
      }
      Drop->acceptProposedAction();
      // The load runs once the drop is over: its prompt and the loading
      // must not keep the program the file came from waiting.
      QTimer::singleShot(0, this, [this, Name] { LoadPicture(Name); });
      return true;
    }
    default: return QWidget::eventFilter(Watched, Event);
  }
}

void TFrmMain::ShowTime(TQorQueryPerformanceCounter &Stopwatch) {
  const std::string Separator = QLocale().decimalPoint().toStdString();
  lblTime->setText(QString::fromStdString(Stopwatch.TimeText(Separator)));
}

// Option and view commands.

void TFrmMain::mnuActivateMaskClick() {
  const bool Show = mnuActivateMask->isChecked();
  gbMaskProperties->setVisible(Show);
  SetOuterHeight(Show ? HeightWithMask : HeightWithoutMask);
}

void TFrmMain::mnuReshowClick() {
  frmResult->Show();
  frmSource->Show();
}

void TFrmMain::mnuShowSourceOnlyClick() { frmSource->Show(); }

void TFrmMain::mnuShowMultiTabClick() { frmResult->Show(); }

// These items only flip their check, which the commands read when they run.
void TFrmMain::cxBackToOrClick() {}
void TFrmMain::mnuMultiStepClick() {}
void TFrmMain::ck_fullviewClick() {}
void TFrmMain::mnuKeepCenteredClick() {}
void TFrmMain::mnuSEnergyClick() {}

void TFrmMain::mnuDirClick(QAction *Sender) {
  // Sender has flipped its own check; the other item takes the opposite,
  // so exactly one of the two stays checked.
  QAction *Other = Sender == mnuDir ? mnuL2 : mnuDir;
  Other->setChecked(!Sender->isChecked());
}

void TFrmMain::cxShowAddedLinesClick() { ShowSeams = cxShowAddedLines->isChecked(); }

void TFrmMain::mnuAnimNoneClick() { AnimationDelay = -1; }
void TFrmMain::mnuAnimSlowClick() { AnimationDelay = 500; }
void TFrmMain::mnuAnimMediumClick() { AnimationDelay = 250; }
void TFrmMain::mnuAnimFastClick() { AnimationDelay = 0; }

void TFrmMain::mnuAboutClick() {
  FrmAboutBox->show();
  FrmAboutBox->raise();
  FrmAboutBox->activateWindow();
}

void TFrmMain::mnuExitClick() {
  if (FAfterCommand != TAfterCommand::acNothing || !MayDropChanges(SaveBeforeExitText)) return;
  if (!FCommandRunning) {
    TerminateApplication();
    return;
  }
  // The running command stops at its next pause; the program ends after it.
  FAfterCommand = TAfterCommand::acTerminate;
  if (FPauseLoop != nullptr) FPauseLoop->quit();
}

// Commands of the picture, the mask editor and the carving engine.

void TFrmMain::mnuLoadClick() { LoadPicture(QString()); }

void TFrmMain::LoadPicture(const QString &FileName) {
  if (FCommandRunning) return;
  if (MayDropChanges(SaveBeforeLoadingText)) OpenPicture(FileName);
}

void TFrmMain::mnuSaveClick() { SaveResult(); }

// The mask editor.

void TFrmMain::SpTBxDitchClick() { ShowPaintMode(TPaintMode::pmRemove); }
void TFrmMain::SpTBXEraseClick() { ShowPaintMode(TPaintMode::pmErase); }
void TFrmMain::SptBxKeepClick() { ShowPaintMode(TPaintMode::pmKeep); }

void TFrmMain::ShowPaintMode(TPaintMode Mode) {
  MaskEditor.SetMode(Mode);
  SptBxKeep->SetColor(Mode == TPaintMode::pmKeep ? clGreen : QColor());
  SpTBxDitch->SetColor(Mode == TPaintMode::pmRemove ? clRed : QColor());
  SpTBXErase->SetColor(Mode == TPaintMode::pmErase ? clOrange : QColor());
}

void TFrmMain::btRectangleClick() { SelectTool(dtRectangle); }
void TFrmMain::btPolygonClick() { SelectTool(dtPolygon); }
void TFrmMain::btBrushClick() { SelectTool(dtBrush); }

void TFrmMain::SelectTool(TDrawTool Tool) {
  MaskEditor.SetTool(Tool);
  btRemVertex->setVisible(Tool == dtPolygon);
  lblThickness->setVisible(Tool == dtBrush);
  speLineThickness->setVisible(Tool == dtBrush);
  btRectangle->SetColor(Tool == dtRectangle ? clBlue : QColor());
  btPolygon->SetColor(Tool == dtPolygon ? clBlue : QColor());
  btBrush->SetColor(Tool == dtBrush ? clBlue : QColor());
  UpdateToolCursor();
}

void TFrmMain::UpdateToolCursor() {
  const QCursor Cursor = ToolCursor(DrawTool, speLineThickness->value());
  for (TImage32 *View : {MaskView(), MirrorView()})
    if (View != nullptr) View->setCursor(Cursor);
}

void TFrmMain::btRemVertexClick() { MaskEditor.RemoveLastSegment(); }

void TFrmMain::MaskMouseDown(TMouseButton Button, int X, int Y) {
  MaskEditor.MouseDown(Button, 0, X, Y);
}
void TFrmMain::MaskMouseMove(int X, int Y) { MaskEditor.MouseMove(X, Y); }
void TFrmMain::MaskMouseUp(int X, int Y) { MaskEditor.MouseUp(X, Y); }

TImage32 *TFrmMain::MaskView() { return frmSource != nullptr ? frmSource->Image1 : nullptr; }
TImage32 *TFrmMain::MirrorView() { return frmResult != nullptr ? frmResult->ImageSource : nullptr; }
int TFrmMain::BrushThickness() { return speLineThickness->value(); }

void TFrmMain::MaskMarked() {
  btRemVert->setEnabled(true);
  btRemHor->setEnabled(true);
}

void TFrmMain::MaskRebuilt() { UpdateMaskExtent(); }

void TFrmMain::btRemVertClick() { RemoveObjectsCommand(TCarvingAxis::Columns); }
void TFrmMain::btRemHorClick() { RemoveObjectsCommand(TCarvingAxis::Lines); }

void TFrmMain::RemoveObjectsCommand(TCarvingAxis Axis) {
  RunCarvingCommand([this, Axis] {
    if (SourceWidth <= 0) return;
    TimeCommand(true, [this, Axis] {
      if (!MaskActive) return;
      Modified = true;
      const TObjectRemovalResult Result =
          RemoveObjects(Workspace, Axis, {cxBackToOr->isChecked()});
      if (Result.Outcome == TObjectRemovalResult::orTooLarge) {
        MessageBox(this, QString::fromLatin1(ObjectTooLargeText), TMsgIcon::Warning,
                   TMsgButtons::mbNone);
      } else if (Axis == TCarvingAxis::Columns) {
        ShowTargetSize(Result.Size.Width, seEndingHeight->value());
      } else {
        ShowTargetSize(seEndingWidth->value(), Result.Size.Height);
      }
      UpdateMaskExtent();
      btRemVert->SetColor(QColor());
      btRemHor->SetColor(QColor());
    });
  });
}


// The working picture.

void TFrmMain::ApplicationEvents1Activate() {
  // Only the first activation opens the command-line picture: opening it
  // again each time the user comes back to the program would drop the work
  // done on it since, unasked.
  if (FCommandLineChecked) return;
  FCommandLineChecked = true;
  if (CmdLine.Count() == 0) return;
  const QString Name = QFile::decodeName(QByteArray::fromStdString(CmdLine[0]));
  if (QFileInfo(Name).isFile())
    OpenPicture(Name);
  else
    MessageBox(this, QString::fromLatin1(FileMissingText), TMsgIcon::Error,
               TMsgButtons::mbAbortIgnore);
}

void TFrmMain::OpenPicture(const QString &FileName) {
  QString Name = FileName;
  if (!QFileInfo(Name).isFile()) {
    opd->InitialDir = PictureFolder();
    if (opd->Execute()) Name = opd->FileName;
  }
  RegisterProgramLoaders();
  const std::string LocalName = LocalFileName(Name);
  if (Name.isEmpty()) return;
  // A failed open stays silent for the user; the debug channel says why.
  if (!CanLoadFile(LocalName)) {
    DebugOutput(LocalName + ": no loader takes this file");
    return;
  }

  TWaitCursor Wait;
  TBitmap32 Loaded;
  {
    // The metadata is read along with the picture but not used.
    TQORMetaData Meta;
    const TLoadResult Result = LoadFile(&Loaded, &Meta, LocalName, mtAllButOrientation, LM_PREVIEW);
    if (Result != lrDone) {
      DebugOutput(LocalName + ": " + LoadFailureReason() + " (load result " +
                  std::to_string(int(Result)) + ")");
      return;
    }
  }
  ReducePicture(Loaded);
  TakePicture(std::move(Loaded), Name);
  RememberFolder(Name);
}

void TFrmMain::ReducePicture(TBitmap32 &Picture) {
  if (ck_fullview->isChecked()) return;
  // 800 wide, or 600 high for a portrait picture, by the Lanczos scaler. A
  // reduction that fails keeps the picture at the size the loader gave.
  (void)ReduceToWorkingSize(Picture);
}

void TFrmMain::TakePicture(TBitmap32 Picture, const QString &FileName) {
  SourceBitmap = std::move(Picture);
  FPictureFile = FileName.isEmpty() ? QString() : QFileInfo(FileName).absoluteFilePath();
  SetupPicture();
  MaskActive = false;
  btRemVert->setEnabled(false);
  btRemHor->setEnabled(false);
  MaskEditor.ClearPaths();
}

void TFrmMain::SetupPicture() {
  // The source views show the picture as the engine sees it: through
  // "YUV444P" and back.
  const TQorPicture Picture(&SourceBitmap, PFMT_YUV444P);
  const int W = Picture.Width(), H = Picture.Height();
  frmResult->Show();
  frmSource->Show();
  RemovingObjects = false;
  PreviewActive = false;
  Modified = false;
  cbAspectRatio->setCurrentIndex(-1);
  cbAspectRatio->setEditText(QStringLiteral("Select"));
  edHMaskSize->setText(QStringLiteral("0"));
  edVMaskSize->setText(QStringLiteral("0"));
  for (TColorButton *Button : {btRemVert, btRemHor, btCarvLine, btCarvColumn})
    Button->SetColor(QColor());
  btRemVert->setEnabled(false);
  btRemHor->setEnabled(false);
  TImage32 *const SourceViews[] = {frmSource->Image1, frmResult->ImageSource};
  for (TImage32 *View : SourceViews) Picture.AssignTo(&View->Bitmap());
  MaskEditor.SetupOverlays();
  for (TImage32 *View : SourceViews) {
    View->Invalidate();
    View->Repaint();
  }
  // The views of an enlargement and of the seam search belong to the
  // carving of the previous picture; the workspace fills the others anew.
  for (TImage32 *View : {frmResult->ImageLines, frmResult->ImageOffset, frmResult->ImageEnergy}) {
    View->Bitmap().SetSize(0, 0);
    View->Invalidate();
  }
  Workspace.ResetWorkspace(SourceBitmap);
  // An empty picture has nothing to fit: the windows keep their sizes
  // rather than shrink to their frames.
  if (!ck_fullview->isChecked() && W > 0 && H > 0) {
    frmSource->SetOuterSize(W + TImageForm::FrameWidth, H + TImageForm::FrameHeight);
    frmResult->SetOuterSize(std::max(W + ResultFrameWidth, ResultMinimumWidth),
                            H + ResultFrameHeight);
  }
}

QString TFrmMain::PictureFolder() const {
  if (!FPictureFile.isEmpty()) return QFileInfo(FPictureFile).absolutePath();
  const QSettings Settings(QString::fromLatin1(SettingsOrganization),
                           QString::fromLatin1(SettingsApplication));
  const QString Last = Settings.value(QString::fromLatin1(LastFolderKey)).toString();
  return !Last.isEmpty() && QFileInfo(Last).isDir() ? Last : QString();
}

void TFrmMain::RememberFolder(const QString &FileName) {
  QSettings Settings(QString::fromLatin1(SettingsOrganization),
                     QString::fromLatin1(SettingsApplication));
  Settings.setValue(QString::fromLatin1(LastFolderKey), QFileInfo(FileName).absolutePath());
}

TFrmMain::TSaveOutcome TFrmMain::SaveResult() {
  if (SourceWidth <= 0) return TSaveOutcome::soNoPicture;
  spd->InitialDir = PictureFolder();
  if (!FPictureFile.isEmpty())
    spd->FileName = QFileInfo(FPictureFile).completeBaseName() +
                    QString::fromLatin1(CarvedSuffix) + QLatin1Char('.') +
                    FilterExtension(spd->Filter, spd->FilterIndex);
  if (!spd->Execute()) return TSaveOutcome::soCancelled;
  QString Name = spd->FileName;
  if (FileExtension(LocalFileName(Name)).empty()) {
    const QString Extension = FilterExtension(spd->Filter, spd->FilterIndex);
    if (!Extension.isEmpty()) Name += QLatin1Char('.') + Extension;
  }
  std::vector<std::uint8_t> Data;
  std::optional<QString> Failure;
  const std::optional<TSaveFormat> Format = SaveFormatOf(Name);
  if (!Format) {
    Failure = QString::fromLatin1(UnknownFormatText);
  } else {
    TWaitCursor Wait;
    std::string Why;
    if (!EncodeAs(*Format, frmResult->ImageRes->Bitmap(), Data, Why))
      Failure = QString::fromStdString(Why);
    else
      Failure = WriteSavedFile(Data, Name);
  }
  if (Failure) {
    // The unsaved changes stay unsaved, and any file of that name as it was.
    MessageBox(this,
               QStringLiteral("The image could not be saved.\r%1\r%2")
                   .arg(QDir::toNativeSeparators(Name), *Failure),
               TMsgIcon::Error, TMsgButtons::mbOK);
    return TSaveOutcome::soFailed;
  }
  Modified = false;
  RememberFolder(Name);
  return TSaveOutcome::soSaved;
}

void TFrmMain::btResetImageClick() {
  if (MessageBox(this, QString::fromLatin1(ResetText), TMsgIcon::Warning, TMsgButtons::mbYesNo) ==
      TModalResult::mrYes)
    SetupPicture();
}

void TFrmMain::UpdateMaskExtent() {
  if (SourceWidth <= 0) return;
  const TMaskExtent Extent = MeasureMaskExtent(Workspace);
  edVMaskSize->setText(QString::number(Extent.Rows));
  edHMaskSize->setText(QString::number(Extent.Columns));
  const TMaskIndicators Colors = MaskIndicators(Extent, SourceWidth, SourceHeight);
  const auto ColorOf = [](TIndicator I) {
    return I == TIndicator::Green ? clGreen : I == TIndicator::Red ? clRed : QColor();
  };
  btRemVert->SetColor(ColorOf(Colors.RemoveByWidth));
  btRemHor->SetColor(ColorOf(Colors.RemoveByHeight));
  btCarvColumn->SetColor(ColorOf(Colors.RemoveColumn));
  btCarvLine->SetColor(ColorOf(Colors.RemoveLine));
}

void TFrmMain::ShowStretch() {
  // A plain resize of the source view (the picture without the mask, which
  // lies in a layer above it) to the output's size. It repaints with the
  // next paint cycle, not at once.
  const TYuvPlanes &Output = Workspace.WorkPlanes;
  FillStretchView(frmResult->ImageSource->Bitmap(), Output[0].Width(), Output[0].Height(),
                  ViewBitmap(TCarvingView::ImageStretch));
  InvalidateView(TCarvingView::ImageStretch);
}

// The carving commands.

void TFrmMain::SetPictureCommandsEnabled(bool Enabled) {
  // A disabled group disables every control in it and gives each its own
  // state back when it is enabled again.
  for (QWidget *Group : {static_cast<QWidget *>(gbMaskProperties), static_cast<QWidget *>(GroupBox3)})
    Group->setEnabled(Enabled);
  for (QAction *Item : {mnuLoad, mnuSave}) Item->setEnabled(Enabled);
  // The mask is drawn on the two source views.
  for (TImage32 *View : {frmSource->Image1, frmResult->ImageSource}) View->setEnabled(Enabled);
}

void TFrmMain::RunCarvingCommand(const std::function<void()> &Command) {
  if (FCommandRunning) return;
  FCommandRunning = true;
  SetPictureCommandsEnabled(false);
  struct TEnd {
    TFrmMain &Window;
    ~TEnd() {
      Window.FCommandRunning = false;
      Window.SetPictureCommandsEnabled(true);
    }
  };
  {
    const TEnd End{*this};
    try {
      Command();
    } catch (const ECommandStopped &) {
      // Stopped by the user on the way out: the work is saved or let go,
      // and the window closes or the program ends next.
      ProgressHide();
    }
  }
  switch (std::exchange(FAfterCommand, TAfterCommand::acNothing)) {
    case TAfterCommand::acClose:
      FCloseConfirmed = true;
      close();
      break;
    case TAfterCommand::acTerminate: TerminateApplication(); break;
    case TAfterCommand::acNothing: break;
  }
}

void TFrmMain::TimeCommand(bool Hourglass, const std::function<void()> &Body) {
  std::optional<TQorQueryPerformanceCounter> Stopwatch = StartStopwatch(this);
  if (!Stopwatch) return;
  {
    std::optional<TWaitCursor> Wait;
    if (Hourglass) Wait.emplace();
    Body();
  }
  Stopwatch->Stop();
  ShowTime(*Stopwatch);
}

void TFrmMain::btGOClick() {
  RunCarvingCommand([this] {
    if (SourceWidth <= 0) return;
    TimeCommand(true, [this] {
      Modified = true;
      TApplyOptions Options;
      Options.TargetWidth = seEndingWidth->value();
      Options.TargetHeight = seEndingHeight->value();
      Options.Steps = seSteps->value();
      Options.MultiStep = mnuMultiStep->isChecked();
      // An enlargement first makes room for its result in the multi-tab
      // window, unless the user keeps the window's size.
      Options.BeforeEnlargement = [this](TCarvingAxis Axis, int Size, int Count) {
        if (ck_fullview->isChecked()) return;
        if (Axis == TCarvingAxis::Columns)
          frmResult->SetOuterWidth(std::max(Size + Count + ResultFrameWidth, ResultMinimumWidth));
        else
          frmResult->SetOuterHeight(Size + Count + ResultFrameHeight);
      };
      const TCarvingSize Reached = ApplyTargetSize(Workspace, Options);
      ShowTargetSize(Reached.Width, Reached.Height);
      if (MaskActive) UpdateMaskExtent();
    });
  });
}

void TFrmMain::btCarvColumnClick() { CarveOneSeam(TCarvingAxis::Columns); }

void TFrmMain::btCarvLineClick() { CarveOneSeam(TCarvingAxis::Lines); }

void TFrmMain::CarveOneSeam(TCarvingAxis Axis) {
  RunCarvingCommand([this, Axis] {
    if (SourceWidth <= 0) return;
    TimeCommand(false, [this, Axis] {
      Modified = true;
      if (Axis == TCarvingAxis::Columns) {
        const TCarvingSize Reached = RemoveOneColumn(Workspace);
        ShowTargetSize(Reached.Width, seEndingHeight->value());
      } else {
        const TCarvingSize Reached = RemoveOneLine(Workspace);
        ShowTargetSize(seEndingWidth->value(), Reached.Height);
      }
      if (MaskActive) UpdateMaskExtent();
    });
  });
}

void TFrmMain::cbAspectRatioChange() {
  RunCarvingCommand([this] {
    if (SourceWidth <= 0) return;
    // Text typed into the box selects no item and is no command: nothing
    // changes, not even the unsaved-changes flag.
    const int Index = cbAspectRatio->currentIndex();
    if (Index < 0 || cbAspectRatio->currentText() != cbAspectRatio->itemText(Index)) return;
    const std::optional<TAspectRatio> Ratio =
        AspectRatioPreset(cbAspectRatio->itemText(Index).toStdString());
    if (!Ratio) return;

    TimeCommand(true, [this, Ratio = *Ratio] {
      Modified = true;
      const TCarvingSize Start = OutputSize(Workspace);
      const bool HeightChanges =
          AspectRatioTarget(Start.Width, Start.Height, Ratio).Height != Start.Height;
      const TCarvingSize Reached = ApplyAspectRatio(Workspace, Ratio);
      if (HeightChanges)
        ShowTargetSize(seEndingWidth->value(), Reached.Height);
      else
        ShowTargetSize(Reached.Width, seEndingHeight->value());

      // The multi-tab window grows to show the whole result; it never
      // shrinks here.
      if (!ck_fullview->isChecked()) {
        if (frmResult->OuterWidth() < Reached.Width + ResultFrameWidth)
          frmResult->SetOuterWidth(std::max(Reached.Width + ResultFrameWidth, ResultMinimumWidth));
        if (frmResult->OuterHeight() < Reached.Height + ResultFrameHeight)
          frmResult->SetOuterHeight(Reached.Height + ResultFrameHeight);
      }
    });
  });
}

void TFrmMain::seEndingWidthChange() {
  if (SourceWidth <= 0) return;
  CheckTarget(seEndingWidth, OutputSize(Workspace).Width, txtstartingWidth, MaximumWidthText);
}

void TFrmMain::seEndingHeightChange() {
  if (SourceWidth <= 0) return;
  CheckTarget(seEndingHeight, OutputSize(Workspace).Height, txtstartingHeight, MaximumHeightText);
}

void TFrmMain::CheckTarget(QSpinBox *Target, int OutputSize, const QLineEdit *SourceSize,
                           const char *Warning) {
  const int Limit =
      TargetLimit(mnuMultiStep->isChecked(), OutputSize, SourceSize->text().toInt());
  if (Target->value() <= Limit) return;
  {
    const QSignalBlocker Blocker(Target);
    Target->setValue(Limit);
  }
  MessageBox(this, QString::fromLatin1(Warning), TMsgIcon::Warning, TMsgButtons::mbNone);
}

void TFrmMain::ShowTargetSize(int Width, int Height) {
  const QSignalBlocker BlockWidth(seEndingWidth);
  const QSignalBlocker BlockHeight(seEndingHeight);
  seEndingWidth->setValue(Width);
  seEndingHeight->setValue(Height);
}

// The carving engine's host.

bool TFrmMain::KeepCentered() { return mnuKeepCentered->isChecked(); }
bool TFrmMain::ShowEnergyImage() { return mnuSEnergy->isChecked(); }
bool TFrmMain::L2Norm() { return mnuL2->isChecked(); }

void TFrmMain::ProgressShow() { AdvProgress->setVisible(true); }
void TFrmMain::ProgressSetPosition(int Position) { AdvProgress->setValue(Position); }
void TFrmMain::ProgressSetText(const std::string &Text) {
  AdvProgress->setFormat(QString::fromStdString(Text));
}
void TFrmMain::ProgressSetMaximum(int Maximum) { AdvProgress->setMaximum(Maximum); }
void TFrmMain::ProgressStep() { AdvProgress->setValue(AdvProgress->value() + 1); }
void TFrmMain::ProgressRepaint() { AdvProgress->repaint(); }
void TFrmMain::ProgressHide() { AdvProgress->setVisible(false); }

TImage32 *TFrmMain::CarvingView(TCarvingView View) const {
  switch (View) {
    case TCarvingView::ImageRes: return frmResult->ImageRes;
    case TCarvingView::ImageStretch: return frmResult->ImageStretch;
    case TCarvingView::ImageConv: return frmResult->ImageConv;
    case TCarvingView::ImageLines: return frmResult->ImageLines;
    case TCarvingView::ImageOffset: return frmResult->ImageOffset;
    case TCarvingView::ImageEnergy: return frmResult->ImageEnergy;
  }
  return frmResult->ImageRes;
}

TBitmap32 &TFrmMain::ViewBitmap(TCarvingView View) { return CarvingView(View)->Bitmap(); }
// The event loop waits while a command carves: a view that is only
// invalidated is painted when the command ends, unless the engine repaints
// it at once or an animation pauses (Pause lets the views be painted).
TViewUpdates TFrmMain::ViewUpdates() { return TViewUpdates::Visible; }
void TFrmMain::InvalidateView(TCarvingView View) { CarvingView(View)->Invalidate(); }
void TFrmMain::RepaintView(TCarvingView View) { CarvingView(View)->Repaint(); }
void TFrmMain::RefreshStretch() { ShowStretch(); }

void TFrmMain::ShowSourceSize(int Width, int Height) {
  // The source size first: the target limits are measured against it.
  txtstartingWidth->setText(QString::number(Width));
  txtstartingHeight->setText(QString::number(Height));
  ShowTargetSize(Width, Height);
}

void TFrmMain::Pause(int Milliseconds) {
  if (!FCommandRunning) {
    // A command that does not disable the others: the views are painted,
    // and the user's input waits until it ends.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (Milliseconds > 0) QThread::msleep(static_cast<unsigned long>(Milliseconds));
    return;
  }
  // The views just written are painted and the user's input is taken
  // during the pause. The commands that change the picture are disabled
  // meanwhile; closing the window or "Exit" ends the command here.
  QCoreApplication::processEvents();
  if (Milliseconds > 0 && FAfterCommand == TAfterCommand::acNothing) {
    QEventLoop Loop;
    FPauseLoop = &Loop;
    QTimer::singleShot(Milliseconds, &Loop, &QEventLoop::quit);
    Loop.exec();
    FPauseLoop = nullptr;
  }
  if (FAfterCommand != TAfterCommand::acNothing) throw ECommandStopped();
}

}  // namespace qor
