/*
 * Builds a fixed-size about dialog whose child widgets sit at hand-set pixel positions inside one
 * raised panel, showing the program picture, the product name, the build's version and a short
 * description. The version label's text comes from ProgramVersion through VersionCaption. OK
 * accepts the dialog, and the constructor centres the window on the primary screen.
 */
#include "Frm_ABOUT.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "U_Controls.h"
#include "U_Icons.h"

// The program's version, set by the build from the project version.
#ifndef QOR_VERSION
#define QOR_VERSION ""
#endif

namespace qor {

QString VersionCaption(const QString &Version) {
  return QStringLiteral("version : ") + Version;
}

// QStringLiteral needs a string literal, so QOR_VERSION must be defined as a quoted string or this
// line does not compile.
QString ProgramVersion() { return QStringLiteral(QOR_VERSION); }

TFrmAboutBox::TFrmAboutBox(QWidget *Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FrmAboutBox"));
  setWindowTitle(QStringLiteral("About"));
  setFont(FormFont(QStringLiteral("MS Sans Serif")));
  // The width is the panel's 282 plus its 8-pixel margin on each side (8 + 282 + 8 = 298); the OK
  // button ends at 133 + 25 = 158, leaving 7 pixels below it.
  setFixedSize(298, 165);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::Panel);
  Panel1->setFrameShadow(QFrame::Raised);
  Panel1->setLineWidth(1);
  Panel1->setGeometry(8, 8, 282, 118);

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setGeometry(10, 10, 65, 57);
  // The picture is asked for at the label's own 65 x 57, so scaling only matters if the pixmap
  // returned has another size.
  ProgramIcon->setScaledContents(true);
  ProgramIcon->setPixmap(qor::ProgramPicture(QSize(65, 57)));

  ProductName = new QLabel(QStringLiteral("Product Name : QOR Seam carving"), Panel1);
  ProductName->setObjectName(QStringLiteral("ProductName"));
  ProductName->setGeometry(84, 18, 194, 16);

  lblVersion = new QLabel(VersionCaption(ProgramVersion()), Panel1);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  lblVersion->setGeometry(84, 42, 194, 16);

  Comments = new QLabel(
      QStringLiteral("Content-aware resizing of photographs: seams of least energy are "
                     "removed or inserted, and masked objects can be protected or removed."),
      Panel1);
  Comments->setObjectName(QStringLiteral("Comments"));
  Comments->setWordWrap(true);
  Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Comments->setGeometry(10, 74, 264, 40);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(111, 133, 75, 25);
  // As the default button, OK is pressed by Enter, which accepts the dialog.
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  // The screen pointer can be null, in which case the dialog keeps the position Qt gives it. The
  // fixed size is already set, so the offset is (149, 82), taken from the screen's full geometry.
  if (const QScreen *Screen = QGuiApplication::primaryScreen()) {
    const QRect Area = Screen->geometry();
    move(Area.center() - QPoint(width() / 2, height() / 2));
  }
}

}  // namespace qor
