// The fork-join dispatcher: slices, re-signals and failures.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "U_QorMP.h"

namespace qor {
namespace {

TEST(SliceRows, TenRowsInThreeSlices) {
  int Top, Bottom;
  const int Expected[3][2] = {{0, 3}, {3, 6}, {6, 10}};
  for (int i = 0; i < 3; ++i) {
    // Ten rows over three slices: 10 / 3 = 3 rows each, and the last slice takes the remainder, 6
    // to 10.
    SliceRows(0, 10, i, 3, Top, Bottom);
    EXPECT_EQ(Top, Expected[i][0]);
    EXPECT_EQ(Bottom, Expected[i][1]);
  }
  SliceRows(5, 7, 2, 3, Top, Bottom);  // fewer rows than slices: the last takes all
  EXPECT_EQ(Top, 5);
  EXPECT_EQ(Bottom, 7);
}

// Shared by every slice of one run, and changed from different threads, hence the atomics. Calls
// is indexed by slice, so slice indices must stay below 64. Count starts at -1 so that a run which
// never called shows.
struct TRecord {
  std::atomic<int> Calls[64] = {};
  std::atomic<int> Count{-1};
  std::atomic<void *> Sender{nullptr};
  int SleepMs = 0;
  bool Raise = false;
};

// Counts each call of a slice, keeps the last Count and Sender seen, and optionally sleeps. When
// Raise is set, only slice 0 throws.
void Record(void *Data, void *Sender, int Index, int Count) {
  auto &R = *static_cast<TRecord *>(Data);
  R.Calls[Index]++;
  R.Count = Count;
  R.Sender = Sender;
  if (R.SleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(R.SleepMs));
  if (R.Raise && Index == 0) throw std::runtime_error("slice failed");
}

TEST(QorMP, NotStartedDoesNothing) {
  TQorMP MP;
  TRecord R;
  // Before Start, RunSlices reports false and calls nothing; a null callback is refused too.
  EXPECT_FALSE(MP.RunSlices(2, Record, &R));
  EXPECT_EQ(R.Calls[0], 0);
  EXPECT_FALSE(MP.RunSlices(2, nullptr, &R));
}

TEST(QorMP, WorkersArePinnedToDifferentProcessors) {
  TQorMP MP;
  if (MP.CpuCount() < 2) GTEST_SKIP() << "one processor: no workers";
  ASSERT_TRUE(MP.Start());
  ASSERT_TRUE(MP.Start());  // a second start changes nothing
  const std::vector<int> Cpus = MP.WorkerCpus();
  EXPECT_EQ(int(Cpus.size()), MP.CpuCount());
  // A set as large as the list means no two workers share a processor.
  EXPECT_EQ(std::set<int>(Cpus.begin(), Cpus.end()).size(), Cpus.size());
  MP.Stop();
  EXPECT_FALSE(MP.Started());
}

TEST(QorMP, SmallCountsRunOnTheCaller) {
  TQorMP MP;
  if (!MP.Start()) GTEST_SKIP() << "one processor: no workers";
  for (int Count : {0, 1}) {
    TRecord R;
    // A count of 0 or 1 runs a single slice with Count 1, and the dispatcher itself is passed as
    // Sender.
    ASSERT_TRUE(MP.RunSlices(Count, Record, &R));
    EXPECT_EQ(R.Calls[0], 1);
    EXPECT_EQ(R.Count, 1);
    EXPECT_EQ(R.Sender, static_cast<void *>(&MP));
  }
}

TEST(QorMP, CountIsLimitedToTheProcessors) {
  TQorMP MP;
  if (!MP.Start()) GTEST_SKIP() << "one processor: no workers";
  TRecord R;
  ASSERT_TRUE(MP.RunSlices(8, Record, &R));
  // The count is capped at the processor count, and each index below it runs exactly once.
  EXPECT_EQ(R.Count, std::min(8, MP.CpuCount()));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(R.Calls[i], i < R.Count ? 1 : 0) << i;
}

TEST(QorMP, RaisingSliceStillEndsTheRun) {
  TQorMP MP;
  if (!MP.Start()) GTEST_SKIP() << "one processor: no workers";
  TRecord R;
  R.Raise = true;
  // The run still reports true, and slice 1 runs even though slice 0 threw.
  ASSERT_TRUE(MP.RunSlices(2, Record, &R));
  EXPECT_EQ(R.Calls[0], 1);
  EXPECT_EQ(R.Calls[1], 1);
  TRecord Next;  // the dispatcher still works afterwards
  ASSERT_TRUE(MP.RunSlices(2, Record, &Next));
  EXPECT_EQ(Next.Calls[1], 1);
}

TEST(QorMP, ResignalsNeverRunASliceTwice) {
  TQorMP MP;
  if (!MP.Start()) GTEST_SKIP() << "one processor: no workers";
  MP.WaitStep = 10;  // many re-signals while each slice sleeps
  TRecord R;
  // 120 ms per slice spans about a dozen 10 ms wait steps, giving many chances for a stale
  // wake-up.
  R.SleepMs = 120;
  ASSERT_TRUE(MP.RunSlices(2, Record, &R));
  // Wait beyond the run: a stale wake-up would show as a second call.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(R.Calls[0], 1);
  EXPECT_EQ(R.Calls[1], 1);
}

TEST(QorMP, GlobalDispatcherExists) {
  TQorMP &G = GlobalQorMP();
  // The global dispatcher is started exactly when there are at least two processors.
  EXPECT_EQ(G.Started(), G.CpuCount() >= 2);
}

}  // namespace
}  // namespace qor
