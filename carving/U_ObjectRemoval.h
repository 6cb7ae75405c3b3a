#pragma once
// Object removal: "Remove by width" and "Remove by height".
//
// The cells painted with the remove mark (2) weigh -10000 in the energy map,
// so the cheapest seam runs through them. Removing one seam at a time from
// the source picture until no mark is left deletes the object; the picture
// may then grow back to its former size by inserting as many seams as
// were removed. "Remove by width" removes vertical seams (the picture gets
// narrower), "Remove by height" horizontal ones.
//
// The loop ends when a pass leaves no mark, or when a pass leaves the
// number of marks as it was: marks no seam can reach (held off by "Keep
// centered", or beyond the picture already narrowed, where the working mask
// keeps its old cells) never run out. The marks are counted over the whole
// source size, cells beyond the output included. Since those cells can make
// the count change without running out, the loop also stops before the
// picture would lose its last column (row).
//
// Every removal starts again from the source picture and the source mask;
// the source mask is not touched, so a removal can be repeated. Like the
// other carving commands this is toolkit-free and drives a workspace whose
// host shows the progress and the views; the window adds the cursor, the
// warning box and the time.

#include "U_CarvingCommands.h"
#include "U_CarvingWorkspace.h"

namespace qor {

// The warning shown when the marked object is too large to remove ("\r"
// is the line break of message boxes).
inline constexpr char ObjectTooLargeText[] =
    "Sorry, the portion of the image to be removed\rcannot be grater than half the image.";

struct TObjectRemovalOptions {
  // "Resize after removing": insert as many seams as were removed, so the
  // picture gets its source size back.
  bool ResizeBack = true;
};

struct TObjectRemovalResult {
  enum TOutcome {
    orNothing,   // no picture, or MaskActive clear: nothing changed
    orTooLarge,  // more marked columns (rows) than the removal takes
    orRemoved,   // the removal ran (possibly leaving unreachable marks)
  };
  TOutcome Outcome = orNothing;
  int MarkedLines = 0;  // source columns (rows) with a remove mark
  int Passes = 0;       // seams removed
  TCarvingSize Size;    // the output size afterwards
};

// Removes the marked object with seams along Axis (Columns: "Remove by
// width"; Lines: "Remove by height").
//
// With a picture and MaskActive set: the output and the working mask
// become copies of the source and the source mask (over the source size);
// the source columns (rows) holding a remove mark are counted, and more than
// MaxRemovableMarks of the source width (height) give orTooLarge with the
// copies left and no view refreshed. Otherwise the removal loop runs with
// the progress bar ("Searching seams to remove ...", one step per pass) and
// RemovingObjects set; then, with ResizeBack and at least one pass, the
// removed number of seams is inserted again; then the energy map is rebuilt
// (kind 0 for columns, 1 for lines, 2 with "L2-Norm") and the output and
// edge views are shown.
TObjectRemovalResult RemoveObjects(TCarvingWorkspace &Workspace, TCarvingAxis Axis,
                                   const TObjectRemovalOptions &Options);

// The direction the mask extent advises: Lines when "Remove by height" is
// the green button, otherwise Columns (also when neither is green).
TCarvingAxis AdvisedRemovalAxis(const TCarvingWorkspace &Workspace);

}  // namespace qor
