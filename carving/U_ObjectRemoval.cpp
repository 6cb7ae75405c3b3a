#include "U_ObjectRemoval.h"

#include "U_MaskModel.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace qor {

namespace {

constexpr char SearchingText[] = "Searching seams to remove ...";

// Remove marks of the working mask over the source size.
long long CountRemoveMarks(const TByteGrid &Mask, int Width, int Height) {
  Width = std::min(Width, Mask.Width());
  Height = std::min(Height, Mask.Height());
  long long Count = 0;
  for (int Y = 0; Y < Height; ++Y) {
    const std::uint8_t *Row = Mask.Row(Y);
    Count += std::count(Row, Row + Width, std::uint8_t(mcRemove));
  }
  return Count;
}

// The working mask takes the source mask over the source size; cells beyond
// it, left by an enlargement, keep their values.
void CopySourceMask(TCarvingWorkspace &Workspace) {
  const TByteGrid &Source = Workspace.SourceMask;
  TByteGrid &Mask = Workspace.Mask;
  Mask.SetSize(std::max(Mask.Width(), Source.Width()), std::max(Mask.Height(), Source.Height()));
  for (int Y = 0; Y < Source.Height(); ++Y)
    std::copy(Source.Row(Y), Source.Row(Y) + Source.Width(), Mask.Row(Y));
}

}  // namespace

TObjectRemovalResult RemoveObjects(TCarvingWorkspace &Workspace, TCarvingAxis Axis,
                                   const TObjectRemovalOptions &Options) {
  TObjectRemovalResult Result;
  Result.Size = OutputSize(Workspace);
  if (Workspace.SourceWidth <= 0 || !Workspace.MaskActive) return Result;

  const bool Columns = Axis == TCarvingAxis::Columns;
  const int SourceW = Workspace.SourcePlanes[0].Width();
  const int SourceH = Workspace.SourcePlanes[0].Height();
  Workspace.WorkPlanes = Workspace.SourcePlanes;
  CopySourceMask(Workspace);

  const TMaskExtent Extent = MeasureRemoveMarks(Workspace.Mask, SourceW, SourceH);
  Result.MarkedLines = Columns ? Extent.Columns : Extent.Rows;
  Result.Size = OutputSize(Workspace);
  if (Result.MarkedLines > MaxRemovableMarks(Columns ? SourceW : SourceH)) {
    Result.Outcome = TObjectRemovalResult::orTooLarge;
    return Result;
  }

  TCarvingHost &Host = Workspace.Host();
  Host.ProgressShow();
  Host.ProgressSetPosition(0);
  Host.ProgressSetMaximum(Result.MarkedLines);
  Host.ProgressSetText(SearchingText);
  Host.ProgressRepaint();
  // The flag and the progress bar end with the loop, however it ends.
  struct TLoopScope {
    TCarvingWorkspace &W;
    explicit TLoopScope(TCarvingWorkspace &Workspace) : W(Workspace) { W.RemovingObjects = true; }
    ~TLoopScope() {
      W.Host().ProgressHide();
      W.RemovingObjects = false;
    }
  };
  std::optional<TLoopScope> Loop(std::in_place, Workspace);
  // More marks than the source can hold, so the first pass never ends the
  // loop by an unchanged count.
  long long Previous = (long long)(SourceW - 1) * (SourceH - 1);
  for (;;) {
    const TCarvingSize Now = OutputSize(Workspace);
    const int Side = Columns ? Now.Width : Now.Height;
    if (Side <= 1) break;
    // "Resize after removing" searches seams again below and draws a new
    // energy image, as long as this pass leaves at least two columns
    // (lines); until then this pass's image need not be drawn.
    const TViewsDrawnLater Later(Workspace, Options.ResizeBack && Side >= 3 ? ViewBit(TCarvingView::ImageEnergy) : 0);
    if (Columns)
      Workspace.RemoveColumns(1);
    else
      Workspace.RemoveLines(1);
    Host.ProgressStep();
    Host.ProgressRepaint();
    ++Result.Passes;
    const long long Marks = CountRemoveMarks(Workspace.Mask, SourceW, SourceH);
    if (Marks == 0 || Marks == Previous) break;
    Previous = Marks;
  }
  Loop.reset();

  if (Options.ResizeBack && Result.Passes > 0) {
    const TViewsDrawnLater Later(Workspace, ViewBit(TCarvingView::ImageRes));
    if (Columns)
      Workspace.AddColumns(Result.Passes);
    else
      Workspace.AddLines(Result.Passes);
  }
  Workspace.ComputeEnergy(Host.L2Norm() ? ekL2 : Columns ? ekAbsGx : ekAbsGy);
  Workspace.ShowResult();
  Workspace.ShowEdgeView(Columns ? skVertical : skHorizontal);
  Result.Outcome = TObjectRemovalResult::orRemoved;
  Result.Size = OutputSize(Workspace);
  return Result;
}

TCarvingAxis AdvisedRemovalAxis(const TCarvingWorkspace &Workspace) {
  const TByteGrid &Plane = Workspace.SourcePlanes[0];
  const TMaskIndicators Advice =
      MaskIndicators(MeasureMaskExtent(Workspace), Plane.Width(), Plane.Height());
  return Advice.RemoveByHeight == TIndicator::Green ? TCarvingAxis::Lines : TCarvingAxis::Columns;
}

}  // namespace qor
