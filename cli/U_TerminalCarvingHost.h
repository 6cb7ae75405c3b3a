#pragma once
// TTerminalCarvingHost: the carving engine's host in the command-line
// program. Options come from the command line, views are kept in memory
// (TSilentCarvingHost) and the progress bar AdvProgress becomes one line on
// standard error that follows the engine's progress text and position:
//
//   photo.jpg: Removing 120 row(s) [##########..........]  50%
//
// The line is drawn only when the host is told to (standard error is a
// terminal and --quiet was not given); it is redrawn only when its text or
// its whole percentage changes, and cleared when the engine hides the bar.

#include <cstdio>
#include <string>

#include "U_CarvingHost.h"

namespace qor {

class TTerminalCarvingHost : public TSilentCarvingHost {
 public:
  // Draws on Stream (nullptr draws nothing); Label starts the line.
  TTerminalCarvingHost(std::FILE *Stream, std::string Label)
      : FStream(Stream), FLabel(std::move(Label)) {}
  ~TTerminalCarvingHost() override;

  void ProgressShow() override;
  void ProgressSetPosition(int Position) override;
  void ProgressSetText(const std::string &Text) override;
  void ProgressSetMaximum(int Maximum) override;
  void ProgressStep() override;
  void ProgressRepaint() override;
  void ProgressHide() override;

  // The "Stretch" view: the source as the first output showed it (the
  // picture set-up shows the source before anything is carved), resized
  // to the output's size, as the window's stretch view is.
  void RefreshStretch() override;

  // The line as it would be drawn now, for a terminal Columns wide.
  std::string ProgressLine(int Columns) const;

 private:
  void Clear();

  TBitmap32 FStretchSource;
  std::FILE *FStream;
  std::string FLabel;
  bool FVisible = false;
  std::string FText;
  int FPosition = 0;
  int FMaximum = 100;
  // What the drawn line shows, so that unchanged lines are not redrawn.
  bool FDrawn = false;
  std::string FDrawnText;
  int FDrawnPercent = -1;
};

}  // namespace qor
