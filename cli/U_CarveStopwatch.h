#pragma once
// The stopwatch of one carving run and its "Time : ...s" text, the text the
// window shows in its status bar after "Apply": the seconds rounded to 5
// decimals, halves away from zero, in general number format.
//
// The window's stopwatch (TQorQueryPerformanceCounter) lives with the
// windows, which the command-line program does not link; this is the part
// of it the program needs.

#include <chrono>
#include <string>

namespace qor {

class TCarveStopwatch {
 public:
  void Start() { FStart = std::chrono::steady_clock::now(); FStop = FStart; }
  void Stop() { FStop = std::chrono::steady_clock::now(); }
  // Nanoseconds between Start and Stop.
  long long ElapsedNanoseconds() const;
  // "Time : " + seconds + "s", such as "Time : 0.25s" or "Time : 3s".
  std::string TimeText() const;

 private:
  std::chrono::steady_clock::time_point FStart{}, FStop{};
};

// Nanoseconds as the seconds of the status bar: rounded to 5 decimals,
// halves away from zero, without trailing zeros (0.1234550 s gives
// "0.12346", 2 s gives "2").
std::string SecondsText(long long Nanoseconds);

}  // namespace qor
