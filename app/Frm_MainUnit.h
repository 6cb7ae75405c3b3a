#pragma once
// TFrmMain: the main window and control panel. It holds the working state
// that the shell, the mask editor and the carving engine share, owns the
// other three windows and connects the image windows' mouse callbacks to
// the mask editor.

#include <QList>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "QorQueryPerformanceCounter.h"
#include "U_Bitmap32.h"
#include "U_CarvingCommands.h"
#include "U_CarvingHost.h"
#include "U_CarvingWorkspace.h"
#include "U_CommandLine.h"
#include "U_Image32.h"
#include "U_MaskEditor.h"

class QAction;
class QActionGroup;
class QComboBox;
class QEventLoop;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStatusBar;

namespace qor {

class TColorButton;
class TPictureDialog;
class TfrmSource;
class TfrmResult;
class TFrmAboutBox;

// One tooltip of the main window: the control or menu item named Name
// (its objectName) shows Text, in which "\r" breaks lines.
struct THintEntry {
  const char *Name;
  const char *Text;
};
// Every tooltip the main window sets when it is created.
const std::vector<THintEntry> &MainWindowHints();

// The main window is the carving engine's host: the engine reads the
// options from its menu items, drives its progress bar and writes the views
// of its multi-tab window.
class TFrmMain : public QWidget, public TCarvingHost, public TMaskEditorHost {
  Q_OBJECT

 public:
  // Arguments: the process arguments after the program's path, from which
  // CmdLine is parsed.
  explicit TFrmMain(std::vector<std::string> Arguments = {}, QWidget *Parent = nullptr);
  ~TFrmMain() override;

  // The other windows, created right after this one in this order, hidden.
  // They close with the main window.
  TfrmSource *frmSource = nullptr;
  TfrmResult *frmResult = nullptr;
  TFrmAboutBox *FrmAboutBox = nullptr;

  // Working state. Options are the check marks of the menu items below.
  TBitmap32 SourceBitmap;  // the picture as loaded (after any reduction)
  TCmdLine CmdLine;        // the command-line items
  // The carving workspace: the engine's grids and the flags it shares with
  // the window. The fields below that the engine reads or writes are the
  // workspace's own, so the window and the engine never disagree on them.
  TCarvingWorkspace Workspace{*this};
  int &SourceWidth = Workspace.SourceWidth;  // size of the source picture; -1 before the first load
  int &SourceHeight = Workspace.SourceHeight;
  int &AnimationDelay = Workspace.AnimationDelay;  // ms of pause after each animated step; -1: none
  bool Modified = false;                    // unsaved changes exist
  bool &ShowSeams = Workspace.ShowSeams;    // copy of the check of "Show seams"
  bool &CenterToggle = Workspace.CenterToggle;  // side of the next "Keep centered" seam
  bool &AddingColumns = Workspace.AddingColumns;
  bool &AddingLines = Workspace.AddingLines;
  bool &RemovingObjects = Workspace.RemovingObjects;
  bool &MaskActive = Workspace.MaskActive;  // a mask mark has been drawn
  // The mask overlays and drawing tools; the fields below are its own.
  TMaskEditor MaskEditor{Workspace, *this};
  bool &KeepMode = MaskEditor.KeepMode;  // the paint mode: at most one is true
  bool &RemoveMode = MaskEditor.RemoveMode;
  bool &EraseMode = MaskEditor.EraseMode;
  TDrawTool &DrawTool = MaskEditor.DrawTool;
  TBitmapLayer *&MaskLayer = MaskEditor.MaskLayer;  // mask overlays, owned by the views they lie on
  TBitmapLayer *&MaskMirror = MaskEditor.MaskMirror;
  TBitmapLayer *&PreviewLayer = MaskEditor.PreviewLayer;
  TBitmapLayer *&PreviewMirror = MaskEditor.PreviewMirror;
  bool &PreviewActive = MaskEditor.PreviewActive;  // rectangle drag
  TRect &PreviewRect = MaskEditor.PreviewRect;
  int &DragStartX = MaskEditor.DragStartX;
  int &DragStartY = MaskEditor.DragStartY;
  TMaskPath &PolygonPath = MaskEditor.PolygonPath;
  TMaskPath &BrushPath = MaskEditor.BrushPath;

  // Menu bar.
  QMenuBar *SpTBXToolbar1;
  QMenu *TBSubmenuItem1;      // "File"
  QMenu *TBSubmenuItem2;      // "View"
  QMenu *TBSubmenuItem3;      // "Options"
  QMenu *SpTBXSubmenuItem2;   // "Norm type (advanced)", disabled and invisible
  QMenu *SpTBXSubmenuItem1;   // "Animation"
  QMenu *mnuHelp;             // "Help", at the right end of the bar
  QAction *mnuLoad, *mnuSave, *mnuExit;
  QAction *mnuActivateMask, *mnuReshow, *mnuShowSourceOnly, *mnuShowMultiTab;
  QAction *cxBackToOr, *mnuMultiStep, *ck_fullview, *mnuKeepCentered;
  QAction *mnuDir, *mnuL2;
  QAction *cxShowAddedLines, *mnuSEnergy;
  QAction *mnuAnimNone, *mnuAnimSlow, *mnuAnimMedium, *mnuAnimFast;
  QActionGroup *AnimationGroup;
  QAction *mnuAbout;

  // Mask group.
  QGroupBox *gbMaskProperties;
  TColorButton *SpTBxDitch, *SpTBXErase, *SptBxKeep;
  TColorButton *btRectangle, *btPolygon, *btBrush;
  TColorButton *btRemVert, *btRemHor;
  QPushButton *btRemVertex;
  QLabel *lblThickness;
  QSpinBox *speLineThickness;
  QGroupBox *GroupBox2;
  QLabel *Label4, *Label5;
  QLineEdit *edHMaskSize, *edVMaskSize;

  // Carving group, pinned to the bottom edge of the window.
  QGroupBox *GroupBox3;
  QLabel *Label1, *Label2, *Label6, *Label7;
  QLineEdit *txtstartingWidth, *txtstartingHeight;
  QSpinBox *seEndingWidth, *seEndingHeight;
  TColorButton *btCarvColumn, *btCarvLine;
  QLabel *lblAspectRatio;
  QComboBox *cbAspectRatio;
  QLabel *lblSteps;
  QSpinBox *seSteps;
  QPushButton *btResetImage;
  QPushButton *btGO;

  // Status bar: the time of the last command and the progress bar.
  QStatusBar *StatusBar;
  QLineEdit *lblTime;
  QProgressBar *AdvProgress;

  // The open- and save-picture dialogs.
  TPictureDialog *opd;
  TPictureDialog *spd;

  // The six 24 x 24 icons (0 remove, 1 protect, 2 rectangle, 3 polygon,
  // 4 brush, 5 unused).
  QList<QPixmap> PngImageListIcons;

  // The window's heights are outer heights: the client area plus the 28
  // pixels of a single-border frame with a caption (430 outer is the 402
  // high client area of start-up). The window manager adds its own frame.
  static constexpr int FrameHeight = 28;
  int OuterHeight() const { return height() + FrameHeight; }
  void SetOuterHeight(int Height);

  // Shows the stopwatch's time in lblTime ("Time : 0.12346s"), with the
  // user's decimal separator.
  void ShowTime(TQorQueryPerformanceCounter &Stopwatch);

  // Loads a picture and starts afresh on it. When FileName names no
  // existing file (an empty name included) the open dialog asks for one
  // first. A name no loader takes, a cancelled dialog or a failed load end
  // it silently with everything unchanged.
  void OpenPicture(const QString &FileName);
  // The reduction of a freshly loaded picture to the working size, unless
  // "Open image in full size mode" is checked or it fits in 800 x 600.
  void ReducePicture(TBitmap32 &Picture);
  // "Load" for FileName: with unsaved changes the load prompt asks first,
  // then OpenPicture runs. Nothing happens while a carving command runs.
  void LoadPicture(const QString &FileName);
  // Starts afresh on Picture, a loaded (and, where wanted, reduced)
  // picture read from FileName (empty when it came from no file): it
  // becomes SourceBitmap, SetupPicture runs, MaskActive is cleared and the
  // object removal commands are disabled. Loading a file ends here; tests
  // hand their pictures in the same way.
  void TakePicture(TBitmap32 Picture, const QString &FileName = QString());
  // The file the current picture was read from; empty before the first
  // load or for a picture that came from no file.
  QString PictureFile() const { return FPictureFile; }
  // Rebuilds the working picture from SourceBitmap: shows the image
  // windows, writes the source views, lays new empty mask overlays over
  // them, resets the carving workspace (grids, first energy, edge and
  // output views, source and target sizes) and fits the image windows to
  // the picture unless "Open image in full size mode" is checked. Leaves
  // MaskActive alone. An empty SourceBitmap gives empty views and leaves
  // the windows' sizes alone.
  void SetupPicture();
  // Asks for a file name and saves the "Output" picture there: a JPEG at
  // quality 90 for a name ending in ".jpg" or ".jpeg", PNG for ".png", a
  // Windows bitmap for ".bmp". A name without an extension takes the one
  // of the filter chosen in the dialog; a name with any other extension is
  // refused with a message, and nothing is written. The dialog starts in
  // the folder of the current picture (else the last folder used) with the
  // picture's name plus "-carved" proposed. Nothing happens before the
  // first picture. The file is replaced only once the new one is
  // completely written; a failed or refused save is reported and keeps
  // Modified, and the commands that save before dropping the work (Load,
  // Exit, closing) stop there, as they do when the dialog is cancelled.
  enum class TSaveOutcome { soNoPicture, soCancelled, soSaved, soFailed };
  TSaveOutcome SaveResult();

  // Measures the remove marks of the working mask into the "Remove mask
  // size" edits and colours the removal buttons; called after every
  // painting action and after the carving commands while MaskActive is set.
  void UpdateMaskExtent();
  // Rebuilds the "Stretch" view from the source view at the output's size.
  void ShowStretch();

  // True while a carving command runs. The command repaints and pauses
  // between animated steps, and the user's input is taken meanwhile.
  bool CommandRunning() const { return FCommandRunning; }
  // Enables or disables every command that changes the picture or the
  // targets: the carving group (Apply, the single-seam commands, the
  // targets, the presets, the steps, Reset), the mask group and drawing on
  // the source views, Load and Save. Disabled while a carving command
  // runs; a control kept disabled for its own reasons stays so afterwards.
  void SetPictureCommandsEnabled(bool Enabled);

  // Mask editor entry points, called through the image windows' callbacks.
  void MaskMouseDown(TMouseButton Button, int X, int Y);
  void MaskMouseMove(int X, int Y);
  void MaskMouseUp(int X, int Y);

 public slots:
  void mnuLoadClick();
  void mnuSaveClick();
  void mnuExitClick();
  void mnuActivateMaskClick();
  void mnuReshowClick();
  void mnuShowSourceOnlyClick();
  void mnuShowMultiTabClick();
  void cxBackToOrClick();
  void mnuMultiStepClick();
  void ck_fullviewClick();
  void mnuKeepCenteredClick();
  void mnuDirClick(QAction *Sender);
  void cxShowAddedLinesClick();
  void mnuSEnergyClick();
  void mnuAnimNoneClick();
  void mnuAnimSlowClick();
  void mnuAnimMediumClick();
  void mnuAnimFastClick();
  void mnuAboutClick();
  void SpTBxDitchClick();
  void SpTBXEraseClick();
  void SptBxKeepClick();
  void btRectangleClick();
  void btPolygonClick();
  void btBrushClick();
  void btRemVertexClick();
  void btRemVertClick();
  void btRemHorClick();
  void btCarvColumnClick();
  void btCarvLineClick();
  void btGOClick();
  void seEndingWidthChange();
  void seEndingHeightChange();
  void cbAspectRatioChange();
  void btResetImageClick();
  void ApplicationEvents1Activate();

 protected:
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;

 private:
  // TCarvingHost: the engine's view of the window.
  bool KeepCentered() override;
  bool ShowEnergyImage() override;
  bool L2Norm() override;
  void ProgressShow() override;
  void ProgressSetPosition(int Position) override;
  void ProgressSetText(const std::string &Text) override;
  void ProgressSetMaximum(int Maximum) override;
  void ProgressStep() override;
  void ProgressRepaint() override;
  void ProgressHide() override;
  TBitmap32 &ViewBitmap(TCarvingView View) override;
  TViewUpdates ViewUpdates() override;
  void InvalidateView(TCarvingView View) override;
  void RepaintView(TCarvingView View) override;
  void RefreshStretch() override;
  void ShowSourceSize(int Width, int Height) override;
  void Pause(int Milliseconds) override;

  // TMaskEditorHost: the editor's view of the window.
  TImage32 *MaskView() override;
  TImage32 *MirrorView() override;
  int BrushThickness() override;
  void MaskMarked() override;
  void MaskRebuilt() override;

  // "Remove by width" and "Remove by height".
  void RemoveObjectsCommand(TCarvingAxis Axis);
  // Colours the mode buttons after the selected mode.
  void ShowPaintMode(TPaintMode Mode);
  // Selects a tool: its extra controls, the tool buttons' colours and the
  // cursor over the "Source" views.
  void SelectTool(TDrawTool Tool);
  // The cursor over both "Source" views shows the tool: a cross for the
  // rectangle and the polygon, a circle of the brush's size for the brush.
  void UpdateToolCursor();

  TImage32 *CarvingView(TCarvingView View) const;
  // The target spin edits take the size the output reached; this is no
  // change by the user, so the target limits are not checked.
  void ShowTargetSize(int Width, int Height);
  // Runs Command, one carving command, with the picture's commands
  // disabled. Closing the window or "Exit" while it runs asks the exit
  // prompt; when the user lets the work go (or saves it), the command stops
  // at its next pause and the window closes or the program ends.
  void RunCarvingCommand(const std::function<void()> &Command);
  // Runs Body, the work of a carving command, on a started stopwatch
  // (under the hourglass when Hourglass is set) and shows the time it
  // took. Without a high-resolution counter the error is shown and Body
  // does not run.
  void TimeCommand(bool Hourglass, const std::function<void()> &Body);
  // The folder the picture dialogs start in: the current picture's, else
  // the last folder a picture was opened from or saved to.
  QString PictureFolder() const;
  void RememberFolder(const QString &FileName);
  // "1 column" and "1 line": one seam removed along Axis, timed; the
  // other side's target stays as it is.
  void CarveOneSeam(TCarvingAxis Axis);
  // A target above its limit is lowered to it with a warning.
  void CheckTarget(QSpinBox *Target, int OutputSize, const QLineEdit *SourceSize,
                   const char *Warning);

  void CreateMenus();
  void CreateMaskGroup();
  void CreateCarvingGroup();
  void CreateStatusBar();
  void FormCreate();
  void FormShow();
  bool FormCloseQuery();
  // With unsaved changes, asks Question (Yes, No, Cancel) and saves on Yes.
  // Answers whether the command that would drop the changes may go on.
  bool MayDropChanges(const char *Question);
  void PlaceBottomControls();

  bool FShown = false;
  bool FCommandLineChecked = false;  // the command-line picture is opened once
  QString FPictureFile;
  bool FCommandRunning = false;
  // What follows the running command once it has stopped: the user closed
  // the window or chose "Exit" and answered the prompt.
  enum class TAfterCommand { acNothing, acClose, acTerminate };
  TAfterCommand FAfterCommand = TAfterCommand::acNothing;
  bool FCloseConfirmed = false;  // the prompt was answered: close without asking
  QEventLoop *FPauseLoop = nullptr;  // the running command's pause, if it is pausing
};

}  // namespace qor
