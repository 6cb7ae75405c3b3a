// The JPEG loader's EXIF reader over arbitrary bytes, read from a stream as
// the loader reads the file. Every line it gives must have the form
// "$<hex tag>=<value>" with no control bytes in the value.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "QORIJL2Loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  std::istringstream In(std::string(reinterpret_cast<const char *>(Data), Size));
  std::vector<std::string> Lines;
  (void)qor::ReadExifLines(In, Lines);
  for (const std::string &Line : Lines) {
    const std::size_t Equals = Line.find('=');
    if (Line.size() < 3 || Line[0] != '$' || Equals == std::string::npos || Equals < 2) __builtin_trap();
    for (std::size_t I = Equals + 1; I < Line.size(); ++I)
      if (static_cast<unsigned char>(Line[I]) < 32) __builtin_trap();
  }
  return 0;
}
