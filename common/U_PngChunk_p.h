#pragma once
// Writing PNG chunks: a 4-byte big-endian length, a 4-byte type, the data
// and a 4-byte CRC over type and data. Shared by the PNG writer and the
// metadata that goes into PNG outputs. Private to common/.

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace qor {

// A run of bytes somewhere in memory.
using TByteRun = std::pair<const std::uint8_t *, std::size_t>;

inline void AppendBigEndian32(std::vector<std::uint8_t> &Out, std::uint32_t V) {
  for (int Shift = 24; Shift >= 0; Shift -= 8) Out.push_back(std::uint8_t(V >> Shift));
}

// One chunk of type Type (four characters) whose data are Parts one after
// the other.
template <typename TParts>
void AppendPngChunk(std::vector<std::uint8_t> &Out, const char *Type, const TParts &Parts) {
  std::size_t Length = 0;
  for (const TByteRun &Part : Parts) Length += Part.second;
  AppendBigEndian32(Out, std::uint32_t(Length));
  const auto *TypeBytes = reinterpret_cast<const std::uint8_t *>(Type);
  Out.insert(Out.end(), TypeBytes, TypeBytes + 4);
  std::uint32_t Crc = libdeflate_crc32(0, TypeBytes, 4);
  for (const TByteRun &Part : Parts) {
    Out.insert(Out.end(), Part.first, Part.first + Part.second);
    Crc = libdeflate_crc32(Crc, Part.first, Part.second);
  }
  AppendBigEndian32(Out, Crc);
}

inline void AppendPngChunk(std::vector<std::uint8_t> &Out, const char *Type, std::initializer_list<TByteRun> Parts) {
  AppendPngChunk<std::initializer_list<TByteRun>>(Out, Type, Parts);
}

}  // namespace qor
