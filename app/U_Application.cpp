#include "U_Application.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <string>
#include <vector>

#include "Frm_MainUnit.h"

// The program's version, set by the build from the project version.
#ifndef QOR_VERSION
#define QOR_VERSION ""
#endif

namespace qor {

namespace {

int GHintPause = 500;
int GHintHidePause = 2500;

// The application's style with our tooltip pause; everything else is the
// style the application had.
class TApplicationStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint Hint, const QStyleOption *Option, const QWidget *Widget,
                QStyleHintReturn *Return) const override {
    if (Hint == SH_ToolTip_WakeUpDelay) return GHintPause;
    return QProxyStyle::styleHint(Hint, Option, Widget, Return);
  }
};

// Shows every tooltip for HintHidePause ms, and the tooltips of menu items
// only where the item asks for it (ShowHintProperty).
class THintFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Event->type() != QEvent::ToolTip || !Watched->isWidgetType())
      return QObject::eventFilter(Watched, Event);
    auto *Help = static_cast<QHelpEvent *>(Event);
    auto *Widget = static_cast<QWidget *>(Watched);
    if (auto *Menu = qobject_cast<QMenu *>(Widget)) {
      QAction *Action = Menu->actionAt(Help->pos());
      if (Action && Action->property(ShowHintProperty).toBool() && !Action->toolTip().isEmpty())
        QToolTip::showText(Help->globalPos(), Action->toolTip(), Menu,
                           Menu->actionGeometry(Action), GHintHidePause);
      else
        QToolTip::hideText();
      return true;
    }
    if (Widget->toolTip().isEmpty()) return QObject::eventFilter(Watched, Event);
    QToolTip::showText(Help->globalPos(), Widget->toolTip(), Widget, QRect(), GHintHidePause);
    return true;
  }
};

// Installs the style and the filter once per application.
void InstallHintTiming() {
  static QPointer<QObject> Installed;
  if (!qApp || Installed) return;
  auto *Filter = new THintFilter(qApp);
  qApp->installEventFilter(Filter);
  Installed = Filter;
  QStyle *Base = QStyleFactory::create(QApplication::style()->name());
  QApplication::setStyle(new TApplicationStyle(Base));
}

}  // namespace

void SetHintPause(int Milliseconds) {
  GHintPause = Milliseconds;
  InstallHintTiming();
}

int HintPause() { return GHintPause; }

void SetHintHidePause(int Milliseconds) {
  GHintHidePause = Milliseconds;
  InstallHintTiming();
}

int HintHidePause() { return GHintHidePause; }

QString HintText(const char *Text) {
  QString Result = QString::fromUtf8(Text);
  Result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Result;
}

void SetHint(QObject *Target, const char *Text) {
  if (auto *Widget = qobject_cast<QWidget *>(Target))
    Widget->setToolTip(HintText(Text));
  else if (auto *Action = qobject_cast<QAction *>(Target))
    Action->setToolTip(HintText(Text));
}

namespace {

std::function<void()> &TerminateHandler() {
  static std::function<void()> Instance;
  return Instance;
}

}  // namespace

void TerminateApplication() {
  // exit() leaves the event loop directly. quit() would first ask every
  // window to close, and the main window would then ask about unsaved
  // changes a second time (and could refuse).
  if (TerminateHandler())
    TerminateHandler()();
  else
    QCoreApplication::exit(0);
}

std::function<void()> SetTerminateHandler(std::function<void()> Handler) {
  std::function<void()> Old = std::move(TerminateHandler());
  TerminateHandler() = std::move(Handler);
  return Old;
}

int RunApplication(int &Argc, char **Argv) {
  QApplication Application(Argc, Argv);
  QApplication::setApplicationName(QStringLiteral("qor-seamcarving"));
  QApplication::setApplicationVersion(QStringLiteral(QOR_VERSION));
  // QApplication has taken its own options (-platform, -style, ...) out of
  // the arguments; the rest are the program's, byte for byte.
  std::vector<std::string> Arguments;
  for (int I = 1; I < Argc; ++I) Arguments.emplace_back(Argv[I]);
  TFrmMain FrmMain(std::move(Arguments));
  FrmMain.show();
  return Application.exec();
}

}  // namespace qor
