#pragma once
// TQorQueryPerformanceCounter: the stopwatch of one command, on the
// monotonic high-resolution clock. Each command of the window starts one
// first, stops it last and shows TimeText() in the status bar; qor-carve
// times its carving the same way and prints the same text.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qor {

// Raised by the constructor when the platform has no monotonic clock.
class ENoPerformanceCounter : public std::runtime_error {
 public:
  ENoPerformanceCounter();
};

// The monotonic counter now, in ticks (Frequency of them a second).
std::int64_t PerformanceCounterNow();

class TQorQueryPerformanceCounter {
 public:
  // Reads Frequency; throws ENoPerformanceCounter without a monotonic clock.
  TQorQueryPerformanceCounter();

  // StartCount = the counter now.
  void Start();
  // StopCount = the counter now.
  void Stop();
  // Seconds between Start and Stop rounded to Digits decimals, halves away
  // from zero. 0 when Stop was not called after Start (or the counter went
  // backwards). Also stores the unrounded value in ElapsedSeconds.
  long double Elapsed(std::uint8_t Digits);

  // "Time : " + Elapsed(5) in general number format + "s": the one text
  // every command shows in the status bar. DecimalSeparator is the user's.
  std::string TimeText(std::string_view DecimalSeparator = ".");

  // Counter ticks per second, and the counter values Start and Stop took.
  std::int64_t Frequency = 0;
  std::int64_t StartCount = 0;
  std::int64_t StopCount = 0;
  // The last value Elapsed computed, before rounding.
  long double ElapsedSeconds = 0;
};

// Value in the general number format: the shortest of up to 15 significant
// digits, fixed notation from 0.00001 up to 15 integer digits and
// scientific notation (1E-6, 1.5E20) beyond, with DecimalSeparator in place
// of the point.
std::string FloatToStr(long double Value, std::string_view DecimalSeparator = ".");

}  // namespace qor
