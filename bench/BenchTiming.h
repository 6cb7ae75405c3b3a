#pragma once
// Timing helpers of the benchmarks: wall-clock milliseconds on the steady
// clock, and the median of repeated runs (robust against the odd run that
// another process slows down).

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace qor::bench {

inline double MsSince(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

// The median of Runs timings of Job, in milliseconds. With WarmUp, Job runs
// once untimed first (page faults of the destination, thread start).
inline double MedianMs(int Runs, const std::function<void()> &Job, bool WarmUp = false) {
  if (WarmUp) Job();
  std::vector<double> Times;
  for (int I = 0; I < Runs; ++I) {
    const auto Start = std::chrono::steady_clock::now();
    Job();
    Times.push_back(MsSince(Start));
  }
  std::sort(Times.begin(), Times.end());
  return Times[Times.size() / 2];
}

}  // namespace qor::bench
