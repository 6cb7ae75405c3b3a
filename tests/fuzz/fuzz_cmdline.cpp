// The window's command line (TCmdLine): the input split at zero bytes into
// process arguments. An argument gives at most two items, and an item never
// holds the control characters and blanks that trimming removes at its end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzArguments.h"
#include "U_CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::vector<std::string> Arguments = qor::fuzz::SplitAtZeros(Data, Size);
  const qor::TCmdLine Line(Arguments);
  if (Line.Count() > 2 * Arguments.size()) __builtin_trap();
  for (const std::string &Item : Line.Items())
    if (!Item.empty() && static_cast<unsigned char>(Item.back()) <= 32) __builtin_trap();

  // The same arguments as the process hands them over.
  std::vector<const char *> Argv = {"qor-seamcarving"};
  for (const std::string &A : Arguments) Argv.push_back(A.c_str());
  const qor::TCmdLine FromArgv(int(Argv.size()), Argv.data());
  if (FromArgv.Items() != Line.Items()) __builtin_trap();
  return 0;
}
