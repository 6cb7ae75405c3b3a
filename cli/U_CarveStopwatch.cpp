#include "U_CarveStopwatch.h"

namespace qor {

long long TCarveStopwatch::ElapsedNanoseconds() const {
  const auto Ns = std::chrono::duration_cast<std::chrono::nanoseconds>(FStop - FStart).count();
  return Ns > 0 ? Ns : 0;
}

std::string TCarveStopwatch::TimeText() const {
  return "Time : " + SecondsText(ElapsedNanoseconds()) + "s";
}

std::string SecondsText(long long Nanoseconds) {
  if (Nanoseconds < 0) Nanoseconds = 0;
  // 10^-5 s is 10^4 ns: adding half of that before the division rounds a
  // half away from zero. The general number format shows 15 significant
  // digits, which covers every duration below 10^10 s exactly; the digits
  // below are what it shows for those, trailing zeros dropped.
  const long long Steps = (Nanoseconds + 5000) / 10000;
  const long long Whole = Steps / 100000;
  std::string Fraction = std::to_string(Steps % 100000);
  Fraction.insert(0, 5 - Fraction.size(), '0');
  while (!Fraction.empty() && Fraction.back() == '0') Fraction.pop_back();
  return std::to_string(Whole) + (Fraction.empty() ? "" : "." + Fraction);
}

}  // namespace qor
