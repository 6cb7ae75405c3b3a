// qor-carve's option parser: the input split at zero bytes into arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzArguments.h"
#include "U_CarveOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  // The program name comes first, so the split input lands at argv[1] onward, as a real process's
  // arguments would.
  std::vector<std::string> Words = {"qor-carve"};
  for (std::string &W : qor::fuzz::SplitAtZeros(Data, Size)) Words.push_back(std::move(W));
  std::vector<char *> Argv;
  // These pointers point into Words, so Words must not change or grow while Argv is in use.
  for (std::string &W : Words) Argv.push_back(W.data());
  // The closing null pointer is left out of the count passed as argc.
  Argv.push_back(nullptr);
  qor::TCarveOptions Options;
  std::string Error;
  (void)qor::ParseCarveOptions(int(Argv.size() - 1), Argv.data(), Options, Error);
  (void)qor::NearestOptionName(Words.back());
  return 0;
}
