#pragma once
// Fuzz input as process arguments: the bytes split at zero bytes, so
// "a\0b" gives the two arguments a and b (and an input without a zero byte
// gives one).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qor::fuzz {

inline std::vector<std::string> SplitAtZeros(const std::uint8_t *Data, std::size_t Size) {
  std::vector<std::string> Words(1);
  for (std::size_t I = 0; I < Size; ++I) {
    if (Data[I] == 0)
      Words.emplace_back();
    else
      Words.back() += char(Data[I]);
  }
  return Words;
}

}  // namespace qor::fuzz
