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

// The medians of Runs timings of each job, the jobs taking turns round by
// round, so that a slow spell of the machine falls on all of them alike
// rather than on whichever ran during it. Each job runs once untimed first.
// With WarmEachTurn, every timed run follows an untimed run of the same
// job, so that each starts from the caches its own work leaves (a job
// reading what the job before it just read would otherwise start warm,
// and the one after a job that wrote much would start cold).
inline std::vector<double> AlternatingMediansMs(int Runs, const std::vector<std::function<void()>> &Jobs,
                                                bool WarmEachTurn = false) {
  for (const auto &Job : Jobs) Job();
  std::vector<std::vector<double>> Times(Jobs.size());
  for (int I = 0; I < Runs; ++I) {
    for (std::size_t J = 0; J < Jobs.size(); ++J) {
      if (WarmEachTurn) Jobs[J]();
      const auto Start = std::chrono::steady_clock::now();
      Jobs[J]();
      Times[J].push_back(MsSince(Start));
    }
  }
  std::vector<double> Medians;
  for (auto &T : Times) {
    std::sort(T.begin(), T.end());
    Medians.push_back(T[T.size() / 2]);
  }
  return Medians;
}

}  // namespace qor::bench
