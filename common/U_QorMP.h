#pragma once
// TQorMP: a small fork-join dispatcher. It keeps one worker thread per
// processor the process may run on, each pinned to its own processor and
// sleeping on its own wake event, and runs a slice procedure on N of them
// at once, returning when all N slices are done.
//
// A worker that is slow to start a slice is signalled again every wait
// step; such a second signal may reach a worker that is already computing
// its slice. Each wake-up therefore carries the run it belongs to, and a
// worker runs a slice only for the current run and only while the slice is
// not yet done, so a stale or repeated signal does nothing.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qor {

class TQorMP;

// Computes slice Index of Count for Data; Sender is the worker, or the
// dispatcher when it runs on the calling thread.
using TSliceProc = void (*)(void *Data, void *Sender, int Index, int Count);

// An auto-reset event: one Set releases one Wait.
class TAutoResetEvent {
 public:
  explicit TAutoResetEvent(bool Signalled) : FSignalled(Signalled) {}
  void Set();
  void Wait();
  // False when Milliseconds passed without a signal.
  bool WaitFor(int Milliseconds);

 private:
  std::mutex FLock;
  std::condition_variable FCondition;
  bool FSignalled;
};

class TQorMpThread {
 public:
  TQorMpThread(TQorMP &Owner, int Index);
  ~TQorMpThread();
  TQorMP &Owner;
  int Index;
  TAutoResetEvent Wake{true};
  bool Terminated = false;  // guarded by the owner's lock
  std::uint64_t PreviousAffinity = 0;
  int Cpu = -1;  // the processor it is pinned to, -1 when not pinned
  std::thread Thread;
};

class TQorMP {
 public:
  TQorMP();
  virtual ~TQorMP();
  TQorMP(const TQorMP &) = delete;
  TQorMP &operator=(const TQorMP &) = delete;

  // Creates the workers (one per processor of the process) and returns when
  // each has run once. Answers false, creating nothing, with fewer than two
  // processors; true at once when already started.
  bool Start();
  // Runs Proc on min(Count, CpuCount) slices and returns when all are done;
  // an effective count of 1 or less runs one slice on the calling thread.
  // False, doing nothing, when not started or Proc is null.
  bool RunSlices(int Count, TSliceProc Proc, void *Data);
  // Ends and frees the workers.
  void Stop();

  int CpuCount() const { return FCpuCount; }
  bool Started() const { return FStarted; }
  // The processors of the worker threads, in index order (-1 unpinned).
  std::vector<int> WorkerCpus() const;

  int WaitStep = 400;  // milliseconds between re-signals while waiting

 private:
  friend class TQorMpThread;
  void WorkerLoop(TQorMpThread &Worker);
  void SliceDone(int Index, std::uint64_t Run);
  void SignalUndone(int Count);

  std::vector<int> FProcessors;  // processors of the process's affinity mask
  int FCpuCount = 0;
  TSliceProc FProc = nullptr;
  void *FData = nullptr;
  int FActiveCount = 0;
  std::uint64_t FRun = 0;  // number of the current run
  std::vector<std::unique_ptr<TQorMpThread>> FWorkers;
  std::vector<bool> FDone;
  std::vector<std::uint64_t> FTaken;  // run whose slice i a worker has taken
  bool FStarted = false;
  mutable std::mutex FLock;
  int FDoneCount = 0;
  std::unique_ptr<TAutoResetEvent> FAllDone;
  int FNextCpu = 0;
};

// The dispatcher created at start-up for the program's lifetime.
TQorMP &GlobalQorMP();

// The processors this process may run on (at least 1).
int AvailableProcessors();

// Rows Top + Index * (Height / Count) for Height / Count rows, the last slice
// down to Bottom. Answers the slice's first row and one past its last.
void SliceRows(int Top, int Bottom, int Index, int Count, int &SliceTop, int &SliceBottom);

}  // namespace qor
