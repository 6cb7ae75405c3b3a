// qor-carve: the seam-carving engine behind a command line. See
// qor-carve --help, or U_CarveOptions.h and U_CarveRun.h.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "U_CarveOptions.h"
#include "U_CarveRun.h"
#include "U_Heap.h"
#include "U_Interruption.h"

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
