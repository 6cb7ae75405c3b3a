/*
 * Draws the engine's progress as one line on a stream that overwrites itself in place. The
 * Progress setters only store state. ProgressRepaint compares the current whole percentage and
 * text with what it last drew and writes only when either one differs. Clear erases the line and
 * forgets the drawn state, so the next repaint draws again; both the destructor and ProgressHide
 * clear.
 */
#include "U_TerminalCarvingHost.h"

#include "U_WorkingSize.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace qor {

namespace {

int TerminalColumns(std::FILE *Stream) {
  winsize Size{};
  // Falls back to 80 columns when the stream is not a terminal or reports a width of 0.
  if (ioctl(fileno(Stream), TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0) return Size.ws_col;
  return 80;
}

}  // namespace

TTerminalCarvingHost::~TTerminalCarvingHost() { Clear(); }

void TTerminalCarvingHost::ProgressShow() { FVisible = true; }

void TTerminalCarvingHost::ProgressSetPosition(int Position) { FPosition = Position; }

void TTerminalCarvingHost::ProgressSetText(const std::string &Text) { FText = Text; }

void TTerminalCarvingHost::ProgressSetMaximum(int Maximum) { FMaximum = Maximum; }

void TTerminalCarvingHost::ProgressStep() { ++FPosition; }

std::string TTerminalCarvingHost::ProgressLine(int Columns) const {
  // A Maximum of at least 1 prevents division by zero, and clamping keeps the bar and the
  // percentage within 0 to 100.
  const long long Maximum = std::max(FMaximum, 1);
  const long long Position = std::clamp<long long>(FPosition, 0, Maximum);
  const int Percent = int(Position * 100 / Maximum);
  // The bar takes what the text leaves of the line, 10 to 40 cells; the
  // last column stays free so the terminal never wraps the line. On a
  // narrow terminal the label goes first, then the end of the text.
  const int Tail = 8;  // " [" ... "] 100%"
  // The line is Head + Cells + 8 characters long, so Columns - 1 is met whenever the clamp leaves
  // Cells untouched. On 80 columns Room is 61, and a 20-character head gives 51 cells, clamped to
  // 40.
  const int Room = std::max(0, Columns - 1 - Tail - 10);
  std::string Head = FLabel.empty() ? FText : FLabel + ": " + FText;
  if (int(Head.size()) > Room) Head = FText;
  if (int(Head.size()) > Room) Head = Head.substr(0, std::size_t(Room));
  const int Cells = std::clamp(Columns - 1 - Tail - int(Head.size()), 10, 40);
  // Position 50 of 100 with 40 cells fills 20 of them.
  const int Filled = int(Position * Cells / Maximum);
  std::string Line = Head + " [" + std::string(std::size_t(Filled), '#') +
                     std::string(std::size_t(Cells - Filled), '.') + "] ";
  const std::string PercentText = std::to_string(Percent) + "%";
  // Right-aligns the percentage in four cells, so "5%" is written as "  5%".
  Line += std::string(4 - std::min<std::size_t>(4, PercentText.size()), ' ') + PercentText;
  return Line;
}

void TTerminalCarvingHost::ProgressRepaint() {
  if (!FStream || !FVisible) return;
  const long long Maximum = std::max(FMaximum, 1);
  const int Percent = int(std::clamp<long long>(FPosition, 0, Maximum) * 100 / Maximum);
  // Skips the write when the drawn line would show the same text and the same whole percentage.
  if (FDrawn && Percent == FDrawnPercent && FText == FDrawnText) return;
  // Carriage return and "erase to end of line" redraw the line in place.
  std::fprintf(FStream, "\r%s\033[K", ProgressLine(TerminalColumns(FStream)).c_str());
  std::fflush(FStream);
  FDrawn = true;
  FDrawnPercent = Percent;
  FDrawnText = FText;
}

void TTerminalCarvingHost::ProgressHide() {
  FVisible = false;
  Clear();
}

void TTerminalCarvingHost::Clear() {
  if (!FStream || !FDrawn) return;
  std::fputs("\r\033[K", FStream);
  std::fflush(FStream);
  FDrawn = false;
  FDrawnPercent = -1;
  FDrawnText.clear();
}

void TTerminalCarvingHost::RefreshStretch() {
  const TBitmap32 &Output = ViewBitmap(TCarvingView::ImageRes);
  // Captures the first output once; later calls keep stretching that same source to each new
  // output size.
  if (FStretchSource.Empty()) FStretchSource = Output;
  FillStretchView(FStretchSource, Output.Width(), Output.Height(), ViewBitmap(TCarvingView::ImageStretch));
}

}  // namespace qor
