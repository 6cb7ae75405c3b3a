#pragma once
// Fixed-point forms of the converters' tables, and the AVX2 rows that use
// them. Private to common/.
//
// Each table of the two fixed conversions is a rounding of a linear
// function: trunc(v k + 0.5). For the rows to give the tables' bytes, a
// table is replaced by the exact integer form
//     t(v) = clamp((v A + B) >> 14, Lo, Hi)
// with 16-bit A and B (one multiply-add of a (v, 1) pair in a 32-bit lane)
// and an arithmetic shift (a floor). FitTerm searches A near k * 2^14 and
// derives the interval of B from every entry, so a found form equals the
// table on the whole domain by construction; when none exists the converter
// keeps its plain rows. A table whose sign changes over the domain (the
// chroma offsets, indexed by i - 128) is the sum of a positive part
// max(t, 0) and a negative part min(t, 0), each fitted alone.

#include <cstdint>

namespace qor::colorconv {

struct TFixedTerm {
  std::int32_t Pair = 0;  // (A, B) as the 16-bit halves low A, high B
  std::int32_t Lo = INT32_MIN, Hi = INT32_MAX;
};

// Fits Table[v - First] for v = First .. Last (inputs of at most 16 bits)
// with the clamps Lo, Hi; false when no 16-bit A, B reproduce it.
bool FitTerm(const std::int32_t *Table, int First, int Last, std::int32_t Lo, std::int32_t Hi, TFixedTerm &Term);

// "RGB" 32-bit pixels -> three full-resolution rows Y, U, V.
struct TRgbToYuvFixed {
  TFixedTerm Terms[9];  // Y from R, G, B; U from ...; V from ...
  int Offset[3];        // added to the sums of Y, U and V
  int RIndex, GIndex, BIndex;  // byte of R, G, B in a pixel
};
// Converts the first pixels of the row, a multiple of 16 of them; answers
// how many.
int RgbToYuvRowAvx2(const std::uint8_t *Source, std::uint8_t *Y, std::uint8_t *U, std::uint8_t *V, int Count,
                    const TRgbToYuvFixed &F);

// Three full-resolution rows Y, U, V -> 32-bit pixels 0xFF000000 + R 65536
// + G 256 + B ("BGRA32").
struct TYuvToRgbFixed {
  TFixedTerm RV[2], GU[2], GV[2], BU[2];  // positive and negative parts, input i - 128
  TFixedTerm Comp;                         // input v - 16, clamped to 0 .. 255
};
int YuvToRgbRowAvx2(const std::uint8_t *Y, const std::uint8_t *U, const std::uint8_t *V, std::uint32_t *Dest,
                    int Count, const TYuvToRgbFixed &F);

}  // namespace qor::colorconv
