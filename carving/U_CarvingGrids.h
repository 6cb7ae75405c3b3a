#pragma once
// The carving grids and seams.
//
// A grid is indexed [x][y] (column x from the left, row y from the top) as
// the engine's algorithms describe it, but it is stored row by row with a
// stride: a vertical seam removal then moves one contiguous run per row, and
// shrinking a grid's visible size never moves memory. Grid(x, y) reads cell
// [x][y]; Row(y) gives the cells of row y for the fast paths.
//
// Cell types are as narrow as the values allow: plane samples are 0 to 255
// (bytes), energies lie within -10000 to 2 x 5770 (16-bit), mask codes are
// 0, 1, 2 (bytes); offsets keep 32 bits.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qor {

// The values the engine's grids and calls are spoken in.

// Kinds of energy map (ComputeEnergy): |Gx| for vertical seams, |Gy| for
// horizontal ones, and the L2 norm of both (any kind above 1).
inline constexpr int ekAbsGx = 0;
inline constexpr int ekAbsGy = 1;
inline constexpr int ekL2 = 2;
// The seam an edge view draws: a vertical one, a horizontal one, or none
// (any other kind).
inline constexpr int skVertical = 0;
inline constexpr int skHorizontal = 1;
inline constexpr int skNone = 3;
// Mask cells: unmarked, protected from carving, to be removed.
inline constexpr std::uint8_t mcNone = 0;
inline constexpr std::uint8_t mcProtect = 1;
inline constexpr std::uint8_t mcRemove = 2;
// The extremes an energy map starts from: 4845 = 19 x 255, above every
// |Gx| and |Gy| (at most (3 + 10 + 3) x 255 = 4080), so the first cell of
// those kinds replaces both; an L2 value reaches 4080 x sqrt(2) = 5770, so
// a map of only such values keeps the start as its minimum.
inline constexpr int EnergyStartMin = 4845;
inline constexpr int EnergyStartMax = -4845;
// The energy a removal cell holds: negative where every other energy is at
// least 0, so a seam takes a marked cell wherever one is in its reach.
inline constexpr std::int16_t RemovalEnergy = -10000;

template <class T>
class TGrid {
 public:
  using TCell = T;

  TGrid() = default;
  TGrid(int Width, int Height) { SetSize(Width, Height); }

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Cells from one row to the next.
  std::ptrdiff_t Stride() const { return FStride; }
  bool Empty() const { return FWidth <= 0 || FHeight <= 0; }

  T *Row(int Y) { return FCells.data() + Y * FStride; }
  const T *Row(int Y) const { return FCells.data() + Y * FStride; }
  // Cell [X][Y]; no range check.
  T &operator()(int X, int Y) { return FCells[std::size_t(Y * FStride + X)]; }
  T operator()(int X, int Y) const { return FCells[std::size_t(Y * FStride + X)]; }
  // Cell [X][Y], or Default outside the grid.
  T Get(int X, int Y, T Default = T(0)) const {
    return (X >= 0 && Y >= 0 && X < FWidth && Y < FHeight) ? (*this)(X, Y) : Default;
  }

  // Resizes the grid. Cells inside both the old and the new size keep their
  // values; every other cell of the new size is 0. Negative sizes count as 0.
  void SetSize(int Width, int Height) {
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    if (Width > FStride) {
      std::vector<T> Cells(std::size_t(Width) * std::size_t(Height), T(0));
      const int W = std::min(FWidth, Width), H = std::min(FHeight, Height);
      for (int Y = 0; Y < H; ++Y)
        std::memcpy(Cells.data() + std::size_t(Y) * Width, Row(Y), std::size_t(W) * sizeof(T));
      FCells.swap(Cells);
      FStride = Width;
    } else {
      if (std::size_t(FStride) * Height > FCells.size()) FCells.resize(std::size_t(FStride) * Height, T(0));
      const int Kept = std::min(FHeight, Height);
      if (Width > FWidth)
        for (int Y = 0; Y < Kept; ++Y) std::fill(Row(Y) + FWidth, Row(Y) + Width, T(0));
      for (int Y = Kept; Y < Height; ++Y) std::fill(Row(Y), Row(Y) + Width, T(0));
    }
    FWidth = Width;
    FHeight = Height;
  }

  // Narrows the visible size without touching memory; the cells outside it
  // are dropped (a later SetSize that shows them again clears them).
  void Shrink(int Width, int Height) {
    FWidth = std::clamp(Width, 0, FWidth);
    FHeight = std::clamp(Height, 0, FHeight);
  }

  // Sets every cell of the visible size to Value.
  void Fill(T Value) {
    for (int Y = 0; Y < FHeight; ++Y) std::fill(Row(Y), Row(Y) + FWidth, Value);
  }

  // Frees every cell; the size becomes 0 x 0.
  void Clear() {
    FWidth = FHeight = 0;
    FStride = 0;
    std::vector<T>().swap(FCells);
  }

  // True when both grids have the same size and cells.
  friend bool operator==(const TGrid &A, const TGrid &B) {
    if (A.FWidth != B.FWidth || A.FHeight != B.FHeight) return false;
    for (int Y = 0; Y < A.FHeight; ++Y)
      if (!std::equal(A.Row(Y), A.Row(Y) + A.FWidth, B.Row(Y))) return false;
    return true;
  }

 private:
  int FWidth = 0;
  int FHeight = 0;
  std::ptrdiff_t FStride = 0;
  std::vector<T> FCells;
};

using TByteGrid = TGrid<std::uint8_t>;
using TSmallIntGrid = TGrid<std::int16_t>;
using TIntGrid = TGrid<std::int32_t>;

// The three planes Y (luma), U (Cb) and V (Cr) of a "YUV444P" picture, all
// of the same size.
using TYuvPlanes = std::array<TByteGrid, 3>;

// One point of a seam: Pos is its column (vertical seam) or row (horizontal
// seam); Shift, set in recorded seams only, counts the pixels removed in
// front of it earlier in the same search, so Pos + Shift is its position in
// the picture the search started from.
struct TSeamPoint {
  std::int32_t Pos = 0;
  std::int32_t Shift = 0;
  friend bool operator==(const TSeamPoint &, const TSeamPoint &) = default;
};

// A vertical seam has one point per row, a horizontal one one per column.
using TSeam = std::vector<TSeamPoint>;
using TSeamList = std::vector<TSeam>;

}  // namespace qor
