#pragma once
// TCarvingHost: everything the carving engine needs from its surroundings.
//
// The engine (TCarvingWorkspace) never talks to a window, a terminal or a
// clock directly: it reads the carving options, drives one progress bar,
// writes the diagnostic views and pauses between animated steps through
// this interface. The main window implements it with its menu items, its
// status-bar progress bar AdvProgress and the image views of the multi-tab
// window; the command-line program with a terminal progress bar and
// in-memory views; the tests with a fake that records every call.
//
// Every call happens on the thread that runs the engine, in the order the
// operations describe, less the drawings of views that the host does not
// take in (TViewUpdates); the engine never keeps a reference to a bitmap
// across calls.

#include "U_Bitmap32.h"

#include <string>

namespace qor {

// The views the engine writes (the image views of the multi-tab window).
enum class TCarvingView {
  ImageRes,      // "Output": the carved picture (ShowResult)
  ImageStretch,  // "Stretch": plain resize of the source, refreshed through RefreshStretch
  ImageConv,     // "Edge detection" (ShowEdgeView)
  ImageLines,    // "Source image with seams" (ShowSeamsOnSource)
  ImageOffset,   // "Offset visualization" (ShowOffsets)
  ImageEnergy,   // "Energy image": cumulative seam cost, drawn by the seam searches
};

// The view's component name ("ImageRes", ...).
const char *CarvingViewName(TCarvingView View);

// The bit of View in a set of views.
constexpr unsigned ViewBit(TCarvingView View) { return 1u << int(View); }

// Which of the engine's drawings of the views a host takes in. An operation
// may draw a view many times (the energy image once per seam search, the
// seams and offsets once per enlargement step); a drawing that no one sees
// before the next one replaces it costs time and nothing else. Whichever a
// host takes, every view holds the same bytes at the end of each operation
// and each command.
enum class TViewUpdates {
  // Every drawing, in the order the operations describe (the default).
  Every,
  // The drawings that can be seen: those the engine repaints at once (the
  // output, the energy image of each vertical seam search), and all of
  // them while an animation pauses between seams; the others only as they
  // stand at the end. A window, whose event loop waits for the command.
  Visible,
  // Only what each view holds at the end: a program that reads the views
  // when the work is done.
  Final,
};

class TCarvingHost {
 public:
  virtual ~TCarvingHost() = default;

  // --- Options, read at the moment the engine needs them -----------------
  // "Keep centered" (mnuKeepCentered): read by every seam search.
  virtual bool KeepCentered() = 0;
  // "Show energy image" (mnuSEnergy): read by every seam search.
  virtual bool ShowEnergyImage() = 0;
  // "L2-Norm" (mnuL2): read once at the start of each removal.
  virtual bool L2Norm() = 0;

  // --- The progress bar AdvProgress -------------------------------------
  virtual void ProgressShow() = 0;
  virtual void ProgressSetPosition(int Position) = 0;
  virtual void ProgressSetText(const std::string &Text) = 0;
  virtual void ProgressSetMaximum(int Maximum) = 0;
  // Advances the position by one.
  virtual void ProgressStep() = 0;
  // Repaints the bar at once (the engine blocks the event loop while it
  // works, so only explicit repaints show progress).
  virtual void ProgressRepaint() = 0;
  virtual void ProgressHide() = 0;

  // --- Views --------------------------------------------------------------
  // Whether View will be shown or written at all. The engine skips the
  // work of a view nobody will see; the carving itself never depends on
  // a view. A window shows them all.
  virtual bool ViewWanted(TCarvingView) { return true; }
  // Which drawings of the wanted views this host takes in.
  virtual TViewUpdates ViewUpdates() { return TViewUpdates::Every; }
  // The bitmap shown by View. The engine resizes it and overwrites every
  // pixel, then calls InvalidateView (and RepaintView where a repaint at
  // once is wanted). A 0 x 0 bitmap is an empty view.
  virtual TBitmap32 &ViewBitmap(TCarvingView View) = 0;
  // Marks the view for repainting at the next paint event.
  virtual void InvalidateView(TCarvingView View) = 0;
  // Repaints the view at once.
  virtual void RepaintView(TCarvingView View) = 0;
  // Rebuilds the "Stretch" view (ImageStretch) from the source view and the
  // output's size; called by every ShowResult right after the output view
  // was written, when the stretch view is wanted. A host without a
  // resampler may do nothing.
  virtual void RefreshStretch() = 0;

  // --- Main window fields --------------------------------------------------
  // Called by ResetWorkspace with the source picture's size: the read-only
  // edits txtstartingWidth / txtstartingHeight show Width and Height as
  // decimal text and the spin edits seEndingWidth / seEndingHeight take
  // them as values.
  virtual void ShowSourceSize(int Width, int Height) = 0;

  // Blocks the calling thread for Milliseconds (0 still lets the host
  // process a repaint). Called only when AnimationDelay is not -1.
  virtual void Pause(int Milliseconds) = 0;
};

// A host that shows nothing: options all unchecked unless set, progress and
// repaints ignored, views kept as plain bitmaps and taken in only as they
// stand at the end, pauses skipped. Useful for batch programs and
// benchmarks.
class TSilentCarvingHost : public TCarvingHost {
 public:
  bool OptKeepCentered = false;
  bool OptShowEnergyImage = false;
  bool OptL2Norm = false;
  // The views kept up to date: bit 1 << int(View) for each; all by default.
  unsigned OptViews = ~0u;
  TViewUpdates OptViewUpdates = TViewUpdates::Final;

  bool KeepCentered() override { return OptKeepCentered; }
  bool ShowEnergyImage() override { return OptShowEnergyImage; }
  bool L2Norm() override { return OptL2Norm; }
  void ProgressShow() override {}
  void ProgressSetPosition(int) override {}
  void ProgressSetText(const std::string &) override {}
  void ProgressSetMaximum(int) override {}
  void ProgressStep() override {}
  void ProgressRepaint() override {}
  void ProgressHide() override {}
  bool ViewWanted(TCarvingView View) override { return (OptViews & ViewBit(View)) != 0; }
  TViewUpdates ViewUpdates() override { return OptViewUpdates; }
  TBitmap32 &ViewBitmap(TCarvingView View) override { return FViews[int(View)]; }
  void InvalidateView(TCarvingView) override {}
  void RepaintView(TCarvingView) override {}
  void RefreshStretch() override {}
  void ShowSourceSize(int, int) override {}
  void Pause(int) override {}

 private:
  TBitmap32 FViews[6];
};

}  // namespace qor
