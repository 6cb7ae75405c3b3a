/*
 * Measures elapsed time on the monotonic clock and formats it for display. The constructor checks
 * that the clock answers and fixes Frequency at 10^9 ticks a second. Start and Stop each stamp the
 * counter, and both must run, in that order, before Elapsed gives a nonzero value. Elapsed turns
 * the tick difference into rounded seconds. TimeText passes Elapsed(5) through FloatToStr, which
 * builds the general number format with the caller's decimal separator.
 */
#include "QorQueryPerformanceCounter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <time.h>

namespace qor {

namespace {

// The clock counts nanoseconds, so the frequency is 10^9 ticks per second.
constexpr std::int64_t NanosecondsPerSecond = 1000000000;

// 10^N by repeated squaring, in extended precision.
long double PowerOfTen(unsigned N) {
  // Result multiplies in Base for each set bit of N. For N = 5 (binary 101), bit 0 gives 10, Base
  // climbs to 10^4, and bit 2 gives 10 * 10^4 = 10^5.
  long double Result = 1, Base = 10;
  while (N != 0) {
    if (N & 1) Result *= Base;
    Base *= Base;
    N >>= 1;
  }
  return Result;
}

}  // namespace

std::int64_t PerformanceCounterNow() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  // Whole seconds scaled to nanoseconds plus the nanosecond part, so the ticks match Frequency.
  return std::int64_t(Now.tv_sec) * NanosecondsPerSecond + Now.tv_nsec;
}

ENoPerformanceCounter::ENoPerformanceCounter()
    : std::runtime_error("Pas de compteur hautes performances.") {}

TQorQueryPerformanceCounter::TQorQueryPerformanceCounter() {
  timespec Resolution{};
  // Only the call's success is used; a failing clock_getres counts as no monotonic clock.
  if (clock_getres(CLOCK_MONOTONIC, &Resolution) != 0) throw ENoPerformanceCounter();
  Frequency = NanosecondsPerSecond;
}

void TQorQueryPerformanceCounter::Start() { StartCount = PerformanceCounterNow(); }

void TQorQueryPerformanceCounter::Stop() { StopCount = PerformanceCounterNow(); }

long double TQorQueryPerformanceCounter::Elapsed(std::uint8_t Digits) {
  // For example, Ticks 1234567890 gives 1.23456789 s. With Digits 5, P = 1e-5 and Steps =
  // trunc(123456.789 + 0.5) = 123457, so the result is 1.23457.
  const std::int64_t Ticks = StopCount - StartCount;
  if (Ticks > 0 && Frequency > 0)
    ElapsedSeconds = static_cast<long double>(Ticks) / static_cast<long double>(Frequency);
  else
    ElapsedSeconds = 0;
  // Rounds to a multiple of p = 10^-Digits, halves away from zero. The
  // truncation stays in floating point: a count of steps beyond 64 bits
  // (many digits) cannot overflow an integer.
  const long double P = 1 / PowerOfTen(Digits);
  const long double Steps = ElapsedSeconds >= 0 ? std::trunc(ElapsedSeconds / P + 0.5L)
                                                : std::trunc(ElapsedSeconds / P - 0.5L);
  return Steps * P;
}

std::string TQorQueryPerformanceCounter::TimeText(std::string_view DecimalSeparator) {
  return "Time : " + FloatToStr(Elapsed(5), DecimalSeparator) + "s";
}

std::string FloatToStr(long double Value, std::string_view DecimalSeparator) {
  // Zero, NaN and infinities are answered first because the digit extraction below needs a finite
  // nonzero mantissa.
  if (Value == 0 || std::isnan(Value) || std::isinf(Value)) {
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
    return "0";
  }
  // 15 significant digits, d.dddddddddddddde±x; the exponent decides the
  // notation after this rounding, so 9.999999999999999e-6 counts as 1E-5.
  char Buffer[64];
  std::snprintf(Buffer, sizeof Buffer, "%.14Le", Value);
  std::string Text(Buffer);
  const std::size_t E = Text.find('e');
  const int Exponent = std::atoi(Text.c_str() + E + 1);
  const bool Negative = Text[0] == '-';
  std::string Digits;
  // Keeps the mantissa digits without sign or point, then drops trailing zeros while leaving at
  // least one digit.
  for (std::size_t I = Negative ? 1 : 0; I < E; ++I)
    if (Text[I] != '.') Digits += Text[I];
  while (Digits.size() > 1 && Digits.back() == '0') Digits.pop_back();

  std::string Result = Negative ? "-" : "";
  // For 0.00012: Exponent -4 and Digits "12" give "0" + separator + "000" + "12". For 1234.5:
  // Exponent 3, so 4 integer digits give "1234", the separator and "5".
  if (Exponent >= -5 && Exponent < 15) {
    if (Exponent < 0) {
      Result += "0";
      Result += DecimalSeparator;
      Result += std::string(std::size_t(-Exponent - 1), '0') + Digits;
    } else {
      const std::size_t IntegerDigits = std::size_t(Exponent) + 1;
      if (Digits.size() <= IntegerDigits) {
        // Pads with zeros, so 1.5e3 (Digits "15", 4 integer digits) gives "1500".
        Result += Digits + std::string(IntegerDigits - Digits.size(), '0');
      } else {
        Result += Digits.substr(0, IntegerDigits);
        Result += DecimalSeparator;
        Result += Digits.substr(IntegerDigits);
      }
    }
  } else {
    // Scientific form: 1.5e20 gives "1.5E20" and 1e-6 gives "1E-6".
    Result += Digits.substr(0, 1);
    if (Digits.size() > 1) {
      Result += DecimalSeparator;
      Result += Digits.substr(1);
    }
    Result += 'E';
    Result += std::to_string(Exponent);
  }
  return Result;
}

}  // namespace qor
