// qor-carve: the seam-carving engine behind a command line. See
// qor-carve --help, or U_CarveOptions.h and U_CarveRun.h.

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "U_CarveOptions.h"
#include "U_CarveRun.h"
#include "U_Interruption.h"

namespace {

// A run allocates and frees a few dozen picture-sized buffers (0.3 to 12 MB
// each). Served from the heap, not from a fresh mapping each, a freed
// buffer's pages are reused instead of being unmapped and faulted in again;
// memory still peaks at what the pictures in progress hold at once.
//
// The heap's first 32 MB (a 1024 x 768 job holds about 20) also ask for
// large pages: each is one fault instead of 512, which saves about a tenth
// of such a job. Untouched parts cost nothing.
void KeepBuffersInTheHeap() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  constexpr std::uintptr_t LargePage = std::uintptr_t(2) << 20;
  const std::size_t Size = (32 << 20) - 4096;
  void *Block = std::malloc(Size);
  if (!Block) return;
  const std::uintptr_t Start = (reinterpret_cast<std::uintptr_t>(Block) + LargePage - 1) & ~(LargePage - 1);
  const std::uintptr_t End = (reinterpret_cast<std::uintptr_t>(Block) + Size) & ~(LargePage - 1);
  if (Start < End) madvise(reinterpret_cast<void *>(Start), End - Start, MADV_HUGEPAGE);
  std::free(Block);
}

}  // namespace

int main(int Argc, char **Argv) {
  using namespace qor;
  KeepBuffersInTheHeap();
  // Failures of RunCarve are reported per input; what is caught here comes
  // from reading the command line itself.
  try {
    TCarveOptions Options;
    std::string Error;
    if (!ParseCarveOptions(Argc, Argv, Options, Error)) {
      std::fprintf(stderr, "qor-carve: %s\n", Error.c_str());
      return esUsage;
    }
    if (Options.Help) {
      std::fputs(CarveHelpText().c_str(), stdout);
      return esSuccess;
    }
    if (Options.ListScalers) {
      std::fputs(ScalerListText().c_str(), stdout);
      return esSuccess;
    }
    if (Options.Version) {
      std::fputs(CarveVersionText().c_str(), stdout);
      return esSuccess;
    }
    const bool ShowProgress = !Options.Quiet && isatty(STDERR_FILENO);
    PrepareInterruption();
    struct TFinish {
      ~TFinish() { FinishInterruption(); }
    } Finish;
    return RunCarve(Options, stdout, stderr, ShowProgress);
  } catch (const std::bad_alloc &) {
    std::fputs("qor-carve: out of memory\n", stderr);
  } catch (const std::exception &E) {
    std::fprintf(stderr, "qor-carve: %s\n", E.what());
  }
  return esFailure;
}
