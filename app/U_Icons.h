#pragma once
// The program's pictures, drawn in code so that they scale and need no
// files: the six 24 x 24 tool icons and the program's own picture.

#include <QIcon>
#include <QList>
#include <QPixmap>

namespace qor {

// Indices of PngImageListIcons.
enum TIconIndex {
  iiRemove = 0,
  iiProtect = 1,
  iiRectangle = 2,
  iiPolygon = 3,
  iiBrush = 4,
  iiEraser = 5,
  IconCount = 6
};

// The six 24 x 24 icons with alpha, in index order.
QList<QPixmap> PngImageListIcons();
// One of them as an icon for a button.
QIcon ListIcon(int Index);

// The program's picture (a photograph with a seam running through it) at
// any size; the window icon carries it at the usual sizes.
QPixmap ProgramPicture(QSize Size);
QIcon ProgramIcon();

}  // namespace qor
