// The main window at start-up: its windows, controls, state, menus and
// option commands, tooltips and the about box.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QToolTip>
#include <memory>
#include <optional>

#include "Frm_ABOUT.h"
#include "Frm_MainUnit.h"
#include "Frm_Result.h"
#include "U_Application.h"
#include "U_Controls.h"
#include "U_MessageBox.h"
#include "frm_ImageDepart.h"

using namespace qor;

namespace {

// A tooltip text as the toolkit shows it: "\r" breaks lines.
QString Shown(const char *Text) { return QString::fromUtf8(Text).replace('\r', '\n'); }

// The captions of a menu's items, "-" for a separator, hidden items left out.
QStringList Captions(const QMenu *Menu) {
  // Separators become "-" so a table can show where they fall; only visible actions count, which
  // is how the hidden norm submenu stays out of the Options list.
  QStringList Result;
  for (const QAction *A : Menu->actions())
    if (A->isVisible()) Result << (A->isSeparator() ? QStringLiteral("-") : A->text());
  return Result;
}

// The tooltip of the menu, action or widget named Name inside Window;
// nullopt when there is none of that name.
std::optional<QString> TooltipOf(const QWidget &Window, const QString &Name) {
  // The order matters: a QMenu is also a QWidget, and its tooltip as a menu item lives on its
  // menuAction, not on the widget; actions are tried before plain widgets, and findChild searches
  // all descendants.
  if (auto *Menu = Window.findChild<QMenu *>(Name)) return Menu->menuAction()->toolTip();
  if (auto *Action = Window.findChild<QAction *>(Name)) return Action->toolTip();
  if (auto *Widget = Window.findChild<QWidget *>(Name)) return Widget->toolTip();
  return std::nullopt;
}

}  // namespace

class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void createsTheWindowsInOrder();
  void startState();
  void controls_data();
  void controls();
  void geometry();
  void menus();
  void checkItemsFlip_data();
  void checkItemsFlip();
  void animationItemsActLikeRadioButtons_data();
  void animationItemsActLikeRadioButtons();
  void normItemsShareOneHandler();
  void showMaskPropertiesChangesTheHeight();
  void viewCommandsShowTheImageWindows();
  void tooltips_data();
  void tooltips();
  void everyTooltipOfTheTableIsSet();
  void onlyListedMenuItemsShowTheirTooltip();
  void tooltipTiming();
  void menuItemsShowTheirTooltipOnlyWhenAsked();
  void tooltipsShowWhileAnImageWindowIsActive();
  void aboutBox();
  void textsFitTheirPlaces();
  void showTime();
  void messageBoxesCanBeAnswered();
  void showSubscribesTheMaskEditor();

 private:
  // Qt calls init before and cleanup after every test function, so each test gets a newly built
  // main window and leaves none behind.
  std::unique_ptr<TFrmMain> FrmMain;
};

void TestMainWindow::init() { FrmMain = std::make_unique<TFrmMain>(); }

void TestMainWindow::cleanup() { FrmMain.reset(); }

// children() keeps the order in which children were added, so the three top-level windows among
// them show the creation order: source-only, multi-tab, about box.
void TestMainWindow::createsTheWindowsInOrder() {
  QCOMPARE(FrmMain->windowTitle(), QStringLiteral("QOR Seam carving test"));
  // The other windows are created after the main window, in this order.
  QList<QWidget *> Windows;
  for (QObject *Child : FrmMain->children())
    if (auto *W = qobject_cast<QWidget *>(Child); W && W->isWindow()) Windows << W;
  QCOMPARE(Windows.size(), 3);
  QCOMPARE(Windows[0], static_cast<QWidget *>(FrmMain->frmSource));
  QCOMPARE(Windows[1], static_cast<QWidget *>(FrmMain->frmResult));
  QCOMPARE(Windows[2], static_cast<QWidget *>(FrmMain->FrmAboutBox));
  QCOMPARE(Windows[0]->windowTitle(), QStringLiteral("Source image"));
  QCOMPARE(Windows[1]->windowTitle(), QStringLiteral("Multi image window"));
  QCOMPARE(Windows[2]->windowTitle(), QStringLiteral("About"));

  // Showing the main window must not show any of the other three.
  FrmMain->show();
  QVERIFY(QTest::qWaitForWindowExposed(FrmMain.get()));
  QVERIFY(!FrmMain->frmSource->isVisible());
  QVERIFY(!FrmMain->frmResult->isVisible());
  QVERIFY(!FrmMain->FrmAboutBox->isVisible());
}

// Checks the fields right after construction: -1 marks the source size and animation delay as
// unset, the rectangle is the drawing tool, and no mask or preview layer exists yet.
void TestMainWindow::startState() {
  const TFrmMain &M = *FrmMain;
  QVERIFY(M.SourceBitmap.Empty());
  QCOMPARE(M.CmdLine.Count(), std::size_t(0));
  QCOMPARE(M.SourceWidth, -1);
  QCOMPARE(M.SourceHeight, -1);
  QCOMPARE(M.AnimationDelay, -1);
  QVERIFY(!M.Modified);
  QVERIFY(!M.ShowSeams);
  QVERIFY(M.CenterToggle);
  QVERIFY(!M.AddingColumns && !M.AddingLines && !M.RemovingObjects);
  QVERIFY(!M.KeepMode && !M.RemoveMode && !M.EraseMode);
  QVERIFY(!M.MaskActive);
  QCOMPARE(M.DrawTool, dtRectangle);
  QVERIFY(!M.MaskLayer && !M.MaskMirror && !M.PreviewLayer && !M.PreviewMirror);
  QVERIFY(!M.PreviewActive);
  QCOMPARE(M.PreviewRect, TRect());
  // isVisibleTo asks whether the bar would show along with the main window, which works before the
  // window itself is shown.
  QVERIFY(!M.AdvProgress->isVisibleTo(FrmMain.get()));
  QCOMPARE(M.AdvProgress->format(), QStringLiteral(" "));
  QVERIFY(M.AdvProgress->font().bold());
  // The selected tool's button is blue, the others have the default colour.
  QCOMPARE(M.btRectangle->Color(), QColor(0, 0, 255));
  for (const TColorButton *B : {M.btPolygon, M.btBrush, M.SpTBxDitch, M.SpTBXErase, M.SptBxKeep,
                                M.btRemVert, M.btRemHor, M.btCarvColumn, M.btCarvLine})
    QVERIFY2(B->IsDefaultColor(), qPrintable(B->objectName()));

  // Each spin box's value, range and step; the maxima differ from box to box.
  struct {
    const QSpinBox *Spin;
    int Value, Minimum, Maximum, Increment;
  } const Spins[] = {{M.seEndingWidth, 1, 1, 10000000, 10},
                     {M.seEndingHeight, 1, 1, 10000000, 10},
                     {M.seSteps, 1, 1, 1000000000, 1},
                     {M.speLineThickness, 1, 1, 1000000, 1}};
  for (const auto &S : Spins) {
    QCOMPARE(S.Spin->value(), S.Value);
    QCOMPARE(S.Spin->minimum(), S.Minimum);
    QCOMPARE(S.Spin->maximum(), S.Maximum);
    QCOMPARE(S.Spin->singleStep(), S.Increment);
  }
  QVERIFY(M.cbAspectRatio->isEditable());
  // The combo box is editable, so it shows "Select" as edit text while no preset is chosen and the
  // index stays -1.
  QCOMPARE(M.cbAspectRatio->currentText(), QStringLiteral("Select"));
  QCOMPARE(M.cbAspectRatio->currentIndex(), -1);
  QStringList Presets;
  for (int I = 0; I < M.cbAspectRatio->count(); ++I) Presets << M.cbAspectRatio->itemText(I);
  QCOMPARE(Presets, (QStringList{"4/3", "16/10", "15/9", "16/9"}));
  // "Apply" comes first in the tab order of the carving group.
  QCOMPARE(M.btGO->nextInFocusChain(), static_cast<QWidget *>(M.seEndingWidth));

  QCOMPARE(M.PngImageListIcons.size(), 6);
  for (const QPixmap &Icon : M.PngImageListIcons) {
    QCOMPARE(Icon.size(), QSize(24, 24));
    QVERIFY(Icon.hasAlphaChannel());
  }

  // Arguments given to the window become its command-line items.
  TFrmMain WithArguments({"-pic.jpg"});
  // The argument goes through the same parsing as TCmdLine, so "-pic.jpg" loses its switch
  // character.
  QCOMPARE(WithArguments.CmdLine.Count(), std::size_t(1));
  QCOMPARE(WithArguments.CmdLine[0], std::string("pic.jpg"));
}

// Name is an object name looked up in the main window; Caption is the text shown by a button,
// label, line edit or group box; Shown is visibility relative to the main window, true for
// controls that appear once it is shown.
void TestMainWindow::controls_data() {
  QTest::addColumn<QString>("Name");
  QTest::addColumn<QString>("Caption");
  QTest::addColumn<bool>("Enabled");
  QTest::addColumn<bool>("Shown");
  QTest::newRow("SpTBXErase") << "SpTBXErase" << "Erase mask portions" << true << true;
  QTest::newRow("SpTBxDitch") << "SpTBxDitch" << "" << true << true;
  QTest::newRow("SptBxKeep") << "SptBxKeep" << "" << true << true;
  QTest::newRow("btRemVert") << "btRemVert" << "Remove by width" << false << true;
  QTest::newRow("btRemHor") << "btRemHor" << "Remove by height" << false << true;
  QTest::newRow("btRemVertex") << "btRemVertex" << "Remove last segment" << true << false;
  QTest::newRow("lblThickness") << "lblThickness" << "Thicknes :" << true << false;
  QTest::newRow("edHMaskSize") << "edHMaskSize" << "0" << false << true;
  QTest::newRow("edVMaskSize") << "edVMaskSize" << "0" << false << true;
  QTest::newRow("Label4") << "Label4" << "Width :" << true << true;
  QTest::newRow("Label5") << "Label5" << "Height :" << true << true;
  QTest::newRow("Label1") << "Label1" << "Source" << true << true;
  QTest::newRow("Label2") << "Label2" << "Target" << true << true;
  QTest::newRow("Label6") << "Label6" << "Width :" << true << true;
  QTest::newRow("Label7") << "Label7" << "Height :" << true << true;
  QTest::newRow("txtstartingWidth") << "txtstartingWidth" << "" << false << true;
  QTest::newRow("btCarvColumn") << "btCarvColumn" << "Remove 1 column" << true << true;
  QTest::newRow("btCarvLine") << "btCarvLine" << "Remove 1 line" << true << true;
  QTest::newRow("lblAspectRatio") << "lblAspectRatio" << "Aspect ratio :" << true << true;
  QTest::newRow("lblSteps") << "lblSteps" << "Steps :" << true << true;
  QTest::newRow("btResetImage") << "btResetImage" << "Reset image to original" << true << true;
  QTest::newRow("btGO") << "btGO" << "Apply" << true << true;
  QTest::newRow("lblTime") << "lblTime" << "" << false << true;
  QTest::newRow("gbMaskProperties") << "gbMaskProperties" << "Mask properties (optional)" << true
                                    << true;
  QTest::newRow("GroupBox2") << "GroupBox2" << "Remove mask size" << true << true;
  QTest::newRow("GroupBox3") << "GroupBox3" << "Carving" << true << true;
}

void TestMainWindow::controls() {
  QFETCH(QString, Name);
  QFETCH(QString, Caption);
  QFETCH(bool, Enabled);
  QFETCH(bool, Shown);
  auto *W = FrmMain->findChild<QWidget *>(Name);
  QVERIFY2(W, qPrintable(Name));
  QString Text;
  // Text stays empty for widgets of any other kind, so their Caption column must be empty.
  if (auto *B = qobject_cast<QPushButton *>(W)) Text = B->text();
  if (auto *L = qobject_cast<QLabel *>(W)) Text = L->text();
  if (auto *E = qobject_cast<QLineEdit *>(W)) Text = E->text();
  if (auto *G = qobject_cast<QGroupBox *>(W)) Text = G->title();
  QCOMPARE(Text, Caption);
  QCOMPARE(W->isEnabled(), Enabled);
  QCOMPARE(W->isVisibleTo(FrmMain.get()), Shown);
}

// The client area is 356 x 402 and the outer height 430, so the frame adds 28 to the height; the
// status bar's top at 402 - 23 = 379 puts it flush with the bottom edge.
void TestMainWindow::geometry() {
  FrmMain->show();
  QVERIFY(QTest::qWaitForWindowExposed(FrmMain.get()));
  QCOMPARE(FrmMain->size(), QSize(356, 402));
  QCOMPARE(FrmMain->pos(), QPoint(20, 0));
  QCOMPARE(FrmMain->OuterHeight(), 430);
  // A single border: the user cannot resize it.
  QCOMPARE(FrmMain->minimumSize(), FrmMain->maximumSize());
  QVERIFY(!(FrmMain->windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(FrmMain->windowFlags() & Qt::WindowMinimizeButtonHint);

  QCOMPARE(FrmMain->gbMaskProperties->geometry(), QRect(8, 35, 340, 142));
  QCOMPARE(FrmMain->GroupBox3->geometry(), QRect(8, 194, 340, 171));
  QCOMPARE(FrmMain->SpTBXToolbar1->geometry(), QRect(0, 0, 356, 21));
  QCOMPARE(FrmMain->StatusBar->geometry(), QRect(0, 402 - 23, 356, 23));
  QCOMPARE(FrmMain->AdvProgress->size(), QSize(256, 17));
  QCOMPARE(FrmMain->lblTime->width(), 100);

  // The three other windows have fixed starting places and sizes: source-only at (0, 450),
  // multi-tab at (823, 0).
  QCOMPARE(FrmMain->frmSource->pos(), QPoint(0, 450));
  QCOMPARE(FrmMain->frmSource->OuterWidth(), 818);
  QCOMPARE(FrmMain->frmSource->OuterHeight(), 641);
  QCOMPARE(FrmMain->frmResult->pos(), QPoint(823, 0));
  QCOMPARE(FrmMain->frmResult->size(), QSize(825, 638));
  QCOMPARE(FrmMain->FrmAboutBox->size(), QSize(298, 165));
}

void TestMainWindow::menus() {
  const TFrmMain &M = *FrmMain;
  QStringList Bar;
  // The bar's actions hold only three menus: Help sits in the bar's top-right corner widget, the
  // help menu's parent, instead of among them.
  for (const QAction *A : M.SpTBXToolbar1->actions()) Bar << A->text();
  // Shown as "File", "View", "Options" and "Help", with an accelerator
  // on the first letter of each.
  QCOMPARE(Bar, (QStringList{"&File", "&View", "&Options"}));
  QCOMPARE(M.SpTBXToolbar1->cornerWidget(Qt::TopRightCorner),
           static_cast<QWidget *>(M.mnuHelp->parentWidget()));
  QCOMPARE(M.mnuHelp->title(), QStringLiteral("&Help"));

  QCOMPARE(Captions(M.TBSubmenuItem1), (QStringList{"Load", "Save", "-", "Exit"}));
  QCOMPARE(Captions(M.TBSubmenuItem2),
           (QStringList{"Show mask properties", "-", "Show all", "-", "Show source-only window",
                        "Show multi-tab window"}));
  QCOMPARE(Captions(M.TBSubmenuItem3),
           (QStringList{"Resize after removing", "Multi-step process",
                        "Open image in full size mode", "Keep centered", "-", "Show seams",
                        "Show energy image", "Animation"}));
  QCOMPARE(Captions(M.SpTBXSubmenuItem1), (QStringList{"None", "Slow", "Medium", "Fast"}));
  QCOMPARE(Captions(M.SpTBXSubmenuItem2),
           (QStringList{"Directional (recommended)", "L2-Norm"}));
  QCOMPARE(Captions(M.mnuHelp), QStringList{"About"});

  // The norm submenu sits in Options, but can be neither seen nor used.
  QVERIFY(M.TBSubmenuItem3->actions().contains(M.SpTBXSubmenuItem2->menuAction()));
  QVERIFY(!M.SpTBXSubmenuItem2->menuAction()->isVisible());
  QVERIFY(!M.SpTBXSubmenuItem2->menuAction()->isEnabled());
  QCOMPARE(M.SpTBXSubmenuItem2->title(), QStringLiteral("Norm type (advanced)"));

  // Starting check states of every checkable item; the norm and animation items appear here too,
  // with one item of each group checked.
  struct {
    QAction *Item;
    bool Checked;
  } const Checks[] = {{M.mnuActivateMask, true}, {M.cxBackToOr, true},      {M.mnuMultiStep, false},
                      {M.ck_fullview, false},    {M.mnuKeepCentered, false}, {M.mnuDir, true},
                      {M.mnuL2, false},          {M.cxShowAddedLines, false}, {M.mnuSEnergy, false},
                      {M.mnuAnimNone, true},     {M.mnuAnimSlow, false},    {M.mnuAnimMedium, false},
                      {M.mnuAnimFast, false}};
  for (const auto &C : Checks) {
    QVERIFY2(C.Item->isCheckable(), qPrintable(C.Item->objectName()));
    QVERIFY2(C.Item->isChecked() == C.Checked, qPrintable(C.Item->objectName()));
  }
  // Commands that run once per click and carry no check mark.
  for (QAction *Plain : {M.mnuLoad, M.mnuSave, M.mnuExit, M.mnuReshow, M.mnuShowSourceOnly,
                         M.mnuShowMultiTab, M.mnuAbout})
    QVERIFY(!Plain->isCheckable());
}

void TestMainWindow::checkItemsFlip_data() {
  QTest::addColumn<QString>("Name");
  QTest::addColumn<bool>("Initially");
  QTest::newRow("Resize after removing") << "cxBackToOr" << true;
  QTest::newRow("Multi-step process") << "mnuMultiStep" << false;
  QTest::newRow("Open image in full size mode") << "ck_fullview" << false;
  QTest::newRow("Keep centered") << "mnuKeepCentered" << false;
  QTest::newRow("Show energy image") << "mnuSEnergy" << false;
  QTest::newRow("Show seams") << "cxShowAddedLines" << false;
}

// Two triggers must restore the starting state, so each item toggles on its own with no group
// tying it to others.
void TestMainWindow::checkItemsFlip() {
  QFETCH(QString, Name);
  QFETCH(bool, Initially);
  auto *Item = FrmMain->findChild<QAction *>(Name);
  QVERIFY(Item);
  QCOMPARE(Item->isChecked(), Initially);
  Item->trigger();
  QCOMPARE(Item->isChecked(), !Initially);
  // "Show seams" is the one option the window keeps a copy of.
  if (Item == FrmMain->cxShowAddedLines) QCOMPARE(FrmMain->ShowSeams, !Initially);
  Item->trigger();
  QCOMPARE(Item->isChecked(), Initially);
  if (Item == FrmMain->cxShowAddedLines) QCOMPARE(FrmMain->ShowSeams, Initially);
}

// Clicks is the sequence of items triggered; Delay is the AnimationDelay that must follow: 500 for
// Slow, 250 for Medium, 0 for Fast and -1 for None. Triggering the checked item keeps it checked,
// unlike a plain checkable item.
void TestMainWindow::animationItemsActLikeRadioButtons_data() {
  QTest::addColumn<QStringList>("Clicks");
  QTest::addColumn<QString>("Checked");
  QTest::addColumn<int>("Delay");
  QTest::newRow("Slow") << QStringList{"mnuAnimSlow"} << "mnuAnimSlow" << 500;
  QTest::newRow("Medium") << QStringList{"mnuAnimMedium"} << "mnuAnimMedium" << 250;
  QTest::newRow("Fast") << QStringList{"mnuAnimFast"} << "mnuAnimFast" << 0;
  QTest::newRow("Medium twice stays Medium")
      << QStringList{"mnuAnimMedium", "mnuAnimMedium"} << "mnuAnimMedium" << 250;
  QTest::newRow("None while checked") << QStringList{"mnuAnimNone"} << "mnuAnimNone" << -1;
  QTest::newRow("Fast then None") << QStringList{"mnuAnimFast", "mnuAnimNone"} << "mnuAnimNone"
                                  << -1;
}

void TestMainWindow::animationItemsActLikeRadioButtons() {
  QFETCH(QStringList, Clicks);
  QFETCH(QString, Checked);
  QFETCH(int, Delay);
  for (const QString &Name : Clicks) FrmMain->findChild<QAction *>(Name)->trigger();
  QCOMPARE(FrmMain->AnimationDelay, Delay);
  // Only the item named by Checked is checked after the clicks; the other three are not.
  for (QAction *Item : {FrmMain->mnuAnimNone, FrmMain->mnuAnimSlow, FrmMain->mnuAnimMedium,
                        FrmMain->mnuAnimFast})
    QVERIFY2(Item->isChecked() == (Item->objectName() == Checked),
             qPrintable(Item->objectName()));
}

// Four triggers in turn walk the pair through both states and back to the start, with Directional
// checked.
void TestMainWindow::normItemsShareOneHandler() {
  QAction *Dir = FrmMain->mnuDir;
  QAction *L2 = FrmMain->mnuL2;
  // Clicking the checked item flips both: exactly one stays checked.
  Dir->trigger();
  QVERIFY(!Dir->isChecked() && L2->isChecked());
  Dir->trigger();
  QVERIFY(Dir->isChecked() && !L2->isChecked());
  L2->trigger();
  QVERIFY(!Dir->isChecked() && L2->isChecked());
  L2->trigger();
  QVERIFY(Dir->isChecked() && !L2->isChecked());
}

// The gaps from the bottom edge to the carving group and to the status bar are measured before the
// mask group is hidden.
void TestMainWindow::showMaskPropertiesChangesTheHeight() {
  FrmMain->show();
  QVERIFY(QTest::qWaitForWindowExposed(FrmMain.get()));
  const int CarvingGap = FrmMain->height() - FrmMain->GroupBox3->y();
  const int StatusGap = FrmMain->height() - FrmMain->StatusBar->y();

  FrmMain->mnuActivateMask->trigger();
  QVERIFY(!FrmMain->mnuActivateMask->isChecked());
  QVERIFY(!FrmMain->gbMaskProperties->isVisible());
  // Hiding the mask group brings the outer height from 430 to 260; the client height is that less
  // the frame height, and the width stays 356.
  QCOMPARE(FrmMain->OuterHeight(), 260);
  QCOMPARE(FrmMain->height(), 260 - TFrmMain::FrameHeight);
  QCOMPARE(FrmMain->width(), 356);
  // The carving group and the status bar follow the bottom edge, and the
  // carving group stays clear of the menu bar.
  QCOMPARE(FrmMain->height() - FrmMain->GroupBox3->y(), CarvingGap);
  QCOMPARE(FrmMain->height() - FrmMain->StatusBar->y(), StatusGap);
  QVERIFY(FrmMain->GroupBox3->y() >= FrmMain->SpTBXToolbar1->geometry().bottom());
  QVERIFY(FrmMain->GroupBox3->geometry().bottom() < FrmMain->StatusBar->y());

  // Checking it again restores the starting size and the carving group's exact place.
  FrmMain->mnuActivateMask->trigger();
  QVERIFY(FrmMain->mnuActivateMask->isChecked());
  QVERIFY(FrmMain->gbMaskProperties->isVisible());
  QCOMPARE(FrmMain->OuterHeight(), 430);
  QCOMPARE(FrmMain->size(), QSize(356, 402));
  QCOMPARE(FrmMain->GroupBox3->geometry(), QRect(8, 194, 340, 171));
}

// Each single command shows only its window; that window is hidden again before the next command
// so the checks do not see it from before.
void TestMainWindow::viewCommandsShowTheImageWindows() {
  FrmMain->show();
  FrmMain->mnuShowSourceOnly->trigger();
  QVERIFY(FrmMain->frmSource->isVisible());
  QVERIFY(!FrmMain->frmResult->isVisible());
  FrmMain->frmSource->hide();
  FrmMain->mnuShowMultiTab->trigger();
  QVERIFY(FrmMain->frmResult->isVisible());
  QVERIFY(!FrmMain->frmSource->isVisible());
  FrmMain->frmResult->hide();
  // "Show all" with no picture: both windows, with empty views.
  FrmMain->mnuReshow->trigger();
  QVERIFY(FrmMain->frmResult->isVisible());
  QVERIFY(FrmMain->frmSource->isVisible());
  QVERIFY(FrmMain->frmSource->Image1->Bitmap().Empty());
  QVERIFY(FrmMain->frmResult->ImageRes->Bitmap().Empty());
}

// Each row gives the object name of a control, menu or action and its tooltip as written in code,
// with its "\r" line breaks turned into "\n" by Shown.
void TestMainWindow::tooltips_data() {
  QTest::addColumn<QString>("Name");
  QTest::addColumn<QString>("Tip");
  QTest::newRow("btGO") << "btGO"
                        << Shown("Resize the image to the target height and width while applyng "
                                 "the mask if needed.");
  QTest::newRow("btRemVert") << "btRemVert"
                             << Shown("Remove selected objects with vertical seams.\r- Circled in "
                                      "green if optimal choice.\r- Circled in red if selection "
                                      "may be to big.");
  QTest::newRow("btRectangle") << "btRectangle"
                               << Shown("Rectangle :\rPress left click and drag to draw a "
                                        "rectangle.\rRelease left click to fill the rectangle.");
  QTest::newRow("lblAspectRatio") << "lblAspectRatio"
                                  << Shown("Adds or removes seams from the\routput image until "
                                           "it fits the\raspect ratio.");
  QTest::newRow("seSteps") << "seSteps"
                           << Shown("Divides the process in steps.\rTo be used when enlarging "
                                    "images.");
  QTest::newRow("mnuSave") << "mnuSave" << Shown("Saves the image in the output tab\rin JPEG format.");
  QTest::newRow("mnuKeepCentered") << "mnuKeepCentered"
                                   << Shown("Remove one seam from each side\revery other time in "
                                            "order to keep \rthe image composition.");
  QTest::newRow("Animation") << "SpTBXSubmenuItem1" << Shown("Show an animation\rof the process.");
}

void TestMainWindow::tooltips() {
  QFETCH(QString, Name);
  QFETCH(QString, Tip);
  const std::optional<QString> Actual = TooltipOf(*FrmMain, Name);
  // An unknown name fails with that name in the message, before the optional is dereferenced.
  if (!Actual) QFAIL(qPrintable("no " + Name));
  QCOMPARE(*Actual, Tip);
}

void TestMainWindow::everyTooltipOfTheTableIsSet() {
  // MainWindowHints is the table of 31 name and text pairs; each name must carry its text as
  // tooltip. value_or turns an unknown name into an empty text, which fails the comparison instead
  // of dereferencing an empty optional.
  QCOMPARE(MainWindowHints().size(), std::size_t(31));
  for (const THintEntry &Hint : MainWindowHints()) {
    const QString Name = QString::fromLatin1(Hint.Name);
    QVERIFY2(TooltipOf(*FrmMain, Name).value_or(QString()) == Shown(Hint.Text), Hint.Name);
  }
}

// ShowHintProperty must be true on the listed actions and false on every other action of the
// window; separators are skipped.
void TestMainWindow::onlyListedMenuItemsShowTheirTooltip() {
  const TFrmMain &M = *FrmMain;
  const QList<QAction *> Showing = {M.mnuLoad,     M.mnuSave,         M.mnuExit,
                                    M.mnuReshow,   M.cxBackToOr,      M.mnuMultiStep,
                                    M.ck_fullview, M.mnuKeepCentered, M.cxShowAddedLines,
                                    M.mnuSEnergy,  M.mnuDir,          M.mnuL2,
                                    M.SpTBXSubmenuItem1->menuAction()};
  for (QAction *A : FrmMain->findChildren<QAction *>()) {
    if (A->isSeparator()) continue;
    QVERIFY2(A->property(ShowHintProperty).toBool() == Showing.contains(A),
             qPrintable(A->text()));
  }
  // "Show mask properties" has a text that it does not show.
  QVERIFY(!M.mnuActivateMask->toolTip().isEmpty());
}

// Tooltips wait 250 ms before showing and hide after 4000 ms; the style's wake-up delay must agree
// with HintPause.
void TestMainWindow::tooltipTiming() {
  QCOMPARE(HintPause(), 250);
  QCOMPARE(HintHidePause(), 4000);
  QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 250);
}

void TestMainWindow::menuItemsShowTheirTooltipOnlyWhenAsked() {
  FrmMain->show();
  QMenu *File = FrmMain->TBSubmenuItem1;
  QMenu *View = FrmMain->TBSubmenuItem2;
  // Pops the menu up at the screen origin, waits until it is exposed and sends a tooltip help
  // event at the centre of Item, as hovering would.
  auto Hover = [](QMenu *Menu, QAction *Item) {
    Menu->popup(QPoint(0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(Menu));
    const QPoint At = Menu->actionGeometry(Item).center();
    QHelpEvent Help(QEvent::ToolTip, At, Menu->mapToGlobal(At));
    QCoreApplication::sendEvent(Menu, &Help);
  };
  Hover(File, FrmMain->mnuLoad);
  // Load is one of the items with the show-hint property, so its tooltip appears.
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), QStringLiteral("Open an image"));
  File->hide();
  QToolTip::hideText();
  QTRY_VERIFY(!QToolTip::isVisible());
  // Show mask properties has a tooltip text but not the property; 50 ms later no tooltip may be
  // visible.
  Hover(View, FrmMain->mnuActivateMask);
  QTest::qWait(50);
  QVERIFY(!QToolTip::isVisible());
  View->hide();

  // Controls show theirs.
  const QPoint At = FrmMain->btGO->rect().center();
  QHelpEvent Help(QEvent::ToolTip, At, FrmMain->btGO->mapToGlobal(At));
  QCoreApplication::sendEvent(FrmMain->btGO, &Help);
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), FrmMain->btGO->toolTip());
  QToolTip::hideText();
}

void TestMainWindow::tooltipsShowWhileAnImageWindowIsActive() {
  // Opening a picture leaves the source-only window active; resting the
  // pointer on a control of the main window still shows its tooltip.
  FrmMain->show();
  QVERIFY(QTest::qWaitForWindowExposed(FrmMain.get()));
  FrmMain->frmSource->Show();
  QVERIFY(QTest::qWaitForWindowExposed(FrmMain->frmSource));
  // The source window takes activation from the main window; QTRY waits for the window system to
  // hand it over.
  QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(FrmMain->frmSource));
  QToolTip::hideText();
  const QPoint At = FrmMain->btGO->rect().center();
  // Two moves to different points over the button; the tooltip must appear within 2000 ms although
  // the main window is not the active one.
  QTest::mouseMove(FrmMain->btGO, At);
  QTest::mouseMove(FrmMain->btGO, At + QPoint(1, 1));
  QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 2000);
  QCOMPARE(QToolTip::text(), FrmMain->btGO->toolTip());
  QToolTip::hideText();
}

// The version label is "version : " followed by QOR_VERSION, set at build time; VersionCaption
// with an empty version gives the prefix alone.
void TestMainWindow::aboutBox() {
  TFrmAboutBox *About = FrmMain->FrmAboutBox;
  QCOMPARE(About->lblVersion->text(), QStringLiteral("version : " QOR_VERSION));
  QVERIFY(!QStringLiteral(QOR_VERSION).isEmpty());
  QCOMPARE(VersionCaption(QString()), QStringLiteral("version : "));
  QCOMPARE(About->ProductName->text(), QStringLiteral("Product Name : QOR Seam carving"));
  QCOMPARE(About->ProgramIcon->size(), QSize(65, 57));
  QVERIFY(About->OKButton->isDefault());

  FrmMain->show();
  FrmMain->mnuAbout->trigger();
  QVERIFY(About->isVisible());
  // mnuAbout shows the box without making it modal, and clicking OK hides it.
  QVERIFY(!About->isModal());
  QTest::mouseClick(About->OKButton, Qt::LeftButton);
  QVERIFY(!About->isVisible());
}

void TestMainWindow::textsFitTheirPlaces() {
  // The about box's labels show whole, in whatever font stands in for the
  // box's own.
  TFrmAboutBox *About = FrmMain->FrmAboutBox;
  // horizontalAdvance measures the text in the label's own font; it must fit within the contents
  // rectangle, the label less its frame and margins.
  for (QLabel *Label : {About->ProductName, About->lblVersion})
    QVERIFY2(Label->fontMetrics().horizontalAdvance(Label->text()) <= Label->contentsRect().width(),
             qPrintable(Label->text()));
}

// A stopwatch of 1000 counts per second stopped at count 1500 reads 1.5 s; the decimal separator
// comes from the default QLocale, '.' under C and ',' under French. The default is set back to C
// so later tests see the usual format.
void TestMainWindow::showTime() {
  QLocale::setDefault(QLocale::c());
  TQorQueryPerformanceCounter Stopwatch;
  Stopwatch.Frequency = 1000;
  Stopwatch.StopCount = 1500;
  FrmMain->ShowTime(Stopwatch);
  QCOMPARE(FrmMain->lblTime->text(), QStringLiteral("Time : 1.5s"));
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  FrmMain->ShowTime(Stopwatch);
  QCOMPARE(FrmMain->lblTime->text(), QStringLiteral("Time : 1,5s"));
  QLocale::setDefault(QLocale::c());
}

void TestMainWindow::messageBoxesCanBeAnswered() {
  QList<TMessageBoxRequest> Asked;
  // The answerer replaces the dialog: it records each request and answers Cancel at once, so
  // MessageBox returns without waiting for a user. The old answerer is kept and set back at the
  // end, before Asked and the lambda's reference to it go out of scope.
  const TMessageBoxAnswerer Previous = SetMessageBoxAnswerer([&](const TMessageBoxRequest &R) {
    Asked << R;
    return TModalResult::mrCancel;
  });
  const QString Text = QStringLiteral("All unsaved changes wil be lost.\rSave before exit?");
  QCOMPARE(MessageBox(FrmMain.get(), Text, TMsgIcon::Warning, TMsgButtons::mbYesNoCancel),
           TModalResult::mrCancel);
  QCOMPARE(Asked.size(), 1);
  QCOMPARE(Asked[0].Text, Text);
  // The request carries the application title as caption and the window passed as parent.
  QCOMPARE(Asked[0].Caption, QString::fromUtf8(ApplicationTitle));
  QCOMPARE(Asked[0].Icon, TMsgIcon::Warning);
  QCOMPARE(Asked[0].Buttons, TMsgButtons::mbYesNoCancel);
  QCOMPARE(Asked[0].Parent, static_cast<QWidget *>(FrmMain.get()));
  SetMessageBoxAnswerer(Previous);
}

// Before show the sampled callbacks are empty; show() must set all three mouse callbacks on both
// image windows.
void TestMainWindow::showSubscribesTheMaskEditor() {
  QVERIFY(!FrmMain->frmSource->OnImageMouseDown);
  QVERIFY(!FrmMain->frmResult->OnImageMouseUp);
  FrmMain->show();
  for (TImageForm *Form : {static_cast<TImageForm *>(FrmMain->frmSource),
                           static_cast<TImageForm *>(FrmMain->frmResult)}) {
    QVERIFY(Form->OnImageMouseDown);
    QVERIFY(Form->OnImageMouseMove);
    QVERIFY(Form->OnImageMouseUp);
  }
}

QTEST_MAIN(TestMainWindow)
#include "tst_MainWindow.moc"
