#pragma once
// TCarvingPass: the inner loop of seam removal, on rows laid along the seam.
// Private to carving/.
//
// A removal of vertical seams works on the picture's rows; one of
// horizontal seams works on a transposed copy, whose rows are the picture's
// columns. Either way a seam has one point per row, and removing it shortens
// every row by one cell. Private to carving/.
//
// What the pass keeps up to date after every seam:
// - the luma rows and the energy rows, with the removed cell taken out;
// - the cumulative cost grid C of the next seam search.
//
// Speed:
// - The cost grid is not rebuilt per seam. After a removal, C can only
//   differ where its inputs differ: at the two recomputed energy cells, where
//   a cell's three upper neighbours are no longer the same cells (only the
//   two cells at the upper row's seam point, s' - 1 and s'), and below any
//   cell whose value changed. Row by row the pass recomputes that band and
//   compares each value with the old one; cells outside the band keep their
//   value by induction from row 0, whose cells only move. Every value is
//   computed by the same recurrence as a full pass, so the seams found are
//   exactly those of a full rebuild.
// - A row loses its cell without moving the rest of the row: the row is cut
//   into zones of 256 cells, each keeping its cells contiguous, and only the
//   shorter side of the seam's zone moves (at most 128 cells, where a plain
//   row would move a quarter of its cells on average). Luma, energy and cost
//   cells of a row share its zones; rows become contiguous again when the
//   run ends.
// - Removal, energy update and cost update of each row happen in one pass
//   down the rows, and the cache lines of the rows a few steps ahead (around
//   their seam point and the band) are requested before the pass gets there.
// - Chroma, mask and offsets do not take part in the search; they are not
//   moved per seam at all but settled once at the end from the seams found
//   (TRowReplay).

#include "U_CarvingKernels_p.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qor {

class TCarvingPass {
 public:
  // Starts a run on Rows rows of Width cells and builds C in full. Luma may
  // be null for a pure search (no removal follows). MaxSeams bounds the
  // seams that will be removed; the rows must hold Width cells each.
  void Begin(std::uint8_t *Luma, std::ptrdiff_t LumaStride, std::int16_t *Energy, std::ptrdiff_t EnergyStride,
             int Rows, int Width, TEnergyOperator Op, int MaxSeams);

  int Rows() const { return FRows; }
  int Width() const { return FWidth; }

  // Chooses the seam's end in the last row among cells Lo .. Hi: the first
  // cell is the best so far and a later cell replaces it when its cost is
  // smaller, or also when equal with PreferLast. Then traces the seam back
  // to row 0 (straight, else left, else right on ties) into Seam[0 .. Rows).
  void FindSeam(int Lo, int Hi, bool PreferLast, std::int32_t *Seam) const;

  // Removes the seam found by FindSeam (Seam[y] is its cell in row y): moves
  // the cells, recomputes the energies beside the seam (raising Max and
  // lowering Min to new values) and brings C up to date.
  void RemoveSeam(const std::int32_t *Seam, int &EnergyMin, int &EnergyMax);

  // Ends the run: every row is contiguous from cell 0 again, and the energy
  // cells past the final width hold what each held when the width passed it
  // (the row's last cell just before that seam's removal).
  void Finish();

  // Copy the Width() cells of row Y as they stand during the run.
  void CopyCostRow(int Y, std::int32_t *Out) const;
  void CopyLumaRow(int Y, std::uint8_t *Out) const;

  // Zone width as a power of two (1 << Shift, 256 unless set), taken by
  // the next Begin. Tests use narrow zones so that small pictures cross
  // many zone seams.
  static void SetZoneShift(int Shift) { ZoneShift = Shift < 0 ? 0 : Shift > 20 ? 20 : Shift; }

 private:
  // A row is cut into zones of 1 << ZoneShift cells. The cells of a zone stay
  // contiguous within it, from its physical Begin on; a removal closes the
  // gap by moving the shorter side of its zone only. First holds the
  // logical index of each zone's first cell (and the row's width after the
  // last zone), so cell x is found from a guess and a step or two.
  static inline int ZoneShift = 8;
  int FZoneShift = 8;
  // Where logical cell X of a row lies: its zone and the physical cell.
  struct TSpot {
    int Zone, Cell;
  };

  const std::int32_t *Begins(int Y) const { return FBegin.data() + std::size_t(Y) * std::size_t(FZones); }
  std::int32_t *Begins(int Y) { return FBegin.data() + std::size_t(Y) * std::size_t(FZones); }
  const std::int32_t *Firsts(int Y) const { return FFirst.data() + std::size_t(Y) * std::size_t(FZones + 1); }
  std::int32_t *Firsts(int Y) { return FFirst.data() + std::size_t(Y) * std::size_t(FZones + 1); }
  TSpot Locate(int Y, int X) const;
  int Physical(int Y, int X) const { return Locate(Y, X).Cell; }
  template <class T>
  void ReadCells(const T *Row, int Y, int X0, int Count, T *Out) const;

  std::uint8_t *LumaBase(int Y) const { return FLuma + Y * FLumaStride; }
  std::int16_t *EnergyBase(int Y) const { return FEnergy + Y * FEnergyStride; }
  std::int32_t *CostBase(int Y) { return FCost.get() + Y * FCostStride; }
  const std::int32_t *CostBase(int Y) const { return FCost.get() + Y * FCostStride; }

  static constexpr int Ahead = 3;  // rows fetched ahead of the removal pass
  void Prefetch(int Y, int S, int ChangedLo, int ChangedHi) const;
  void UpdateEnergy(int Y, int S, int OldWidth, int &EnergyMin, int &EnergyMax);
  void UpdateCosts(int Y, int Lo, int Hi, int &ChangedLo, int &ChangedHi);

  std::uint8_t *FLuma = nullptr;
  std::ptrdiff_t FLumaStride = 0;
  std::int16_t *FEnergy = nullptr;
  std::ptrdiff_t FEnergyStride = 0;
  int FRows = 0;
  int FWidth0 = 0;
  int FWidth = 0;
  int FRemoved = 0;
  int FZones = 0;
  TEnergyOperator FOp = TEnergyOperator::AbsDh;
  std::unique_ptr<std::int32_t[]> FCost;  // every cell is written by Begin
  std::ptrdiff_t FCostStride = 0;
  std::vector<std::int32_t> FBegin;    // [row][zone]: physical cell of the zone's first cell
  std::vector<std::int32_t> FFirst;    // [row][zone + 1]: logical index of the zone's first cell
  std::vector<std::int16_t> FBeyond;   // [seam][row]: the row's last energy cell before the seam
};

// Replays the seams of one row in the order they were removed, to tell
// which cells of the row as it was at the start were removed and which
// remain. Positions are those of each seam's own time.
class TRowReplay {
 public:
  // All Width cells present.
  void Reset(int Width);
  // Removes the cell now at position Pos (0-based among the cells present)
  // and answers its index in the starting row.
  int Remove(int Pos);
  // Index of the first present cell after Index, or -1.
  int NextPresent(int Index) const;
  // Index of the last present cell, or -1.
  int LastPresent() const { return FLast; }
  bool Present(int Index) const { return (FBits[std::size_t(Index) >> 6] >> (Index & 63)) & 1; }
  // Calls F(Index) for every present cell in order.
  template <class TFunc>
  void ForEachPresent(TFunc F) const {
    for (std::size_t W = 0; W < FBits.size(); ++W)
      for (std::uint64_t Bits = FBits[W]; Bits; Bits &= Bits - 1)
        F(int(W * 64 + std::size_t(__builtin_ctzll(Bits))));
  }

 private:
  // Presence bits, and the count of present cells in each group of eight
  // words so that a position is found by skipping whole groups.
  std::vector<std::uint64_t> FBits;
  std::vector<std::int32_t> FGroupCount;
  int FWidth = 0;
  int FLast = -1;
};

// Copies a Width x Height block of cells (rows Stride cells apart) into its
// transpose: Target row x, cell y takes Source row y, cell x.
template <class T>
void TransposeCells(const T *Source, std::ptrdiff_t SourceStride, int Width, int Height, T *Target,
                    std::ptrdiff_t TargetStride) {
  constexpr int Block = 32;
  for (int Y0 = 0; Y0 < Height; Y0 += Block)
    for (int X0 = 0; X0 < Width; X0 += Block) {
      const int Y1 = Y0 + Block < Height ? Y0 + Block : Height;
      const int X1 = X0 + Block < Width ? X0 + Block : Width;
      for (int X = X0; X < X1; ++X) {
        T *D = Target + X * TargetStride;
        for (int Y = Y0; Y < Y1; ++Y) D[Y] = Source[Y * SourceStride + X];
      }
    }
}

}  // namespace qor
