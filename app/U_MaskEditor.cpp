#include "U_MaskEditor.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <algorithm>

#include "U_MaskModel.h"

namespace qor {

namespace {

// The overlays show their marks at 125/255 of their strength.
constexpr std::uint8_t OverlayAlpha = 125;
// The polygon's stroke is one pixel wide on each side of its polyline.
constexpr qreal PolygonHalfWidth = 1.0;

// A rectangle between two corners, whatever their order.
TRect Normalised(int X0, int Y0, int X1, int Y1) {
  return {std::min(X0, X1), std::min(Y0, Y1), std::max(X0, X1), std::max(Y0, Y1)};
}

bool IsEmpty(const TRect &R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

TRect Clipped(const TRect &R, const TBitmap32 &Bitmap) {
  return {std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, Bitmap.Width()),
          std::min(R.Bottom, Bitmap.Height())};
}

// A layer lying exactly over its view's picture, cropped to it, drawn
// blended at the overlay strength, transparent.
TBitmapLayer *NewOverlay(TImage32 *View, int Width, int Height) {
  auto *Layer = new TBitmapLayer(View);
  Layer->Bitmap.SetSize(Width, Height);
  Layer->Bitmap.Clear(0);
  Layer->Bitmap.DrawMode = TDrawMode::dmBlend;
  Layer->Bitmap.MasterAlpha = OverlayAlpha;
  Layer->SetLocation(QRectF(0, 0, Width, Height));
  Layer->SetCropped(true);
  return Layer;
}

void Mirror(TBitmapLayer *From, TBitmapLayer *To) {
  if (From == nullptr || To == nullptr) return;
  To->Bitmap.Assign(From->Bitmap);
  To->SetCropped(From->Cropped());
  To->SetLocation(From->Location());
  To->Changed();
}

}  // namespace

QCursor ToolCursor(TDrawTool Tool, int Thickness) {
  // Cursors much larger than this are not shown by every platform.
  constexpr int LargestCursor = 256;
  const int Diameter = 2 * std::max(1, Thickness) + 1;
  if (Tool != dtBrush || Diameter + 2 > LargestCursor) return QCursor(Qt::CrossCursor);
  // A black ring inside a white one shows on dark and light pictures, with
  // a dot at the hot spot.
  const int Size = std::max(Diameter + 2, 7);
  QPixmap Ring(Size, Size);
  Ring.fill(Qt::transparent);
  {
    QPainter Painter(&Ring);
    Painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF Centre(Size / 2.0, Size / 2.0);
    const qreal Radius = Diameter / 2.0;
    Painter.setBrush(Qt::NoBrush);
    Painter.setPen(QPen(Qt::white, 1));
    Painter.drawEllipse(Centre, Radius, Radius);
    Painter.setPen(QPen(Qt::black, 1));
    Painter.drawEllipse(Centre, std::max(0.5, Radius - 1), std::max(0.5, Radius - 1));
    Painter.fillRect(QRectF(Centre.x() - 0.5, Centre.y() - 0.5, 1, 1), Qt::black);
  }
  return QCursor(Ring, Size / 2, Size / 2);
}

TMaskEditor::TMaskEditor(TCarvingWorkspace &Workspace, TMaskEditorHost &Host)
    : FWorkspace(Workspace), FHost(Host) {}

// The layers belong to the views, which may already be gone.
TMaskEditor::~TMaskEditor() = default;

TMaskEditor::TModeColors TMaskEditor::ColorsOf(TPaintMode Mode) {
  switch (Mode) {
    case TPaintMode::pmKeep: return {0xFF00FF00u, 0xC800FF00u, 0xC800FF00u, 0xC800FF00u};
    case TPaintMode::pmRemove: return {0xFFFF0000u, 0xC8FF0000u, 0xC8FF0000u, 0xC8FF0000u};
    // Erasing paints black strokes (no mark, shown as a darkening), clears
    // rectangles to transparent and frames its preview in orange.
    case TPaintMode::pmErase: return {0xFF000000u, 0x00000000u, 0xC8000000u, 0xC8FF8000u};
    case TPaintMode::pmNone: break;
  }
  return {0, 0, 0, 0};
}

TPaintMode TMaskEditor::Mode() const {
  if (KeepMode) return TPaintMode::pmKeep;
  if (RemoveMode) return TPaintMode::pmRemove;
  if (EraseMode) return TPaintMode::pmErase;
  return TPaintMode::pmNone;
}

void TMaskEditor::SetMode(TPaintMode Mode) {
  KeepMode = Mode == TPaintMode::pmKeep;
  RemoveMode = Mode == TPaintMode::pmRemove;
  EraseMode = Mode == TPaintMode::pmErase;
  ClearPaths();
}

void TMaskEditor::SetTool(TDrawTool Tool) {
  DrawTool = Tool;
  ClearPaths();
}

void TMaskEditor::ClearPaths() {
  PolygonPath.Clear();
  PolygonPath.Antialiased = true;
  PolygonPath.Closed = false;
  BrushPath.Clear();
  BrushPath.Closed = false;
}

void TMaskEditor::SetupOverlays() {
  FreePreview();
  PreviewActive = false;
  PreviewRect = {};
  delete MaskLayer;
  MaskLayer = nullptr;
  delete MaskMirror;
  MaskMirror = nullptr;
  ClearPaths();
  TImage32 *View = FHost.MaskView();
  TImage32 *MirrorView = FHost.MirrorView();
  if (View == nullptr || MirrorView == nullptr) return;
  const int W = View->Bitmap().Width(), H = View->Bitmap().Height();
  MaskMirror = NewOverlay(MirrorView, W, H);
  MaskLayer = NewOverlay(View, W, H);
  MaskLayer->OnChange = [this](TBitmapLayer *) { MirrorMask(); };
  MirrorMask();
}

void TMaskEditor::MirrorMask() { Mirror(MaskLayer, MaskMirror); }

void TMaskEditor::MirrorPreview() { Mirror(PreviewLayer, PreviewMirror); }

void TMaskEditor::FreePreview() {
  delete PreviewMirror;
  PreviewMirror = nullptr;
  delete PreviewLayer;
  PreviewLayer = nullptr;
}

void TMaskEditor::Marked() {
  FWorkspace.MaskActive = true;
  FHost.MaskMarked();
}

// Pixels replaced, not blended.
void TMaskEditor::FillRect(TBitmapLayer *Layer, const TRect &Rect, TColor32 Color) {
  if (Layer == nullptr) return;
  const TRect R = Clipped(Rect, Layer->Bitmap);
  if (IsEmpty(R)) return;
  for (int Y = R.Top; Y < R.Bottom; ++Y) {
    TColor32 *Row = Layer->Bitmap.ScanLine(Y);
    std::fill(Row + R.Left, Row + R.Right, Color);
  }
}

void TMaskEditor::FillPath(const QPainterPath &Path, TColor32 Color, bool Antialiased) {
  if (MaskLayer == nullptr || Path.isEmpty()) return;
  QImage Image = BitmapImage(MaskLayer->Bitmap);
  if (Image.isNull()) return;
  {
    QPainter Painter(&Image);
    Painter.setRenderHint(QPainter::Antialiasing, Antialiased);
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(QColor::fromRgba(Color));
    Painter.drawPath(Path);
  }
  MaskLayer->Changed();
}

void TMaskEditor::BuildStroke() {
  const bool Brush = DrawTool == dtBrush;
  const TMaskPath &Path = Brush ? BrushPath : PolygonPath;
  StrokePolygon = QPainterPath();
  StrokeAntialiased = Path.Antialiased;
  if (Path.Points.size() < 2) return;
  QPainterPath Line;
  Line.moveTo(Path.Points.front());
  for (std::size_t I = 1; I < Path.Points.size(); ++I) Line.lineTo(Path.Points[I]);
  if (Path.Closed) Line.closeSubpath();
  // The outline grown by d on each side: a stroke 2d wide. Its ends are
  // grown by d as well (square caps) and its corners stay sharp (mitres,
  // cut off where a nearly reversed corner would spike far out).
  const qreal HalfWidth = Brush ? qreal(std::max(1, FHost.BrushThickness())) : PolygonHalfWidth;
  QPainterPathStroker Stroker;
  Stroker.setWidth(2 * HalfWidth);
  Stroker.setJoinStyle(Qt::MiterJoin);
  Stroker.setMiterLimit(4);
  Stroker.setCapStyle(Qt::SquareCap);
  StrokePolygon = Stroker.createStroke(Line).simplified();
  StrokePolygon.setFillRule(Qt::WindingFill);
}

void TMaskEditor::PaintStroke() {
  if (Mode() != TPaintMode::pmNone)
    FillPath(StrokePolygon, ColorsOf(Mode()).Stroke, StrokeAntialiased);
  if (DrawTool == dtPolygon) RebuildMask();
}

void TMaskEditor::RebuildMask() {
  if (MaskLayer != nullptr && ClassifyMaskOverlay(MaskLayer->Bitmap, FWorkspace)) Marked();
  FHost.MaskRebuilt();
}

void TMaskEditor::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  FIgnoringGesture = (Shift & (ssShift | ssCtrl | ssAlt)) != 0;
  if (FIgnoringGesture || MaskLayer == nullptr) return;
  switch (DrawTool) {
    case dtRectangle: {
      // A drag that never received its release ends here.
      FreePreview();
      DragStartX = X;
      DragStartY = Y;
      const TBitmap32 &Shown = MaskLayer->Bitmap;
      PreviewMirror = NewOverlay(FHost.MirrorView(), Shown.Width(), Shown.Height());
      PreviewLayer = NewOverlay(FHost.MaskView(), Shown.Width(), Shown.Height());
      PreviewLayer->OnChange = [this](TBitmapLayer *) { MirrorPreview(); };
      MirrorPreview();
      PreviewActive = true;
      PreviewRect = {};
      break;
    }
    case dtPolygon:
      if (Button == TMouseButton::mbLeft) {
        PolygonPath.Points.emplace_back(X, Y);
        BuildStroke();
        PaintStroke();
      } else {
        PolygonPath.Closed = true;
        if (Mode() != TPaintMode::pmNone && PolygonPath.Points.size() > 0) {
          QPainterPath Fill;
          Fill.addPolygon(QPolygonF(QList<QPointF>(PolygonPath.Points.begin(), PolygonPath.Points.end())));
          Fill.closeSubpath();
          Fill.setFillRule(Qt::WindingFill);
          FillPath(Fill, ColorsOf(Mode()).Stroke, true);
        }
        RebuildMask();
        ClearPaths();
      }
      break;
    case dtBrush:
      // Points of a stroke whose release was never seen are dropped.
      BrushPath.Clear();
      BrushPath.Points.emplace_back(X, Y);
      break;
  }
}

void TMaskEditor::MouseMove(int X, int Y) {
  if (FIgnoringGesture || MaskLayer == nullptr) return;
  switch (DrawTool) {
    case dtRectangle: PaintPreview(X, Y); break;
    case dtPolygon: break;
    case dtBrush:
      if (BrushPath.Points.empty()) return;  // no press seen
      BrushPath.Points.emplace_back(X, Y);
      BuildStroke();
      PaintStroke();
      break;
  }
}

void TMaskEditor::FramePreview(const TRect &R, TColor32 Color) {
  if (IsEmpty(R)) return;
  FillRect(PreviewLayer, {R.Left, R.Top, R.Right, R.Top + 1}, Color);
  FillRect(PreviewLayer, {R.Left, R.Bottom - 1, R.Right, R.Bottom}, Color);
  FillRect(PreviewLayer, {R.Left, R.Top, R.Left + 1, R.Bottom}, Color);
  FillRect(PreviewLayer, {R.Right - 1, R.Top, R.Right, R.Bottom}, Color);
}

void TMaskEditor::PaintPreview(int X, int Y) {
  if (!PreviewActive || PreviewLayer == nullptr) return;
  // The layer starts transparent and only the last frame is ever painted
  // on it, so clearing that frame (not the area inside) clears the layer.
  FramePreview(PreviewRect, 0);
  const TRect R = Normalised(DragStartX, DragStartY, X, Y);
  if (Mode() != TPaintMode::pmNone) {
    Marked();
    FramePreview(R, ColorsOf(Mode()).Preview);
    PreviewRect = R;
  }
  PreviewLayer->Changed();
}

void TMaskEditor::MouseUp(int X, int Y) {
  if (FIgnoringGesture) {
    FIgnoringGesture = false;
    return;
  }
  if (MaskLayer == nullptr) return;
  switch (DrawTool) {
    case dtRectangle: EndRectangle(X, Y); break;
    case dtPolygon: break;
    case dtBrush: EndBrush(X, Y, BrushPath.Points.size() < 2); break;
  }
}

void TMaskEditor::MouseUpOutside(int X, int Y) {
  if (FIgnoringGesture) {
    FIgnoringGesture = false;
    return;
  }
  if (MaskLayer == nullptr) return;
  const int W = MaskLayer->Bitmap.Width(), H = MaskLayer->Bitmap.Height();
  // One past the last column (row) is the edge: the rectangle then covers
  // the picture's last column (row).
  X = std::clamp(X, 0, W);
  Y = std::clamp(Y, 0, H);
  switch (DrawTool) {
    case dtRectangle:
      if (PreviewActive) EndRectangle(X, Y);
      break;
    case dtPolygon: break;
    case dtBrush:
      if (!BrushPath.Points.empty()) EndBrush(X, Y, false);
      break;
  }
}

void TMaskEditor::EndRectangle(int X, int Y) {
  PreviewActive = false;
  PreviewRect = {};
  if (Mode() != TPaintMode::pmNone) {
    Marked();
    FillRect(MaskLayer, Normalised(DragStartX, DragStartY, X, Y), ColorsOf(Mode()).Rectangle);
    MaskLayer->Changed();
    RebuildMask();
  }
  FreePreview();
}

void TMaskEditor::EndBrush(int X, int Y, bool Clicked) {
  Marked();
  if (!Clicked) {
    RebuildMask();
    BrushPath.Clear();
    BrushPath.Antialiased = true;
    return;
  }
  if (Mode() != TPaintMode::pmNone) {
    const int T = std::max(1, FHost.BrushThickness());
    const int W = MaskLayer->Bitmap.Width(), H = MaskLayer->Bitmap.Height();
    // The square stops one short of X + t and Y + t, and one short of the
    // last column and row.
    FillRect(MaskLayer,
             {std::max(0, X - T), std::max(0, Y - T), std::min(W - 1, X + T), std::min(H - 1, Y + T)},
             ColorsOf(Mode()).BrushClick);
    MaskLayer->Changed();
  }
  RebuildMask();
  BrushPath.Clear();
  BrushPath.Antialiased = false;
}

void TMaskEditor::RemoveLastSegment() {
  if (PolygonPath.Points.size() < 2) return;
  const TPaintMode Selected = Mode();
  if (Selected == TPaintMode::pmKeep || Selected == TPaintMode::pmRemove) {
    // Painted over in black, which also clears marks of other strokes
    // under it.
    KeepMode = RemoveMode = false;
    EraseMode = true;
    BuildStroke();
    PaintStroke();
    EraseMode = false;
    KeepMode = Selected == TPaintMode::pmKeep;
    RemoveMode = Selected == TPaintMode::pmRemove;
  }
  PolygonPath.Points.pop_back();
  BuildStroke();
  PaintStroke();
}

}  // namespace qor
