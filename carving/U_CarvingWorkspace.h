#pragma once
// TCarvingWorkspace: the seam-carving engine.
//
// The engine never carves a picture directly: it carves integer grids. The
// workspace holds the source picture and the output picture as three planes
// Y, U, V each ("YUV444P" samples), the energy map, the two masks, the
// bookkeeping of removed seams and the flags the operations share. Pictures
// enter at ResetWorkspace (a TBitmap32) and leave through the views, which
// it writes through its host (TCarvingHost).
//
// The fields are public and keep their meaning between operations; while an
// operation runs (and so inside host callbacks) the grids may be in a
// working layout. Grids are read [x][y]: Grid(x, y). The window sets
// ShowSeams ("Show seams") and AnimationDelay (the Animation menu) here;
// the drawing tools write Mask, SourceMask and MaskActive.
//
// Storage is row by row (TGrid). Vertical seams are removed in place, with
// the search's cost grid updated only where a removal changed it; horizontal
// seams are removed the same way on transposed copies. Chroma, mask and
// offsets are settled once per operation from the seams found. Every grid,
// seam and view comes out exactly as a removal that moves every cell of
// every column one seam at a time would leave it.
//
// Sizes: any picture from 0 x 0 up is accepted. Removals keep at least one
// column (row): RemoveColumns(N) and AddColumns(N) act on at most W - 1
// seams (RemoveLines and AddLines on at most H - 1), and do nothing when
// N < 1 or the picture is empty. Memory exhaustion throws std::bad_alloc.

#include "U_Bitmap32.h"
#include "U_CarvingGrids.h"
#include "U_CarvingHost.h"
#include "U_CarvingKernels.h"

#include <cstdint>
#include <vector>

namespace qor {

class TQorPicture;
class TCarvingPass;

class TCarvingWorkspace {
 public:
  explicit TCarvingWorkspace(TCarvingHost &Host) : FHost(Host) { InitCarvingKernels(); }
  TCarvingWorkspace(const TCarvingWorkspace &) = delete;
  TCarvingWorkspace &operator=(const TCarvingWorkspace &) = delete;
  ~TCarvingWorkspace();

  // --- Fields --------------------------------------------------------------
  TYuvPlanes SourcePlanes;  // the source picture, never carved
  TYuvPlanes WorkPlanes;    // the output picture
  // Energy of WorkPlanes. Sized to WorkPlanes by ComputeEnergy; during a
  // removal its cells move with the pixels and it is not shortened.
  TSmallIntGrid Energy;
  int EnergyMin = EnergyStartMin;
  int EnergyMax = EnergyStartMax;
  // Masks: mcNone, mcProtect, mcRemove. SourceMask as drawn on the source;
  // Mask follows the output picture and is never smaller than the source
  // nor than WorkPlanes.
  TByteGrid SourceMask;
  TByteGrid Mask;
  bool MaskActive = false;
  // During a candidate search: pixels removed in front of each pixel.
  TIntGrid OffsetMap;
  TSeam CurrentSeam;
  TSeamList SeamList;
  bool ShowSeams = false;
  bool AddingColumns = false;
  bool AddingLines = false;
  bool RemovingObjects = false;
  bool CenterToggle = true;
  int AnimationDelay = -1;  // milliseconds; -1 = no animation
  int SourceWidth = -1;
  int SourceHeight = -1;
  // The views that the running command draws again before it ends (a set
  // of ViewBit). A drawing of one of them that the host would not see
  // (TCarvingHost::ViewUpdates) is skipped. Set by the commands around
  // their steps through TViewsDrawnLater; empty otherwise.
  unsigned ViewsDrawnLater = 0;

  // --- Operations ----------------------------------------------------------
  // Rebuilds every grid from Source ("BGRA32" converted to "YUV444P"),
  // shows the size through the host, builds the L2 energy map, the edge
  // view (no seam) and the output view. Options, CenterToggle and
  // AnimationDelay are left as they are. A 0 x 0 bitmap gives empty grids
  // and empty views. When memory runs out the workspace is left empty
  // (SourceWidth -1) and std::bad_alloc propagates.
  void ResetWorkspace(const TBitmap32 &Source);

  // Rebuilds Energy, EnergyMin and EnergyMax for WorkPlanes. Kind ekAbsGx:
  // |Gx| (vertical seams); ekAbsGy: |Gy| (horizontal seams); any other kind
  // (ekL2): the L2 norm, truncated. Border cells hold EnergyMax; with
  // MaskActive, protected cells gain EnergyMax and removal cells hold
  // RemovalEnergy.
  void ComputeEnergy(int Kind);

  // Fill CurrentSeam with the cheapest top-to-bottom (left-to-right) seam of
  // Energy over the size of WorkPlanes; draws the energy image when "Show
  // energy image" is checked. An empty picture leaves CurrentSeam empty.
  void FindVerticalSeam();
  void FindHorizontalSeam();

  // Remove N vertical (horizontal) seams from WorkPlanes, one at a time.
  // While AddingColumns (AddingLines) is set the seams are recorded in
  // SeamList and OffsetMap. Each seam search draws the energy image when
  // "Show energy image" is checked; a host that does not see the drawings
  // in between (TCarvingHost::ViewUpdates) gets only the last search's.
  void RemoveColumns(int N);
  void RemoveLines(int N);

  // Insert N vertical (horizontal) seams into WorkPlanes: a candidate search
  // of N seams on a copy, then each seam duplicated where it was found.
  // A seam point at column 0 (row 0) has no neighbour before it: the new
  // pixel there copies the seam pixel.
  void AddColumns(int N);
  void AddLines(int N);

  // Writes WorkPlanes into the output view, repaints it and refreshes the
  // stretched view. This and the Show operations below do nothing for a
  // view the host does not want (TCarvingHost::ViewWanted), nor for one the
  // running command draws again (ViewsDrawnLater) unless the host would see
  // this drawing.
  void ShowResult();
  // Draws the energy map into "Edge detection" with CurrentSeam drawn as a
  // vertical (SeamKind 0) or horizontal (1) seam, or none (any other value).
  void ShowEdgeView(int SeamKind);
  // Draws OffsetMap (and with ShowSeams the recorded seams) into "Offset
  // visualization"; Direction 0 for vertical seams, 1 for horizontal ones.
  void ShowOffsets(int Direction);
  // Draws SeamList on the source picture into "Source image with seams".
  void ShowSeamsOnSource(int Direction);

  TCarvingHost &Host() { return FHost; }

 private:
  struct TRun;
  struct TInsertionScope;

  void RemoveSeams(bool Vertical, int N);
  void AddSeams(bool Vertical, int N);
  void SearchSeam(TCarvingPass &Pass, bool Vertical, std::int32_t *Seam, bool MoreSeams);
  bool MustDraw(TCarvingView View, bool DrawnLater, bool RepaintedAtOnce) const;
  void SettleRun(TRun &Run);
  void ChromaRows(TRun &Run);
  void MaterialiseRun(TRun &Run, TYuvPlanes &Planes);
  void DrawEnergyImage(const TCarvingPass &Pass, bool Vertical, const std::int32_t *Seam);
  void InsertSeams(bool Vertical, int N, const TYuvPlanes &Copy);
  void InsertSeamsStepwise(bool Vertical, int N);
  void ShowPlanes(const TYuvPlanes &Planes);
  void ShowView(TCarvingView View, TQorPicture &Picture);
  void ExtendMask(int Width, int Height);

  TCarvingHost &FHost;
  // Set while AddColumns/AddLines runs its candidate search: the planes
  // are put back afterwards, so the search need not settle their chroma.
  bool FSearchOnCopy = false;
};

// Adds Views to the workspace's ViewsDrawnLater for the life of the object.
class TViewsDrawnLater {
 public:
  TViewsDrawnLater(TCarvingWorkspace &Workspace, unsigned Views)
      : FWorkspace(Workspace), FFormer(Workspace.ViewsDrawnLater) {
    Workspace.ViewsDrawnLater |= Views;
  }
  ~TViewsDrawnLater() { FWorkspace.ViewsDrawnLater = FFormer; }
  TViewsDrawnLater(const TViewsDrawnLater &) = delete;
  TViewsDrawnLater &operator=(const TViewsDrawnLater &) = delete;

 private:
  TCarvingWorkspace &FWorkspace;
  unsigned FFormer;
};

}  // namespace qor
