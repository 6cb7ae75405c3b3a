/*
 * Draws every picture the program shows with QPainter at run time, so no image files are loaded.
 * Each Draw function paints one tool icon in 24 x 24 coordinates on a transparent canvas.
 * PngImageListIcons runs them in TIconIndex order, and ListIcon picks one of the results.
 * ProgramPicture draws the program's picture in a 64 x 64 coordinate space scaled to the size
 * asked for, and ProgramIcon collects that picture at five sizes.
 */
#include "U_Icons.h"

#include <QPainter>
#include <QPainterPath>

namespace qor {

namespace {

constexpr int IconSize = 24;

void DrawRemove(QPainter &P) {
  // A red disc with a white cross: what is marked goes.
  P.setPen(QPen(QColor(150, 20, 20), 1));
  P.setBrush(QColor(220, 40, 40));
  // Edges lie on half-pixel coordinates, so a 1-pixel pen covers whole pixels. For example, the
  // disc's edge at 2.5 fills pixel column 2 exactly instead of smearing over columns 2 and 3.
  P.drawEllipse(QRectF(2.5, 2.5, 19, 19));
  P.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap));
  P.drawLine(QPointF(8, 8), QPointF(16, 16));
  P.drawLine(QPointF(16, 8), QPointF(8, 16));
}

void DrawProtect(QPainter &P) {
  // A green shield with a tick: what is marked stays.
  QPainterPath Shield;
  // Four curves run from the top point (12, 2) round the right shoulder, down to the tip at (12,
  // 22) and back up the left side. The control points mirror about x = 12 (15 and 9, 18 and 6,
  // 20.5 and 3.5), so the shield is symmetric.
  Shield.moveTo(12, 2);
  Shield.cubicTo(15, 4, 18, 4.5, 20.5, 4.5);
  Shield.cubicTo(20.5, 13, 18, 18.5, 12, 22);
  Shield.cubicTo(6, 18.5, 3.5, 13, 3.5, 4.5);
  Shield.cubicTo(6, 4.5, 9, 4, 12, 2);
  P.setPen(QPen(QColor(20, 100, 30), 1));
  P.setBrush(QColor(40, 160, 60));
  P.drawPath(Shield);
  P.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.setBrush(Qt::NoBrush);
  P.drawPolyline(QPolygonF({QPointF(7.5, 12), QPointF(11, 15.5), QPointF(16.5, 8.5)}));
}

void DrawRectangle(QPainter &P) {
  // A selection frame with its corner handles.
  P.setPen(QPen(QColor(40, 70, 140), 1.5, Qt::DashLine));
  P.setBrush(QColor(120, 160, 230, 90));
  P.drawRect(QRectF(4.5, 6.5, 15, 11));
  P.setPen(QPen(QColor(30, 50, 110), 1));
  P.setBrush(Qt::white);
  // Each handle is a 4 x 4 square centred on one corner of the dashed frame.
  for (const QPointF &C : {QPointF(4.5, 6.5), QPointF(19.5, 6.5), QPointF(4.5, 17.5),
                           QPointF(19.5, 17.5)})
    P.drawRect(QRectF(C.x() - 2, C.y() - 2, 4, 4));
}

void DrawPolygon(QPainter &P) {
  // An irregular outline through clicked vertices.
  const QPolygonF Shape({QPointF(5, 8), QPointF(13, 3.5), QPointF(20, 10), QPointF(16, 20),
                         QPointF(6, 17.5)});
  P.setPen(QPen(QColor(40, 70, 140), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.setBrush(QColor(120, 160, 230, 90));
  P.drawPolygon(Shape);
  P.setPen(QPen(QColor(30, 50, 110), 1));
  P.setBrush(Qt::white);
  // Each vertex of the outline gets a white dot of radius 2.
  for (const QPointF &V : Shape) P.drawEllipse(V, 2, 2);
}

void DrawBrush(QPainter &P) {
  // A round brush laying down a stroke.
  P.setPen(QPen(QColor(40, 70, 140, 170), 3, Qt::SolidLine, Qt::RoundCap));
  P.setBrush(Qt::NoBrush);
  QPainterPath Stroke;
  Stroke.moveTo(3, 20);
  Stroke.cubicTo(6, 15, 9, 22, 12, 17);
  P.drawPath(Stroke);
  // The brush is drawn upright about the icon's centre with its tip toward +y. It is then turned
  // 45 degrees clockwise, so the tip points down and to the left, near the end of the stroke at
  // (12, 17).
  P.translate(12, 12);
  P.rotate(45);
  P.setPen(QPen(QColor(90, 50, 20), 1));
  P.setBrush(QColor(170, 110, 50));
  P.drawRoundedRect(QRectF(-2, -14, 4, 10), 1.5, 1.5);
  P.setPen(QPen(QColor(90, 90, 90), 1));
  P.setBrush(QColor(200, 200, 205));
  P.drawRect(QRectF(-2.5, -4.5, 5, 3.5));
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(40, 40, 40));
  QPainterPath Tip;
  Tip.moveTo(-2.5, -1);
  Tip.lineTo(2.5, -1);
  Tip.quadTo(2.5, 4, 0, 6);
  Tip.quadTo(-2.5, 4, -2.5, -1);
  P.drawPath(Tip);
}

void DrawEraser(QPainter &P) {
  // A tilted rubber.
  P.translate(12, 12);
  P.rotate(-35);
  P.setPen(QPen(QColor(120, 60, 80), 1));
  P.setBrush(QColor(240, 150, 170));
  P.drawRoundedRect(QRectF(-9, -5, 12, 10), 2, 2);
  P.setBrush(QColor(120, 150, 220));
  P.drawRoundedRect(QRectF(3, -5, 6, 10), 2, 2);
}

}  // namespace

QList<QPixmap> PngImageListIcons() {
  using TDraw = void (*)(QPainter &);
  // The array is sized by IconCount and is listed in TIconIndex order. Adding or reordering an
  // icon means changing both.
  static const TDraw Drawings[IconCount] = {DrawRemove,  DrawProtect, DrawRectangle,
                                            DrawPolygon, DrawBrush,   DrawEraser};
  QList<QPixmap> Icons;
  for (TDraw Draw : Drawings) {
    QPixmap Icon(IconSize, IconSize);
    Icon.fill(Qt::transparent);
    QPainter P(&Icon);
    P.setRenderHint(QPainter::Antialiasing);
    Draw(P);
    // The painter is ended before the pixmap is appended, so the copy in the list holds the
    // finished drawing.
    P.end();
    Icons.append(Icon);
  }
  return Icons;
}

QIcon ListIcon(int Index) {
  // All six icons are drawn again on each call. An index outside 0 to 5 gives a null QIcon.
  const QList<QPixmap> Icons = PngImageListIcons();
  return Index >= 0 && Index < Icons.size() ? QIcon(Icons[Index]) : QIcon();
}

QPixmap ProgramPicture(QSize Size) {
  QPixmap Picture(Size);
  Picture.fill(Qt::transparent);
  // For an empty size, the pixmap is returned without a painter ever being opened on it.
  if (Size.isEmpty()) return Picture;
  QPainter P(&Picture);
  P.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 64 x 64 canvas and scaled to the size asked for.
  P.scale(Size.width() / 64.0, Size.height() / 64.0);
  const QRectF Frame(4, 8, 56, 48);
  QLinearGradient Sky(0, 8, 0, 40);
  Sky.setColorAt(0, QColor(90, 150, 220));
  Sky.setColorAt(1, QColor(190, 220, 245));
  P.setPen(QPen(QColor(50, 60, 80), 2));
  P.setBrush(Sky);
  P.drawRoundedRect(Frame, 4, 4);
  P.save();
  // The clip sits one unit inside the frame, so the hills, sun and seam never cover the inner half
  // of the 2-unit border drawn just before.
  P.setClipRect(Frame.adjusted(1, 1, -1, -1));
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(70, 140, 70));
  QPainterPath Hills;
  Hills.moveTo(4, 44);
  Hills.cubicTo(18, 30, 30, 34, 40, 40);
  Hills.cubicTo(48, 36, 54, 32, 60, 36);
  Hills.lineTo(60, 56);
  Hills.lineTo(4, 56);
  P.drawPath(Hills);
  P.setBrush(QColor(250, 210, 80));
  P.drawEllipse(QPointF(46, 20), 6, 6);
  // The seam: a one-pixel path of least energy from top to bottom.
  P.setPen(QPen(QColor(220, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.setBrush(Qt::NoBrush);
  QPainterPath Seam;
  Seam.moveTo(26, 8);
  Seam.cubicTo(20, 20, 32, 28, 26, 38);
  Seam.cubicTo(22, 46, 30, 50, 28, 56);
  P.drawPath(Seam);
  // This drops the clip, so nothing drawn later would be limited by it.
  P.restore();
  return Picture;
}

QIcon ProgramIcon() {
  QIcon Icon;
  // Each size is drawn separately instead of scaling one pixmap, so small sizes keep sharp lines.
  for (int Side : {16, 24, 32, 48, 64}) Icon.addPixmap(ProgramPicture(QSize(Side, Side)));
  return Icon;
}

}  // namespace qor
