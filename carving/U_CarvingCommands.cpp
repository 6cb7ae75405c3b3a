#include "U_CarvingCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qor {

namespace {

bool HasPicture(const TCarvingWorkspace &Workspace) { return Workspace.SourceWidth > 0; }

// Nearest integer, halves to the even neighbour (0.5 gives 0, 2.5 gives 2).
long long RoundHalfEven(long double Value) {
  const long double Floor = std::floor(Value);
  const long double Fraction = Value - Floor;
  long long Result = static_cast<long long>(Floor);
  if (Fraction > 0.5L || (Fraction == 0.5L && (Result & 1) != 0)) ++Result;
  return Result;
}

// The energy map an enlargement leaves behind: the seams it inserted made
// the old one stale, and the edge view shows this one.
void RefreshEnergy(TCarvingWorkspace &Workspace, TCarvingAxis Axis) {
  const int Kind = Workspace.Host().L2Norm() ? ekL2 : (Axis == TCarvingAxis::Columns ? ekAbsGx : ekAbsGy);
  Workspace.ComputeEnergy(Kind);
}

// Changes one side of the output by Delta (> 0 removes, < 0 inserts) as
// "Apply" does, the enlargement in Steps steps.
void ChangeSide(TCarvingWorkspace &Workspace, TCarvingAxis Axis, int Size, int Delta, int Steps,
                const TApplyOptions *Options) {
  const bool Columns = Axis == TCarvingAxis::Columns;
  const int SeamKind = Columns ? skVertical : skHorizontal;
  if (Delta > 0) {
    if (Columns)
      Workspace.RemoveColumns(Delta);
    else
      Workspace.RemoveLines(Delta);
    Workspace.ShowResult();
    Workspace.ShowEdgeView(SeamKind);
  } else if (Delta < 0) {
    const int Count = -Delta;
    if (Options != nullptr && Options->BeforeEnlargement) Options->BeforeEnlargement(Axis, Size, Count);
    // Every step draws the seams, the offsets, the energy image and the
    // output again, and the output is shown once more below: a step's views
    // are final only after the last step, its output only after that.
    const std::vector<int> Sizes = EnlargementSteps(Count, Steps);
    const unsigned Redrawn = ViewBit(TCarvingView::ImageRes) | ViewBit(TCarvingView::ImageLines) |
                             ViewBit(TCarvingView::ImageOffset) | ViewBit(TCarvingView::ImageEnergy);
    for (std::size_t I = 0; I < Sizes.size(); ++I) {
      const TViewsDrawnLater Later(Workspace, I + 1 < Sizes.size() ? Redrawn : ViewBit(TCarvingView::ImageRes));
      if (Columns)
        Workspace.AddColumns(Sizes[I]);
      else
        Workspace.AddLines(Sizes[I]);
    }
    RefreshEnergy(Workspace, Axis);
    Workspace.ShowEdgeView(SeamKind);
    Workspace.ShowResult();
  }
}

}  // namespace

TCarvingSize OutputSize(const TCarvingWorkspace &Workspace) {
  return {Workspace.WorkPlanes[0].Width(), Workspace.WorkPlanes[0].Height()};
}

void ForEachEnlargementStep(int Count, int Steps, const std::function<void(int Seams)> &Step) {
  if (Count < 1) return;
  const int Size = std::max(1, Count / std::max(1, Steps));
  int Left = Count;
  while (Size <= Left) {
    Step(Size);
    Left -= Size;
  }
  if (Left > 0) Step(Left);
}

std::vector<int> EnlargementSteps(int Count, int Steps) {
  std::vector<int> Result;
  ForEachEnlargementStep(Count, Steps, [&](int Seams) { Result.push_back(Seams); });
  return Result;
}

TCarvingSize ApplyTargetSize(TCarvingWorkspace &Workspace, const TApplyOptions &Options) {
  if (!HasPicture(Workspace)) return OutputSize(Workspace);

  bool OutputReplaced = false;
  if (!Options.MultiStep) {
    OutputReplaced = !(Workspace.WorkPlanes == Workspace.SourcePlanes);
    Workspace.WorkPlanes = Workspace.SourcePlanes;
    if (Workspace.MaskActive) Workspace.Mask = Workspace.SourceMask;
  }

  // Both differences are fixed before anything is carved.
  const TCarvingSize Start = OutputSize(Workspace);
  const int DeltaWidth = Start.Width - Options.TargetWidth;
  const int DeltaHeight = Start.Height - Options.TargetHeight;

  ChangeSide(Workspace, TCarvingAxis::Columns, Start.Width, DeltaWidth, Options.Steps, &Options);
  ChangeSide(Workspace, TCarvingAxis::Lines, Start.Height, DeltaHeight, Options.Steps, &Options);

  if (OutputReplaced && DeltaWidth == 0 && DeltaHeight == 0) Workspace.ShowResult();
  return OutputSize(Workspace);
}

TCarvingSize RemoveOneColumn(TCarvingWorkspace &Workspace) {
  if (!HasPicture(Workspace)) return OutputSize(Workspace);
  Workspace.RemoveColumns(1);
  Workspace.ShowResult();
  Workspace.ShowEdgeView(skVertical);
  return OutputSize(Workspace);
}

TCarvingSize RemoveOneLine(TCarvingWorkspace &Workspace) {
  if (!HasPicture(Workspace)) return OutputSize(Workspace);
  Workspace.RemoveLines(1);
  Workspace.ShowResult();
  Workspace.ShowEdgeView(skHorizontal);
  return OutputSize(Workspace);
}

std::optional<TAspectRatio> AspectRatioPreset(std::string_view Item) {
  if (Item == "4/3") return TAspectRatio{4, 3};
  if (Item == "16/10") return TAspectRatio{16, 10};
  if (Item == "15/9") return TAspectRatio{15, 9};
  if (Item == "16/9") return TAspectRatio{16, 9};
  return std::nullopt;
}

TCarvingSize AspectRatioTarget(int Width, int Height, TAspectRatio Ratio) {
  if (Ratio.A < 1 || Ratio.B < 1) return {Width, Height};
  // A portrait picture wants the ratio the other way round.
  if (Width < Height) std::swap(Ratio.A, Ratio.B);
  // The quotients in extended precision; for the presets they round exactly
  // as the rational values Width * B / A and Height * A / B would.
  const long double A = Ratio.A, B = Ratio.B;
  const long long H1 = RoundHalfEven(Width / (A / B));
  const long long W1 = RoundHalfEven(Height / (B / A));
  const long long DeltaWidth = Width - W1, DeltaHeight = Height - H1;
  // Changing the side with the smaller difference; a landscape picture
  // always has its width changed, a portrait one its height.
  if (std::llabs(DeltaWidth) < std::llabs(DeltaHeight)) return {Width, int(H1)};
  return {int(W1), Height};
}

TCarvingSize ApplyAspectRatio(TCarvingWorkspace &Workspace, TAspectRatio Ratio) {
  if (!HasPicture(Workspace)) return OutputSize(Workspace);
  const TCarvingSize Start = OutputSize(Workspace);
  const TCarvingSize Target = AspectRatioTarget(Start.Width, Start.Height, Ratio);
  if (Target.Height != Start.Height)
    ChangeSide(Workspace, TCarvingAxis::Lines, Start.Height, Start.Height - Target.Height, 1, nullptr);
  else
    ChangeSide(Workspace, TCarvingAxis::Columns, Start.Width, Start.Width - Target.Width, 1, nullptr);
  return OutputSize(Workspace);
}

int TargetLimit(bool MultiStep, int OutputSize, int SourceSize) {
  const long long Limit = MultiStep ? 2LL * (OutputSize - 1LL) : 2LL * SourceSize - 1;
  return int(std::clamp<long long>(Limit, 1, 2147483647LL));
}

}  // namespace qor
