// TQorQueryPerformanceCounter: rounding of Elapsed and the status-bar text.
#include "QorQueryPerformanceCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

using qor::TQorQueryPerformanceCounter;

struct TElapsedCase {
  const char *Name;
  std::int64_t Frequency, StartCount, StopCount;
  int Digits;
  double Seconds;
  const char *Text;
};

const TElapsedCase ElapsedCases[] = {
    {"1500 ticks at 1000 per second", 1000, 0, 1500, 5, 1.5, "Time : 1.5s"},
    {"0.123456 s to 5 decimals", 1000000, 7, 123463, 5, 0.12346, "Time : 0.12346s"},
    {"0.000004 s rounds to 0", 1000000, 0, 4, 5, 0.0, "Time : 0s"},
    {"never started or stopped", 1000, 0, 0, 5, 0.0, "Time : 0s"},
    {"stopped before started", 1000, 500, 100, 5, 0.0, "Time : 0s"},
    {"no frequency", 0, 0, 100, 5, 0.0, "Time : 0s"},
    // 2.5 s is exact in binary, so the rounding of halves shows: away from
    // zero gives 3 (halves to even would give 2).
    {"half rounds away from zero", 2, 0, 5, 0, 3.0, "Time : 2.5s"},
    {"many digits do not overflow", 4, 0, 6, 255, 1.5, "Time : 1.5s"},
    {"counter near its end", 1000000000, 9223372030000000000LL, 9223372036000000000LL, 5, 6.0,
     "Time : 6s"},
};

// GoogleTest looks up this overload to name each parameter in test names and failure output, so
// the case name is printed instead of the struct's raw bytes.
void PrintTo(const TElapsedCase &Case, std::ostream *Out) { *Out << Case.Name; }

class StopwatchElapsed : public ::testing::TestWithParam<TElapsedCase> {};

TEST_P(StopwatchElapsed, RoundsAndShowsTheSeconds) {
  const TElapsedCase &Case = GetParam();
  TQorQueryPerformanceCounter Stopwatch;
  // Setting the counts directly skips Start and Stop, so the exact tick numbers of each case are
  // what Elapsed and TimeText see.
  Stopwatch.Frequency = Case.Frequency;
  Stopwatch.StartCount = Case.StartCount;
  Stopwatch.StopCount = Case.StopCount;
  const long double Result = Stopwatch.Elapsed(std::uint8_t(Case.Digits));
  // The 1e-12 tolerance absorbs the narrowing of the long double result to double.
  EXPECT_NEAR(double(Result), Case.Seconds, 1e-12) << Case.Name;
  EXPECT_EQ(Stopwatch.TimeText(), Case.Text) << Case.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, StopwatchElapsed, ::testing::ValuesIn(ElapsedCases));

struct TFormatCase {
  const char *Name;
  double Value;
  const char *Separator;
  const char *Text;
};

// The cases mark where FloatToStr's general format switches. Fixed notation reaches down to
// 0.00001 and up to 15 integer digits; beyond either end it uses an exponent. The output keeps 15
// significant digits, and the separator argument replaces the decimal point.
const TFormatCase FormatCases[] = {
    {"zero", 0.0, ".", "0"},
    {"integer", 100.0, ".", "100"},
    {"fraction", 12.34567, ".", "12.34567"},
    {"user's separator", 1.5, ",", "1,5"},
    {"smallest fixed", 0.00001, ".", "0.00001"},
    {"below fixed", 0.000001, ".", "1E-6"},
    {"15 integer digits", 123456789012345.0, ".", "123456789012345"},
    {"16 integer digits", 1234567890123456.0, ".", "1.23456789012346E15"},
    {"negative", -2.5, ".", "-2.5"},
    {"15 significant digits", 1.0 / 3.0, ".", "0.333333333333333"},
};

void PrintTo(const TFormatCase &Case, std::ostream *Out) { *Out << Case.Name; }

class StopwatchGeneralFormat : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(StopwatchGeneralFormat, FloatToStr) {
  const TFormatCase &Case = GetParam();
  EXPECT_EQ(qor::FloatToStr(Case.Value, Case.Separator), Case.Text) << Case.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, StopwatchGeneralFormat, ::testing::ValuesIn(FormatCases));

// A fresh stopwatch counts nanoseconds (frequency 1e9) and starts with both counts at 0. After
// Start and Stop, ElapsedSeconds must equal the tick difference divided by 1e9.
TEST(Stopwatch, MeasuresOnTheMonotonicClock) {
  TQorQueryPerformanceCounter Stopwatch;
  EXPECT_EQ(Stopwatch.Frequency, std::int64_t(1000000000));
  EXPECT_EQ(Stopwatch.StartCount, 0);
  EXPECT_EQ(Stopwatch.StopCount, 0);
  EXPECT_EQ(double(Stopwatch.ElapsedSeconds), 0.0);
  EXPECT_EQ(double(Stopwatch.Elapsed(5)), 0.0);
  Stopwatch.Start();
  Stopwatch.Stop();
  EXPECT_GT(Stopwatch.StartCount, 0);
  EXPECT_GE(Stopwatch.StopCount, Stopwatch.StartCount);
  EXPECT_GE(Stopwatch.Elapsed(9), 0);
  EXPECT_EQ(double(Stopwatch.ElapsedSeconds),
            double(Stopwatch.StopCount - Stopwatch.StartCount) / 1e9);
}

}  // namespace
