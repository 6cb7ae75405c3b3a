#pragma once
// The carving commands: "Apply" (resize to a target width and height),
// "Remove 1 column", "Remove 1 line", the aspect-ratio presets and the upper
// limits of the targets.
//
// This is the command logic only, free of any toolkit: it drives one
// TCarvingWorkspace (which reads its options and shows its views through its
// host) and answers the size reached. What belongs to a window (stopwatch,
// hourglass cursor, unsaved-changes flag, resizing the multi-tab window,
// the target spin edits, the mask extent indicators) stays with the caller;
// the main window and the command-line program both call these functions.
//
// Every command does nothing while the workspace holds no picture
// (SourceWidth <= 0) and then answers the current output size.

#include "U_CarvingWorkspace.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace qor {

// A width and a height in pixels.
struct TCarvingSize {
  int Width = 0;
  int Height = 0;
  friend bool operator==(const TCarvingSize &, const TCarvingSize &) = default;
};

// The size of the output picture (WorkPlanes).
TCarvingSize OutputSize(const TCarvingWorkspace &Workspace);

// --- "Apply" -----------------------------------------------------------------

// Which side an enlargement widens (columns) or heightens (lines).
enum class TCarvingAxis { Columns, Lines };

struct TApplyOptions {
  // "Target" width and height (seEndingWidth, seEndingHeight).
  int TargetWidth = 1;
  int TargetHeight = 1;
  // "Steps :" (seSteps): the number of steps an enlargement is divided in.
  int Steps = 1;
  // "Multi-step process": carve the current output instead of starting again
  // from the source picture (and the source mask).
  bool MultiStep = false;
  // Called once before an enlargement starts, with the side it grows, the
  // size of that side before it and the number of seams it will add; the
  // main window widens or heightens its multi-tab window there. May be empty.
  std::function<void(TCarvingAxis Axis, int Size, int Count)> BeforeEnlargement;
};

// "Apply": resizes the output picture to the target size, the width first,
// then the height. Both differences are taken before any carving. A
// reduction removes seams one at a time (RemoveColumns / RemoveLines, then
// ShowResult and the edge view); an enlargement inserts them in the steps
// that EnlargementSteps gives (AddColumns / AddLines per step), then
// rebuilds the energy map (kind 0 for columns, 1 for lines, 2 when the
// host's "L2-Norm" is checked), the edge view and the output view.
// Without MultiStep the output starts again as a copy of the source (and the
// working mask as a copy of the source mask when a mask is active); when
// that copy changes the output and no side needs carving, the output view is
// shown again so that it matches the workspace. A side whose target equals
// its size is left alone and no view of it is refreshed.
// Answers the output size reached (the values the targets then take).
TCarvingSize ApplyTargetSize(TCarvingWorkspace &Workspace, const TApplyOptions &Options);

// The seams each call of AddColumns / AddLines inserts when Count seams are
// added in Steps steps: steps of s = Count / Steps while s is at most the
// seams still to add, and the remainder, if any, as one last step. 10 seams
// in 3 steps give 3, 3, 3, 1; in 5 steps 2, 2, 2, 2, 2.
// When there are more steps than seams, Count / Steps is 0; the step size is
// then one seam, so every seam is still added (3 seams in 5 steps give 1, 1,
// 1). Steps below 1 count as 1; a Count below 1 gives no step.
void ForEachEnlargementStep(int Count, int Steps, const std::function<void(int Seams)> &Step);
std::vector<int> EnlargementSteps(int Count, int Steps);

// --- Single seams ------------------------------------------------------------

// "Remove 1 column" ("Remove 1 line"): removes one vertical (horizontal)
// seam from the current output picture with the current working mask,
// whatever "Multi-step process" says, then shows the output and the edge
// view with that seam. A picture one pixel wide (high) keeps its size.
TCarvingSize RemoveOneColumn(TCarvingWorkspace &Workspace);
TCarvingSize RemoveOneLine(TCarvingWorkspace &Workspace);

// --- Aspect-ratio presets ----------------------------------------------------

// A wanted width-to-height ratio A / B of a landscape picture.
struct TAspectRatio {
  int A = 0;
  int B = 0;
  friend bool operator==(const TAspectRatio &, const TAspectRatio &) = default;
};

// The preset of an item of the aspect-ratio list: "4/3", "16/10", "15/9"
// and "16/9"; nothing for any other text.
std::optional<TAspectRatio> AspectRatioPreset(std::string_view Item);

// The size a preset gives a Width x Height output. A portrait picture
// (Width < Height) exchanges A and B. H1 = Width / (A / B) and
// W1 = Height / (B / A), rounded to the nearest integer, halves to even;
// the height becomes H1 when |Width - W1| < |Height - H1|, otherwise the
// width becomes W1. 800 x 500 with 16/9 gives 889 x 500; 600 x 800 with
// 4/3 stays 600 x 800.
TCarvingSize AspectRatioTarget(int Width, int Height, TAspectRatio Ratio);

// The preset command: always continues from the current output picture and
// changes one side as AspectRatioTarget says, in one step (RemoveLines, then
// ShowResult and the edge view; or AddLines, then the energy map of kind 1
// (2 with "L2-Norm"), the edge view and ShowResult; the same for columns).
// Ratio with A or B below 1 changes nothing. Answers the size reached.
TCarvingSize ApplyAspectRatio(TCarvingWorkspace &Workspace, TAspectRatio Ratio);

// --- Target limits -------------------------------------------------------------

// The warnings shown when a target exceeds its limit.
inline constexpr char MaximumWidthText[] = "Maximum width.";
inline constexpr char MaximumHeightText[] = "Maximum height.";

// The largest target for one side. With "Multi-step process" the output is
// carved further: 2 x (OutputSize - 1). Otherwise "Apply" starts from the
// source: 2 x SourceSize - 1. An insertion adds at most one seam less than
// the picture has columns (lines), which these bounds respect. The limit is
// never below 1, the smallest target, so a picture one pixel wide keeps a
// valid target of 1 in multi-step mode.
int TargetLimit(bool MultiStep, int OutputSize, int SourceSize);

}  // namespace qor
