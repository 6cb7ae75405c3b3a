// qor-carve's option parser: the input split at zero bytes into arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "U_CarveOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  std::vector<std::string> Words = {"qor-carve"};
  std::string Word;
  for (std::size_t I = 0; I < Size; ++I) {
    if (Data[I] == 0) {
      Words.push_back(Word);
      Word.clear();
    } else {
      Word += char(Data[I]);
    }
  }
  Words.push_back(Word);
  std::vector<char *> Argv;
  for (std::string &W : Words) Argv.push_back(W.data());
  Argv.push_back(nullptr);
  qor::TCarveOptions Options;
  std::string Error;
  (void)qor::ParseCarveOptions(int(Argv.size() - 1), Argv.data(), Options, Error);
  (void)qor::NearestOptionName(Word);
  return 0;
}
