// TQorQueryPerformanceCounter: rounding of Elapsed and the status-bar text.
#include <QTest>
#include <cmath>

#include "QorQueryPerformanceCounter.h"

using qor::TQorQueryPerformanceCounter;

class TestStopwatch : public QObject {
  Q_OBJECT

 private slots:
  void elapsed_data();
  void elapsed();
  void generalFormat_data();
  void generalFormat();
  void measuresOnTheMonotonicClock();
};

void TestStopwatch::elapsed_data() {
  QTest::addColumn<qint64>("Frequency");
  QTest::addColumn<qint64>("StartCount");
  QTest::addColumn<qint64>("StopCount");
  QTest::addColumn<int>("Digits");
  QTest::addColumn<double>("Seconds");
  QTest::addColumn<QString>("Text");

  // Elapsed divides the tick span by Frequency and rounds to Digits decimals: 1500 / 1000 = 1.5.
  QTest::newRow("1500 ticks at 1000 per second") << qint64(1000) << qint64(0) << qint64(1500) << 5
                                                 << 1.5 << "Time : 1.5s";
  // 123463 - 7 = 123456 ticks at a million per second is 0.123456 s, which five decimals round to
  // 0.12346, in the text as well.
  QTest::newRow("0.123456 s to 5 decimals") << qint64(1000000) << qint64(7) << qint64(123463) << 5
                                            << 0.12346 << "Time : 0.12346s";
  // 4 ticks at a million per second is 0.000004 s; five decimals leave 0, which is printed without
  // a fraction.
  QTest::newRow("0.000004 s rounds to 0") << qint64(1000000) << qint64(0) << qint64(4) << 5 << 0.0
                                          << "Time : 0s";
  // This row and the next two expect 0, not a negative or undefined time, for an empty span, a
  // reversed span and a zero frequency.
  QTest::newRow("never started or stopped") << qint64(1000) << qint64(0) << qint64(0) << 5 << 0.0
                                            << "Time : 0s";
  QTest::newRow("stopped before started") << qint64(1000) << qint64(500) << qint64(100) << 5
                                          << 0.0 << "Time : 0s";
  QTest::newRow("no frequency") << qint64(0) << qint64(0) << qint64(100) << 5 << 0.0
                                << "Time : 0s";
  // 2.5 s is exact in binary, so the rounding of halves shows: away from
  // zero gives 3 (halves to even would give 2).
  QTest::newRow("half rounds away from zero") << qint64(2) << qint64(0) << qint64(5) << 0 << 3.0
                                              << "Time : 2.5s";
  // Six ticks at four per second is 1.5 s; 255 requested decimals must still give 1.5 and not an
  // overflowed scale.
  QTest::newRow("many digits do not overflow") << qint64(4) << qint64(0) << qint64(6) << 255 << 1.5
                                               << "Time : 1.5s";
  // Both counts lie near the top of the 64-bit range; their difference of 6,000,000,000 ticks at a
  // billion per second is 6 s.
  QTest::newRow("counter near its end") << qint64(1000000000) << qint64(9223372030000000000LL)
                                        << qint64(9223372036000000000LL) << 5 << 6.0
                                        << "Time : 6s";
}

void TestStopwatch::elapsed() {
  QFETCH(qint64, Frequency);
  QFETCH(qint64, StartCount);
  QFETCH(qint64, StopCount);
  QFETCH(int, Digits);
  QFETCH(double, Seconds);
  QFETCH(QString, Text);
  TQorQueryPerformanceCounter Stopwatch;
  Stopwatch.Frequency = Frequency;
  Stopwatch.StartCount = StartCount;
  Stopwatch.StopCount = StopCount;
  const long double Result = Stopwatch.Elapsed(std::uint8_t(Digits));
  // The result is a long double; the 1e-12 tolerance absorbs the narrowing to double, and a
  // failure prints the value obtained.
  QVERIFY2(std::fabs(double(Result) - Seconds) < 1e-12, qPrintable(QString::number(double(Result))));
  // The text does not follow the Digits passed to Elapsed: the half row gets 3 from Elapsed(0) but
  // still shows 2.5s.
  QCOMPARE(QString::fromStdString(Stopwatch.TimeText()), Text);
}

void TestStopwatch::generalFormat_data() {
  QTest::addColumn<double>("Value");
  QTest::addColumn<QString>("Separator");
  QTest::addColumn<QString>("Text");
  // FloatToStr writes up to 15 significant digits, with the given separator in place of the point;
  // 0.00001 stays fixed while 0.000001 becomes 1E-6, and 16 integer digits switch to exponent
  // form, 1234567890123456 rounding to 1.23456789012346E15.
  QTest::newRow("zero") << 0.0 << "." << "0";
  QTest::newRow("integer") << 100.0 << "." << "100";
  QTest::newRow("fraction") << 12.34567 << "." << "12.34567";
  QTest::newRow("user's separator") << 1.5 << "," << "1,5";
  QTest::newRow("smallest fixed") << 0.00001 << "." << "0.00001";
  QTest::newRow("below fixed") << 0.000001 << "." << "1E-6";
  QTest::newRow("15 integer digits") << 123456789012345.0 << "." << "123456789012345";
  QTest::newRow("16 integer digits") << 1234567890123456.0 << "." << "1.23456789012346E15";
  QTest::newRow("negative") << -2.5 << "." << "-2.5";
  QTest::newRow("15 significant digits") << 1.0 / 3.0 << "." << "0.333333333333333";
}

void TestStopwatch::generalFormat() {
  QFETCH(double, Value);
  QFETCH(QString, Separator);
  QFETCH(QString, Text);
  QCOMPARE(QString::fromStdString(qor::FloatToStr(Value, Separator.toStdString())), Text);
}

void TestStopwatch::measuresOnTheMonotonicClock() {
  TQorQueryPerformanceCounter Stopwatch;
  // A fresh stopwatch counts in nanoseconds, at a frequency of 1e9, and has nothing recorded, so
  // Elapsed gives 0 before Start.
  QCOMPARE(Stopwatch.Frequency, std::int64_t(1000000000));
  QCOMPARE(Stopwatch.StartCount, std::int64_t(0));
  QCOMPARE(Stopwatch.StopCount, std::int64_t(0));
  QCOMPARE(double(Stopwatch.ElapsedSeconds), 0.0);
  QCOMPARE(double(Stopwatch.Elapsed(5)), 0.0);
  Stopwatch.Start();
  Stopwatch.Stop();
  // After Start and Stop the raw counts come from the monotonic clock: the start count is positive
  // and the stop count is not earlier.
  QVERIFY(Stopwatch.StartCount > 0);
  QVERIFY(Stopwatch.StopCount >= Stopwatch.StartCount);
  QVERIFY(Stopwatch.Elapsed(9) >= 0);
  // ElapsedSeconds holds the tick span divided by 1e9.
  QCOMPARE(double(Stopwatch.ElapsedSeconds),
           double(Stopwatch.StopCount - Stopwatch.StartCount) / 1e9);
}

QTEST_APPLESS_MAIN(TestStopwatch)
#include "tst_Stopwatch.moc"
