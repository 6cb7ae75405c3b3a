#pragma once
// TCarver: the carving engine as one object with no user interface. It takes
// a "YUV444P" picture, carves it to a target width and height and returns
// the result as a new picture: the directional energy (|Gx| while columns
// are removed, |Gy| while lines are), the seam search, removal and
// insertion of the workspace, without masks, options, views, progress or
// animation. Width changes come first, then height changes on the already
// narrowed or widened planes.
//
// It differs from TCarvingWorkspace in two ways besides what it leaves
// out: the energy is always directional (never the L2 norm), and an inserted
// pixel is the mean of its two neighbours rounded to the nearest integer
// with halves to even (20 and 31 give 26, where the workspace rounds down to
// 25; 20 and 33 give 26 in both).
//
// The grids are columns of 32-bit integers read [x][y]; the steps are
// public, as the engine's own steps, and work on the carver's fields. The
// carver is the plain one-seam-at-a-time form of the algorithm: each seam
// recomputes the whole cost grid.

#include "U_CarvingGrids.h"
#include "U_QorPicture.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qor {

// Refusals of TCarver::Carve; the message says why in one line.
class ECarverError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCarver {
 public:
  using TColumnsGrid = std::vector<std::vector<std::int32_t>>;  // [x][y]
  using Seam = TSeam;

  // Takes ownership of Source, which must be a "YUV444P" picture (checked by
  // Carve). Nothing else is computed.
  explicit TCarver(std::unique_ptr<TQorPicture> Source);
  ~TCarver();
  TCarver(const TCarver &) = delete;
  TCarver &operator=(const TCarver &) = delete;

  // Carves the source to TargetWidth x TargetHeight and returns the result,
  // owned by the carver and valid until it is destroyed. The source picture
  // is freed. Removals keep at least one column and one line (targets below
  // 1 give 1); an enlargement adds at most W - 1 columns (H - 1 lines) a
  // call, as the workspace does. Throws ECarverError, changing nothing,
  // when the carver has no source (a second Carve, or none given) or the
  // source is not "YUV444P"; memory exhaustion throws std::bad_alloc.
  const TQorPicture &Carve(int TargetWidth, int TargetHeight);

  // --- Steps ---------------------------------------------------------------
  // Direction 0: |Gx|, 1: |Gy| on the interior; the border ring is set to
  // EnergyMax.
  void ComputeEnergy(int Direction);
  void FindVerticalSeam();
  void FindHorizontalSeam();
  void RemoveColumns(int N);
  void RemoveLines(int N);
  void AddColumns(int N);
  void AddLines(int N);

  // --- Fields ----------------------------------------------------------------
  TColumnsGrid Energy;
  TColumnsGrid WorkPlanes[3];
  int EnergyMin = 4845;
  int EnergyMax = -4845;
  Seam CurrentSeam;
  std::vector<Seam> SeamList;
  TColumnsGrid OffsetMap;
  bool RecordLines = false;
  bool RecordColumns = false;
  std::unique_ptr<TQorPicture> SourcePicture;
  std::unique_ptr<TQorPicture> ResultPicture;

 private:
  int Width() const { return int(WorkPlanes[0].size()); }
  int Height() const { return WorkPlanes[0].empty() ? 0 : int(WorkPlanes[0][0].size()); }
  int Cell(int Direction, int X, int Y) const;
  void RemoveSeams(bool Vertical, int N);
  void AddSeams(bool Vertical, int N);
};

}  // namespace qor
