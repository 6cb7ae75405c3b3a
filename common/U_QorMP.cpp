#include "U_QorMP.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "U_DebugOutput.h"

namespace qor {

namespace {

void DoNothing(void *, void *, int, int) {}

}  // namespace

void TAutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FSignalled = true;
  }
  FCondition.notify_one();
}

void TAutoResetEvent::Wait() {
  std::unique_lock<std::mutex> Guard(FLock);
  FCondition.wait(Guard, [this] { return FSignalled; });
  FSignalled = false;
}

bool TAutoResetEvent::WaitFor(int Milliseconds) {
  std::unique_lock<std::mutex> Guard(FLock);
  if (!FCondition.wait_for(Guard, std::chrono::milliseconds(Milliseconds), [this] { return FSignalled; }))
    return false;
  FSignalled = false;
  return true;
}

TQorMpThread::TQorMpThread(TQorMP &AOwner, int AIndex) : Owner(AOwner), Index(AIndex) {
  Thread = std::thread([this] { Owner.WorkerLoop(*this); });
}

TQorMpThread::~TQorMpThread() {
  if (Thread.joinable()) Thread.join();
}

TQorMP::TQorMP() {
  // The processors this process may run on: the first 64 of its mask, so
  // that one wait covers every worker.
  cpu_set_t Set;
  CPU_ZERO(&Set);
  if (sched_getaffinity(0, sizeof Set, &Set) == 0) {
    for (int Cpu = 0; Cpu < CPU_SETSIZE && FProcessors.size() < 64; ++Cpu)
      if (CPU_ISSET(Cpu, &Set)) FProcessors.push_back(Cpu);
  }
  FCpuCount = int(FProcessors.size());
}

TQorMP::~TQorMP() { Stop(); }

std::vector<int> TQorMP::WorkerCpus() const {
  std::lock_guard<std::mutex> Guard(FLock);
  std::vector<int> Cpus;
  for (const auto &W : FWorkers) Cpus.push_back(W->Cpu);
  return Cpus;
}

bool TQorMP::Start() {
  if (FStarted) return true;
  if (FCpuCount < 2) return false;
  FAllDone = std::make_unique<TAutoResetEvent>(false);
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FProc = DoNothing;
    FData = this;
    FActiveCount = FCpuCount;
    ++FRun;
    FDone.assign(size_t(FCpuCount), false);
    FTaken.assign(size_t(FCpuCount), 0);
    FDoneCount = 0;
    FNextCpu = 0;
  }
  // Every worker runs the do-nothing slice once as soon as it starts, so
  // the wait below ends when all of them are running. A worker that cannot
  // be created ends the start: the others are stopped and nothing waits
  // for it.
  try {
    for (int i = 0; i < FCpuCount; ++i) FWorkers.push_back(std::make_unique<TQorMpThread>(*this, i));
  } catch (...) {
    FStarted = true;
    Stop();
    return false;
  }
  FAllDone->Wait();
  FStarted = true;
  return true;
}

void TQorMP::WorkerLoop(TQorMpThread &Worker) {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FCpuCount > 1) {
      // From the next processor position on, the first one of the mask.
      const int Position = FNextCpu % FCpuCount;
      const int Cpu = FProcessors[size_t(Position)];
      cpu_set_t Previous, One;
      CPU_ZERO(&Previous);
      pthread_getaffinity_np(pthread_self(), sizeof Previous, &Previous);
      for (int c = 0; c < 64; ++c)
        if (CPU_ISSET(c, &Previous)) Worker.PreviousAffinity |= std::uint64_t(1) << c;
      CPU_ZERO(&One);
      CPU_SET(Cpu, &One);
      if (pthread_setaffinity_np(pthread_self(), sizeof One, &One) == 0) Worker.Cpu = Cpu;
      FNextCpu = Position + 1;
    }
  }
  for (;;) {
    Worker.Wake.Wait();
    TSliceProc Proc;
    void *Data;
    int Count;
    std::uint64_t Run;
    {
      std::lock_guard<std::mutex> Guard(FLock);
      if (Worker.Terminated) break;
      // A wake-up for a slice that is done, already taken in this run, or
      // outside the run does nothing.
      const size_t i = size_t(Worker.Index);
      if (Worker.Index >= FActiveCount || FDone[i] || FTaken[i] == FRun) continue;
      FTaken[i] = FRun;
      Proc = FProc;
      Data = FData;
      Count = FActiveCount;
      Run = FRun;
    }
    try {
      Proc(Data, &Worker, Worker.Index, Count);
    } catch (...) {
      // The slice still counts as done, so the run ends.
    }
    SliceDone(Worker.Index, Run);
  }
  char Text[64];
  std::snprintf(Text, sizeof Text, "Thread %d/%d ended", Worker.Index, FCpuCount);
  DebugOutput(Text);
}

void TQorMP::SliceDone(int Index, std::uint64_t Run) {
  std::lock_guard<std::mutex> Guard(FLock);
  if (Run != FRun || FDone[size_t(Index)]) return;
  FDone[size_t(Index)] = true;
  if (++FDoneCount == FActiveCount) FAllDone->Set();
}

void TQorMP::SignalUndone(int Count) {
  std::lock_guard<std::mutex> Guard(FLock);
  for (int i = 0; i < Count; ++i)
    if (!FDone[size_t(i)]) FWorkers[size_t(i)]->Wake.Set();
}

bool TQorMP::RunSlices(int Count, TSliceProc Proc, void *Data) {
  if (!FStarted || !Proc) return false;
  const int N = std::min(Count, FCpuCount);
  if (N <= 1) {
    Proc(Data, this, 0, 1);
    return true;
  }
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FProc = Proc;
    FData = Data;
    FActiveCount = N;
    ++FRun;
    for (int i = 0; i < N; ++i) FDone[size_t(i)] = false;
    FDoneCount = 0;
  }
  for (int i = 0; i < N; ++i) FWorkers[size_t(i)]->Wake.Set();
  while (!FAllDone->WaitFor(WaitStep)) SignalUndone(N);
  return true;
}

void TQorMP::Stop() {
  if (!FStarted) return;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FProc = DoNothing;
    FData = this;
    for (auto &W : FWorkers) W->Terminated = true;
  }
  for (auto &W : FWorkers) W->Wake.Set();
  for (auto &W : FWorkers)
    if (W->Thread.joinable()) W->Thread.join();
  FWorkers.clear();
  FDone.clear();
  FTaken.clear();
  FAllDone.reset();
  FStarted = false;
}

int AvailableProcessors() {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  if (sched_getaffinity(0, sizeof Set, &Set) == 0 && CPU_COUNT(&Set) > 0) return CPU_COUNT(&Set);
  const long Online = sysconf(_SC_NPROCESSORS_ONLN);
  return Online > 0 ? int(Online) : 1;
}

void SliceRows(int Top, int Bottom, int Index, int Count, int &SliceTop, int &SliceBottom) {
  const int Rows = (Bottom - Top) / Count;
  SliceTop = Top + Index * Rows;
  SliceBottom = Index == Count - 1 ? Bottom : SliceTop + Rows;
}

TQorMP &GlobalQorMP() {
  // Started when first asked for; ended and freed at program end.
  static TQorMP Global;
  static const bool Started = Global.Start();
  (void)Started;
  return Global;
}

}  // namespace qor
