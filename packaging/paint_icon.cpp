// qor-paint-icon SIDE FILE: writes the program's picture, as its windows
// carry it, as a SIDE x SIDE PNG for the desktop's icon theme. Runs at
// build time, so it needs no display.

#include <QGuiApplication>
#include <QPixmap>
#include <QStringList>

#include <cstdio>

#include "U_Icons.h"

int main(int Argc, char **Argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication Application(Argc, Argv);
  const QStringList Args = QCoreApplication::arguments();
  bool IsNumber = false;
  const int Side = Args.size() == 3 ? Args[1].toInt(&IsNumber) : 0;
  if (!IsNumber || Side < 16 || Side > 1024) {
    std::fputs("usage: qor-paint-icon SIDE FILE.png (SIDE from 16 to 1024)\n", stderr);
    return 2;
  }
  if (!qor::ProgramPicture(QSize(Side, Side)).save(Args[2], "PNG")) {
    std::fprintf(stderr, "qor-paint-icon: cannot write %s\n", qPrintable(Args[2]));
    return 1;
  }
  return 0;
}
