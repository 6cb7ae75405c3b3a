#pragma once
// TMaskEditor: the mask overlays over the two "Source" views and the three
// drawing tools that paint them.
//
// Marks are painted in colour on MaskLayer, a half-transparent bitmap layer
// the size of the picture over the source-only window's view; MaskMirror
// shows a copy of it over the multi-tab window's "Source" view, so painting
// in either window shows in both. After each painting action the overlay is
// classified into the engine's two mask grids (red: remove, green:
// protect; see U_MaskModel), which is what the carving reads.
//
// Tools, with X, Y picture pixels inside the picture:
// - Rectangle: press, drag (a one-pixel preview frame on PreviewLayer, also
//   mirrored), release fills the columns and rows from the press point up
//   to, not including, the release point's column and row.
// - Polygon: each left press adds a vertex and paints the open polyline as
//   a band one pixel wide on each side; any other button fills the closed
//   polygon (non-zero winding, antialiased) and starts a new one. "Remove
//   last segment" paints the current polyline over in black, drops its last
//   vertex and paints it again.
// - Brush: a drag paints the polyline as a band t pixels wide on each side
//   (t: the thickness); a click without a move fills a square around the
//   pixel. The first drag after start-up or after a click is painted
//   without antialiasing, each later one antialiased.
// With no paint mode selected the tools paint nothing.
//
// Shapes are filled by Qt's painter, which draws straight into the layer's
// bitmap through a QImage that shares its pixels.

#include <QCursor>
#include <QPainterPath>
#include <QPointF>
#include <vector>

#include "U_CarvingWorkspace.h"
#include "U_Image32.h"

namespace qor {

// The mask drawing tool.
enum TDrawTool { dtRectangle = 0, dtPolygon = 1, dtBrush = 2 };

// The paint mode; pmNone paints nothing.
enum class TPaintMode { pmNone, pmKeep, pmRemove, pmErase };

// A rectangle by its edges (Right and Bottom exclusive).
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect &) const = default;
};

// A path of the drawing tools: vertices in picture pixels (a vertex at
// (X, Y) is the top-left corner of pixel (X, Y)), filled with the non-zero
// winding rule.
struct TMaskPath {
  std::vector<QPointF> Points;
  bool Antialiased = false;
  bool Closed = false;
  void Clear() { Points.clear(); }
};

// What the editor needs from its window.
class TMaskEditorHost {
 public:
  virtual ~TMaskEditorHost() = default;
  // The source-only window's view, which carries MaskLayer and PreviewLayer,
  // and the multi-tab window's "Source" view, which carries the mirrors.
  virtual TImage32 *MaskView() = 0;
  virtual TImage32 *MirrorView() = 0;
  // The brush's half-width t in pixels ("Thicknes :").
  virtual int BrushThickness() = 0;
  // A mark has been drawn (MaskActive is set): the removal commands may run.
  virtual void MaskMarked() = 0;
  // The grids were rebuilt from the overlay: the extent indicators follow.
  virtual void MaskRebuilt() = 0;
};

// The cursor over a "Source" view for a tool: a cross for the rectangle
// and the polygon; for the brush a circle as wide as its stroke (2t + 1
// pixels), or a cross when that is too large for a cursor.
QCursor ToolCursor(TDrawTool Tool, int Thickness);

class TMaskEditor {
 public:
  TMaskEditor(TCarvingWorkspace &Workspace, TMaskEditorHost &Host);
  ~TMaskEditor();
  TMaskEditor(const TMaskEditor &) = delete;
  TMaskEditor &operator=(const TMaskEditor &) = delete;

  // ARGB colours of a mode: the opaque stroke and polygon colour, the
  // rectangle colour, the brush-click colour and the preview frame colour.
  struct TModeColors {
    TColor32 Stroke, Rectangle, BrushClick, Preview;
  };
  static TModeColors ColorsOf(TPaintMode Mode);

  // --- State ---------------------------------------------------------------
  bool KeepMode = false;  // at most one of the three is true
  bool RemoveMode = false;
  bool EraseMode = false;
  TDrawTool DrawTool = dtRectangle;
  // Overlays, owned by the views they lie on (a view deletes its layers).
  TBitmapLayer *MaskLayer = nullptr;
  TBitmapLayer *MaskMirror = nullptr;
  TBitmapLayer *PreviewLayer = nullptr;  // during a rectangle drag only
  TBitmapLayer *PreviewMirror = nullptr;
  // Rectangle drag.
  bool PreviewActive = false;
  TRect PreviewRect;
  int DragStartX = 0;
  int DragStartY = 0;
  // Paths: the polygon's vertices (antialiased, open), the brush stroke's
  // points, and the shape BuildStroke made of one of them.
  TMaskPath PolygonPath{{}, true, false};
  TMaskPath BrushPath;
  QPainterPath StrokePolygon;
  bool StrokeAntialiased = false;

  TPaintMode Mode() const;
  // Selects a mode (or none) and drops an unfinished polygon or stroke;
  // what they painted stays.
  void SetMode(TPaintMode Mode);
  // Selects a tool and drops an unfinished polygon or stroke.
  void SetTool(TDrawTool Tool);
  // Drops the polygon's vertices and the stroke's points; the polygon gets
  // back its settings (antialiased, open).
  void ClearPaths();

  // Frees the overlays (and a preview left by a drag) and lays new empty
  // ones over both views, the size of MaskView's picture, transparent;
  // clears the paths.
  void SetupOverlays();
  // Copies MaskLayer into MaskMirror (PreviewLayer into PreviewMirror); run
  // on every change of the layer.
  void MirrorMask();
  void MirrorPreview();

  // --- The tools -----------------------------------------------------------
  // Mouse events on either "Source" view, X and Y inside the picture. A
  // gesture whose press holds Shift, Ctrl or Alt draws nothing, up to and
  // including its release.
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void MouseMove(int X, int Y);
  void MouseUp(int X, int Y);
  // A release outside the picture (X, Y as the view reported them) ends the
  // gesture at the picture's edge: a rectangle reaches the edge, a brush
  // drag ends as released there (a press dragged straight out of the
  // picture paints no click square), and no preview stays behind.
  void MouseUpOutside(int X, int Y);
  // "Remove last segment".
  void RemoveLastSegment();

  // Builds StrokePolygon from the current tool's path: the polyline's
  // outline grown by 1 pixel (polygon) or t pixels (brush) on each side,
  // with sharp joins. Fewer than two points give an empty stroke.
  void BuildStroke();
  // Fills StrokePolygon on MaskLayer in the mode's stroke colour (if a mode
  // is selected); with the polygon tool, rebuilds the mask.
  void PaintStroke();
  // Classifies the overlay into the grids; any mark sets MaskActive and
  // enables the removal commands; then the indicators follow.
  void RebuildMask();

 private:
  void Marked();
  void FillRect(TBitmapLayer *Layer, const TRect &Rect, TColor32 Color);
  void FillPath(const QPainterPath &Path, TColor32 Color, bool Antialiased);
  void FreePreview();
  // Fills the one-pixel frame of R on PreviewLayer with Color.
  void FramePreview(const TRect &R, TColor32 Color);
  void PaintPreview(int X, int Y);
  void EndRectangle(int X, int Y);
  void EndBrush(int X, int Y, bool Clicked);

  TCarvingWorkspace &FWorkspace;
  TMaskEditorHost &FHost;
  bool FIgnoringGesture = false;  // the press held a modifier key
};

}  // namespace qor
