#include "U_CarvingWorkspace.h"

#include "U_CarvingPass_p.h"
#include "U_QorPicture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace qor {

namespace {

// num / den rounded to the nearest integer, halves to even, for den > 0.
std::int64_t RoundRatio(std::int64_t Num, std::int64_t Den) {
  std::int64_t Q = Num / Den, R = Num % Den;
  if (R < 0) {
    --Q;
    R += Den;
  }
  if (2 * R > Den || (2 * R == Den && (Q & 1))) ++Q;
  return Q;
}

// A view's luma is Scale / Range x Value, one floating-point expression in
// extended precision (the quotient first, then the product), rounded to the
// nearest integer, halves to even. The rounding of the quotient decides
// some halves, so this is not the exact ratio: 255 / 54 x 27 comes out just
// below 127.5 and gives 127, where the exact half would give 128.
static_assert(std::numeric_limits<long double>::digits == 64, "the views need the 64-bit mantissa of x87 extended");

long double LumaFactor(std::int64_t Scale, std::int64_t Range) { return (long double)Scale / (long double)Range; }

std::int64_t RoundLuma(long double Factor, std::int64_t Value) {
  const long double V = Factor * (long double)Value;
  // The integer part (toward zero) and the fraction, which is exact and
  // has V's sign; the fraction then moves the result away from zero past a
  // half, and at a half only onto the even neighbour.
  std::int64_t Result = std::int64_t(V);
  const long double Fraction = V - (long double)Result;
  if (Fraction > 0.5L || (Fraction == 0.5L && (Result & 1)))
    ++Result;
  else if (Fraction < -0.5L || (Fraction == -0.5L && (Result & 1)))
    --Result;
  return Result;
}

// Maps values to view luma: Scale / (Max - Min) x (v - Min) as above,
// stored as its low 8 bits. When every value is the same (Range 0) the view
// is black: no edge, no cost difference, no offset to show. When the values
// to map (SpanLo .. SpanHi) are fewer than the Cells that will be mapped,
// they go through a table.
class TLumaScale {
 public:
  TLumaScale(std::int64_t Min, std::int64_t Max, int Scale, std::int64_t SpanLo, std::int64_t SpanHi,
             std::int64_t Cells)
      : FMin(Min), FRange(Max - Min), FFactor(FRange == 0 ? 0 : LumaFactor(Scale, FRange)) {
    if (SpanHi >= SpanLo && SpanHi - SpanLo < Cells) {
      FTableLo = SpanLo;
      FTable.resize(std::size_t(SpanHi - SpanLo + 1));
      for (std::size_t I = 0; I < FTable.size(); ++I) FTable[I] = Compute(SpanLo + std::int64_t(I));
    }
  }
  std::uint8_t operator()(std::int64_t V) const {
    const std::int64_t I = V - FTableLo;
    if (I >= 0 && I < std::int64_t(FTable.size())) return FTable[std::size_t(I)];
    return Compute(V);
  }

 private:
  std::uint8_t Compute(std::int64_t V) const {
    if (FRange == 0) return 0;
    return std::uint8_t(RoundLuma(FFactor, V - FMin));
  }
  std::int64_t FMin, FRange;
  long double FFactor;
  std::int64_t FTableLo = 0;
  std::vector<std::uint8_t> FTable;
};

// A "YUV444P" picture for a diagnostic view: grey (U = V = 128 over each
// plane's whole buffer) with luma still to be written.
void MakeViewPicture(TQorPicture &Picture, int Width, int Height) {
  Picture.SetSize(Width, Height, PFMT_YUV444P, false);
  const TPictureBuffer &D = *Picture.Data();
  if (!D.Planes[0]) return;
  std::memset(D.Planes[1], 128, std::size_t(D.Strides[1]) * std::size_t(D.Height));
  std::memset(D.Planes[2], 128, std::size_t(D.Strides[2]) * std::size_t(D.Height));
}

void SetSample(TQorPicture &Picture, int Plane, int X, int Y, std::uint8_t Value) {
  if (X < 0 || Y < 0 || X >= Picture.Width() || Y >= Picture.Height()) return;
  *Picture.PixelPtr(Plane, X, Y) = Value;
}

// Draws the recorded seams into a view: seam I of N in luma 255 I / (N - 1)
// (the first black, the last white, rounded), marked 200 in U for vertical
// seams (Direction 0) and in V for horizontal ones. Fewer than two seams
// draw nothing: the luma ramp needs two ends.
void DrawSeamList(TQorPicture &Picture, const TSeamList &SeamList, int Direction) {
  const std::size_t Seams = SeamList.size();
  const int W = Picture.Width(), H = Picture.Height();
  if (Seams < 2 || W <= 0 || H <= 0) return;
  // An enlargement records as many points as the picture has pixels, so
  // the planes are addressed directly ("YUV444P": one sample per pixel).
  const int MarkPlane = Direction == 0 ? 1 : 2;
  std::uint8_t *const Luma = Picture.PixelPtr(0, 0, 0), *const Mark = Picture.PixelPtr(MarkPlane, 0, 0);
  const std::ptrdiff_t LumaStride = Picture.Data()->Strides[0], MarkStride = Picture.Data()->Strides[MarkPlane];
  const long double Factor = LumaFactor(255, std::int64_t(Seams) - 1);
  for (std::size_t I = 0; I < Seams; ++I) {
    const std::uint8_t Value = std::uint8_t(RoundLuma(Factor, std::int64_t(I)));
    const TSeam &Seam = SeamList[I];
    for (std::size_t J = 0; J < Seam.size(); ++J) {
      const int P = Seam[J].Pos + Seam[J].Shift;
      const int X = Direction == 0 ? P : int(J), Y = Direction == 0 ? int(J) : P;
      if (X < 0 || Y < 0 || X >= W || Y >= H) continue;
      Luma[Y * LumaStride + X] = Value;
      Mark[Y * MarkStride + X] = 200;
    }
  }
}

// Builds the energy map of Luma (rows as they lie, any orientation) into
// Energy, which takes Luma's size. Mask, when given, lies in the same
// orientation and may be larger.
void BuildEnergy(const TByteGrid &Luma, TSmallIntGrid &Energy, TEnergyOperator Op, const TByteGrid *Mask,
                 int &EnergyMin, int &EnergyMax) {
  const int W = Luma.Width(), H = Luma.Height();
  Energy.SetSize(W, H);
  EnergyMin = EnergyStartMin;
  EnergyMax = EnergyStartMax;
  for (int Y = 1; Y < H - 1; ++Y)
    ActiveCarvingKernels.EnergyRow(Luma.Row(Y - 1), Luma.Row(Y), Luma.Row(Y + 1), Energy.Row(Y), W, Op, &EnergyMin,
                                   &EnergyMax);
  // The outermost ring holds the strongest edge, so a seam keeps off the
  // border unless nothing cheaper exists.
  const std::int16_t Border = std::int16_t(EnergyMax);
  for (int Y = 0; Y < H; ++Y) {
    std::int16_t *E = Energy.Row(Y);
    if (Y == 0 || Y == H - 1) {
      std::fill(E, E + W, Border);
    } else {
      E[0] = Border;
      E[W - 1] = Border;
    }
  }
  if (!Mask) return;
  for (int Y = 0; Y < H && Y < Mask->Height(); ++Y) {
    const std::uint8_t *M = Mask->Row(Y);
    std::int16_t *E = Energy.Row(Y);
    const int Cells = std::min(W, Mask->Width());
    for (int X = 0; X < Cells; ++X) {
      if (M[X] == mcProtect)
        E[X] = std::int16_t(E[X] + EnergyMax);
      else if (M[X] == mcRemove)
        E[X] = RemovalEnergy;
    }
  }
}

template <class T>
void TransposeGrid(const TGrid<T> &Source, TGrid<T> &Target) {
  Target.SetSize(Source.Height(), Source.Width());
  if (Source.Empty()) return;
  TransposeCells(Source.Row(0), Source.Stride(), Source.Width(), Source.Height(), Target.Row(0), Target.Stride());
}

// Copies the cells of Source into the top-left corner of Target, transposed.
template <class T>
void TransposeInto(const TGrid<T> &Source, int Cells, int Rows, TGrid<T> &Target) {
  if (Cells <= 0 || Rows <= 0) return;
  TransposeCells(Source.Row(0), Source.Stride(), Cells, Rows, Target.Row(0), Target.Stride());
}

std::string Count(int N) { return std::to_string(N); }

}  // namespace

// A removal in progress: the rows along the seams ("storage"), which are
// the workspace's own grids for vertical seams and transposed copies for
// horizontal ones, the seams found so far and the pass that carves.
struct TCarvingWorkspace::TRun {
  bool Vertical = true;
  int Rows = 0;    // points per seam
  int Width0 = 0;  // cells per row at the start
  int Removed = 0;
  bool Recording = false;
  bool MaskMoves = false;
  std::uint8_t MarkU = 0, MarkV = 0;
  TByteGrid *Luma = nullptr, *U = nullptr, *V = nullptr, *MaskRows = nullptr;
  TSmallIntGrid *EnergyRows = nullptr;
  TByteGrid TLuma, TU, TV, TMask;
  TSmallIntGrid TEnergy;
  TCarvingPass Pass;
  std::vector<std::int32_t> Log;    // [seam][row]: the seam's cell in that row
  std::vector<std::uint8_t> Marks;  // [seam]: ShowSeams when it was removed
};

TCarvingWorkspace::~TCarvingWorkspace() = default;

void TCarvingWorkspace::ResetWorkspace(const TBitmap32 &Source) {
  TQorPicture Picture(&Source, PFMT_YUV444P);
  const int W = Picture.Width(), H = Picture.Height();
  // The old grids go before the new ones are made, so that the two never
  // take memory together. Running out of memory on the way leaves the
  // workspace empty, as before the first picture.
  auto Empty = [this] {
    for (int P = 0; P < 3; ++P) {
      SourcePlanes[std::size_t(P)].Clear();
      WorkPlanes[std::size_t(P)].Clear();
    }
    SourceMask.Clear();
    Mask.Clear();
    Energy.Clear();
  };
  Empty();
  try {
    for (int P = 0; P < 3; ++P) {
      TByteGrid &Plane = SourcePlanes[std::size_t(P)];
      Plane.SetSize(W, H);
      for (int Y = 0; Y < H; ++Y) std::memcpy(Plane.Row(Y), Picture.PixelPtr(P, 0, Y), std::size_t(W));
    }
    WorkPlanes = SourcePlanes;
    SourceMask.SetSize(W, H);
    Mask.SetSize(W, H);
    Energy.SetSize(W, H);
  } catch (...) {
    Empty();
    SourceWidth = SourceHeight = -1;
    throw;
  }
  SourceWidth = W;
  SourceHeight = H;
  FHost.ShowSourceSize(W, H);
  ComputeEnergy(ekL2);
  ShowEdgeView(skNone);
  ShowResult();
}

void TCarvingWorkspace::ComputeEnergy(int Kind) {
  const TEnergyOperator Op =
      Kind == ekAbsGx ? TEnergyOperator::AbsDh : Kind == ekAbsGy ? TEnergyOperator::AbsDv : TEnergyOperator::L2Trunc;
  BuildEnergy(WorkPlanes[0], Energy, Op, MaskActive ? &Mask : nullptr, EnergyMin, EnergyMax);
}

// A drawing the running command or removal replaces later reaches the host
// only when the host can see it in the meantime: a window sees a view that
// is repainted at once, and every view while an animation pauses.
bool TCarvingWorkspace::MustDraw(TCarvingView View, bool DrawnLater, bool RepaintedAtOnce) const {
  if (!FHost.ViewWanted(View)) return false;
  if (!DrawnLater && (ViewsDrawnLater & ViewBit(View)) == 0) return true;
  switch (FHost.ViewUpdates()) {
    case TViewUpdates::Every: return true;
    case TViewUpdates::Visible: return RepaintedAtOnce || AnimationDelay != -1;
    case TViewUpdates::Final: return false;
  }
  return true;
}

// MoreSeams: the removal searches again after this seam, so the energy image
// drawn now is replaced by the next search's.
void TCarvingWorkspace::SearchSeam(TCarvingPass &Pass, bool Vertical, std::int32_t *Seam, bool MoreSeams) {
  const int Cells = Pass.Width();
  int Lo = 0, Hi = Cells - 1;
  if (FHost.KeepCentered()) {
    // The seam's end alternates between the two halves; the middle cell m =
    // (Cells - 1) / 2, rounded half to even, belongs to both.
    const int M = int(RoundRatio(Cells - 1, 2));
    if (CenterToggle) {
      CenterToggle = false;
      Hi = M;
    } else {
      CenterToggle = true;
      Lo = M;
    }
  }
  Pass.FindSeam(Lo, Hi, Vertical, Seam);
  CurrentSeam.resize(std::size_t(Pass.Rows()));
  for (int Y = 0; Y < Pass.Rows(); ++Y) CurrentSeam[std::size_t(Y)] = TSeamPoint{Seam[Y], 0};
  if (FHost.ShowEnergyImage() && FHost.ViewWanted(TCarvingView::ImageEnergy)) {
    // Only the searches of vertical seams repaint the image at once.
    const bool Draw = MustDraw(TCarvingView::ImageEnergy, MoreSeams, Vertical);
    if (Draw) DrawEnergyImage(Pass, Vertical, Seam);
    if (Vertical) {
      if (Draw) FHost.RepaintView(TCarvingView::ImageEnergy);
      if (AnimationDelay != -1) FHost.Pause(AnimationDelay);
    }
  }
}

void TCarvingWorkspace::DrawEnergyImage(const TCarvingPass &Pass, bool Vertical, const std::int32_t *Seam) {
  const int Rows = Pass.Rows(), Cells = Pass.Width();
  const int W = Vertical ? Cells : Rows, H = Vertical ? Rows : Cells;
  TQorPicture Picture;
  MakeViewPicture(Picture, W, H);
  if (Rows > 0 && Cells > 0) {
    TIntGrid Costs(Cells, Rows);
    for (int R = 0; R < Rows; ++R) Pass.CopyCostRow(R, Costs.Row(R));
    std::int32_t Lo = Costs(0, 0), Hi = Lo;
    for (int R = 0; R < Rows; ++R) {
      const std::int32_t *C = Costs.Row(R);
      for (int X = 0; X < Cells; ++X) {
        Lo = std::min(Lo, C[X]);
        Hi = std::max(Hi, C[X]);
      }
    }
    const TLumaScale Scale(Lo, Hi, 255, Lo, Hi, std::int64_t(Rows) * Cells);
    for (int R = 0; R < Rows; ++R) {
      const std::int32_t *C = Costs.Row(R);
      for (int X = 0; X < Cells; ++X) {
        if (Vertical)
          *Picture.PixelPtr(0, X, R) = Scale(C[X]);
        else
          *Picture.PixelPtr(0, R, X) = Scale(C[X]);
      }
    }
    for (int R = 0; R < Rows; ++R) {
      if (Vertical)
        SetSample(Picture, 1, Seam[R], R, 200);
      else
        SetSample(Picture, 2, R, Seam[R], 0);
    }
  }
  ShowView(TCarvingView::ImageEnergy, Picture);
}

void TCarvingWorkspace::FindVerticalSeam() {
  const int W = WorkPlanes[0].Width(), H = WorkPlanes[0].Height();
  if (W <= 0 || H <= 0) {
    CurrentSeam.clear();
    return;
  }
  // Cells of Energy missing for this size (a stale map after an
  // insertion) count as 0.
  TSmallIntGrid Padded;
  const TSmallIntGrid *Map = &Energy;
  if (Energy.Width() < W || Energy.Height() < H) {
    Padded = Energy;
    Padded.SetSize(W, H);
    Map = &Padded;
  }
  TCarvingPass Pass;
  Pass.Begin(nullptr, 0, const_cast<std::int16_t *>(Map->Row(0)), Map->Stride(), H, W, TEnergyOperator::AbsDh, 0);
  std::vector<std::int32_t> Seam(static_cast<std::size_t>(H));
  SearchSeam(Pass, true, Seam.data(), false);
}

void TCarvingWorkspace::FindHorizontalSeam() {
  const int W = WorkPlanes[0].Width(), H = WorkPlanes[0].Height();
  if (W <= 0 || H <= 0) {
    CurrentSeam.clear();
    return;
  }
  TSmallIntGrid Map = Energy;
  Map.SetSize(W, H);
  TSmallIntGrid Rows;
  TransposeGrid(Map, Rows);
  TCarvingPass Pass;
  Pass.Begin(nullptr, 0, Rows.Row(0), Rows.Stride(), W, H, TEnergyOperator::AbsDh, 0);
  std::vector<std::int32_t> Seam(static_cast<std::size_t>(W));
  SearchSeam(Pass, false, Seam.data(), false);
}

void TCarvingWorkspace::RemoveColumns(int N) { RemoveSeams(true, N); }

void TCarvingWorkspace::RemoveLines(int N) { RemoveSeams(false, N); }

void TCarvingWorkspace::RemoveSeams(bool Vertical, int N) {
  const int W = WorkPlanes[0].Width(), H = WorkPlanes[0].Height();
  if (W <= 0 || H <= 0) return;
  TRun Run;
  Run.Vertical = Vertical;
  Run.Rows = Vertical ? H : W;
  Run.Width0 = Vertical ? W : H;
  N = std::min(N, Run.Width0 - 1);
  if (N < 1) return;
  Run.Recording = Vertical ? AddingColumns : AddingLines;
  Run.MaskMoves = MaskActive;
  Run.MarkU = Vertical ? 0 : 200;
  Run.MarkV = Vertical ? 0 : 200;

  if (!RemovingObjects) {
    FHost.ProgressShow();
    FHost.ProgressSetPosition(0);
    FHost.ProgressSetText(Run.Recording ? "Searching " + Count(N) + " candidate seam(s)"
                                        : "Removing " + Count(N) + (Vertical ? " row(s)" : " line(s)"));
    FHost.ProgressSetMaximum(N);
  }
  if (Run.Recording) {
    OffsetMap.SetSize(W, H);
    OffsetMap.Fill(0);
    if (int(SeamList.size()) < N) SeamList.resize(std::size_t(N));
    for (int K = 0; K < N; ++K) SeamList[std::size_t(K)].assign(std::size_t(Run.Rows), TSeamPoint{});
  }
  if (Run.MaskMoves && (Mask.Width() < W || Mask.Height() < H)) ExtendMask(W, H);

  const bool L2 = FHost.L2Norm();
  if (Vertical) {
    ComputeEnergy(L2 ? ekL2 : ekAbsGx);
    Run.Luma = &WorkPlanes[0];
    Run.EnergyRows = &Energy;
    Run.MaskRows = Run.MaskMoves ? &Mask : nullptr;
  } else {
    // Horizontal seams are found and removed on the transposed picture,
    // where they run from top to bottom: Gy of the picture is the left
    // minus right derivative of its transpose.
    // Chroma is transposed only when it is needed (ChromaRows).
    TransposeGrid(WorkPlanes[0], Run.TLuma);
    if (Run.MaskMoves) TransposeGrid(Mask, Run.TMask);
    BuildEnergy(Run.TLuma, Run.TEnergy, L2 ? TEnergyOperator::L2Trunc : TEnergyOperator::AbsDh,
                Run.MaskMoves ? &Run.TMask : nullptr, EnergyMin, EnergyMax);
    Run.Luma = &Run.TLuma;
    Run.EnergyRows = &Run.TEnergy;
    Run.MaskRows = Run.MaskMoves ? &Run.TMask : nullptr;
  }

  Run.Log.resize(std::size_t(N) * std::size_t(Run.Rows));
  Run.Marks.assign(std::size_t(N), 0);
  Run.Pass.Begin(Run.Luma->Row(0), Run.Luma->Stride(), Run.EnergyRows->Row(0), Run.EnergyRows->Stride(), Run.Rows,
                 Run.Width0, L2 ? TEnergyOperator::L2Round : TEnergyOperator::AbsDh, N);

  auto Progress = [&] {
    if (RemovingObjects) return;
    FHost.ProgressStep();
    FHost.ProgressRepaint();
  };
  auto Animate = [&] {
    if (AnimationDelay == -1) return;
    TYuvPlanes Planes;
    MaterialiseRun(Run, Planes);
    ShowPlanes(Planes);
    FHost.Pause(AnimationDelay);
  };

  for (int K = 0; K < N; ++K) {
    std::int32_t *Seam = Run.Log.data() + std::size_t(K) * std::size_t(Run.Rows);
    SearchSeam(Run.Pass, Vertical, Seam, K < N - 1);
    Run.Marks[std::size_t(K)] = ShowSeams;
    Run.Pass.RemoveSeam(Seam, EnergyMin, EnergyMax);
    Run.Removed = K + 1;
    if (Vertical) {
      Progress();
      Animate();
    } else {
      Animate();
      Progress();
    }
  }
  Run.Pass.Finish();
  SettleRun(Run);
  if (!RemovingObjects) FHost.ProgressHide();
}

// Everything the seams removed but the pass did not move: chroma, mask,
// offsets, recorded shifts and "Show seams" marks, settled row by row by
// replaying the row's seams in order.
void TCarvingWorkspace::SettleRun(TRun &Run) {
  const int Rows = Run.Rows, W0 = Run.Width0, N = Run.Removed, Wn = W0 - N;
  const bool Chroma = !FSearchOnCopy;
  if (Chroma) ChromaRows(Run);
  const bool AnyMarks = std::find(Run.Marks.begin(), Run.Marks.end(), 1) != Run.Marks.end();
  TIntGrid TOffsets;
  TIntGrid *Offsets = nullptr;
  if (Run.Recording) {
    if (Run.Vertical) {
      Offsets = &OffsetMap;
    } else {
      TOffsets.SetSize(W0, Rows);
      Offsets = &TOffsets;
    }
  }

  TRowReplay Replay;
  std::vector<std::uint8_t> Marked(static_cast<std::size_t>(W0), 0), MaskRow(static_cast<std::size_t>(W0));
  std::vector<std::int32_t> LastBefore(static_cast<std::size_t>(N));
  for (int R = 0; R < Rows; ++R) {
    Replay.Reset(W0);
    if (AnyMarks) std::fill(Marked.begin(), Marked.end(), 0);
    for (int K = 0; K < N; ++K) {
      const int S = Run.Log[std::size_t(K) * std::size_t(Rows) + std::size_t(R)];
      LastBefore[std::size_t(K)] = Replay.LastPresent();
      const int Index = Replay.Remove(S);
      if (Run.Recording) SeamList[std::size_t(K)][std::size_t(R)].Shift = Index - S;
      // The mark lands on the pixel that moved into the seam's place; a
      // seam in the last column leaves no pixel there.
      if (Run.Marks[std::size_t(K)] && S < W0 - K - 1) Marked[std::size_t(Replay.NextPresent(Index))] = 1;
    }
    if (Chroma) {
      std::uint8_t *U = Run.U->Row(R), *V = Run.V->Row(R);
      int X = 0;
      if (AnyMarks) {
        Replay.ForEachPresent([&](int I) {
          const bool M = Marked[std::size_t(I)];
          U[X] = M ? Run.MarkU : U[I];
          V[X] = M ? Run.MarkV : V[I];
          ++X;
        });
      } else {
        Replay.ForEachPresent([&](int I) {
          U[X] = U[I];
          V[X] = V[I];
          ++X;
        });
      }
    }
    if (Offsets) {
      std::int32_t *O = Offsets->Row(R);
      int X = 0;
      Replay.ForEachPresent([&](int I) {
        O[X] = I - X;
        ++X;
      });
      // A cell the width passed keeps the offset it had then: that of the
      // row's last pixel at the time.
      for (int K = 0; K < N; ++K) O[W0 - 1 - K] = LastBefore[std::size_t(K)] - (W0 - 1 - K);
    }
    if (Run.MaskRows) {
      std::uint8_t *M = Run.MaskRows->Row(R);
      std::memcpy(MaskRow.data(), M, std::size_t(W0));
      int X = 0;
      Replay.ForEachPresent([&](int I) { M[X++] = MaskRow[std::size_t(I)]; });
      for (int K = 0; K < N; ++K) M[W0 - 1 - K] = MaskRow[std::size_t(LastBefore[std::size_t(K)])];
    }
  }
  if (Run.Recording)
    for (int K = 0; K < N; ++K)
      for (int R = 0; R < Rows; ++R)
        SeamList[std::size_t(K)][std::size_t(R)].Pos = Run.Log[std::size_t(K) * std::size_t(Rows) + std::size_t(R)];

  if (Run.Vertical) {
    for (TByteGrid &Plane : WorkPlanes) Plane.Shrink(Wn, Rows);
    return;
  }
  // Back from the transposed rows: the picture is Rows wide and Wn high.
  const int W = Rows;
  for (int P = 0; P < 3; ++P) WorkPlanes[std::size_t(P)].Shrink(W, Wn);
  if (!FSearchOnCopy) {
    TransposeInto(Run.TLuma, Wn, W, WorkPlanes[0]);
    TransposeInto(Run.TU, Wn, W, WorkPlanes[1]);
    TransposeInto(Run.TV, Wn, W, WorkPlanes[2]);
  }
  Energy.SetSize(W, W0);
  TransposeInto(Run.TEnergy, W0, W, Energy);
  if (Run.MaskMoves) TransposeGrid(Run.TMask, Mask);
  if (Offsets) TransposeGrid(TOffsets, OffsetMap);
}

// The chroma rows along the seams: the workspace's planes for vertical
// seams, transposed copies for horizontal ones. Chroma does not change while
// the seams are removed, so the copies can be made at any time.
void TCarvingWorkspace::ChromaRows(TRun &Run) {
  if (Run.U) return;
  if (Run.Vertical) {
    Run.U = &WorkPlanes[1];
    Run.V = &WorkPlanes[2];
    return;
  }
  TransposeGrid(WorkPlanes[1], Run.TU);
  TransposeGrid(WorkPlanes[2], Run.TV);
  Run.U = &Run.TU;
  Run.V = &Run.TV;
}

void TCarvingWorkspace::MaterialiseRun(TRun &Run, TYuvPlanes &Planes) {
  ChromaRows(Run);
  const int Rows = Run.Rows, W0 = Run.Width0, N = Run.Removed, Wn = W0 - N;
  const int W = Run.Vertical ? Wn : Rows, H = Run.Vertical ? Rows : Wn;
  for (TByteGrid &Plane : Planes) Plane.SetSize(W, H);
  TRowReplay Replay;
  std::vector<std::uint8_t> Marked(static_cast<std::size_t>(W0)), Luma(static_cast<std::size_t>(W0));
  auto Put = [&](int P, int R, int X, std::uint8_t Value) {
    if (Run.Vertical)
      Planes[std::size_t(P)](X, R) = Value;
    else
      Planes[std::size_t(P)](R, X) = Value;
  };
  for (int R = 0; R < Rows; ++R) {
    Replay.Reset(W0);
    std::fill(Marked.begin(), Marked.end(), 0);
    for (int K = 0; K < N; ++K) {
      const int S = Run.Log[std::size_t(K) * std::size_t(Rows) + std::size_t(R)];
      const int Index = Replay.Remove(S);
      if (Run.Marks[std::size_t(K)] && S < W0 - K - 1) Marked[std::size_t(Replay.NextPresent(Index))] = 1;
    }
    Run.Pass.CopyLumaRow(R, Luma.data());
    const std::uint8_t *L = Luma.data();
    const std::uint8_t *U = Run.U->Row(R), *V = Run.V->Row(R);
    int X = 0;
    Replay.ForEachPresent([&](int I) {
      Put(0, R, X, L[X]);
      Put(1, R, X, Marked[std::size_t(I)] ? Run.MarkU : U[I]);
      Put(2, R, X, Marked[std::size_t(I)] ? Run.MarkV : V[I]);
      ++X;
    });
  }
}

void TCarvingWorkspace::ExtendMask(int Width, int Height) {
  Mask.SetSize(std::max(Mask.Width(), Width), std::max(Mask.Height(), Height));
}

// Sets AddingColumns or AddingLines for the length of an insertion and
// clears it, and the search-on-copy mark, however the insertion ends.
struct TCarvingWorkspace::TInsertionScope {
  TCarvingWorkspace &Workspace;
  bool &Flag;
  TInsertionScope(TCarvingWorkspace &W, bool &F) : Workspace(W), Flag(F) { Flag = true; }
  ~TInsertionScope() {
    Flag = false;
    Workspace.FSearchOnCopy = false;
  }
};

void TCarvingWorkspace::AddColumns(int N) { AddSeams(true, N); }

void TCarvingWorkspace::AddLines(int N) { AddSeams(false, N); }

void TCarvingWorkspace::AddSeams(bool Vertical, int N) {
  const int W = WorkPlanes[0].Width(), H = WorkPlanes[0].Height();
  if (W <= 0 || H <= 0) return;
  N = std::min(N, (Vertical ? W : H) - 1);
  if (N < 1) return;
  const int Direction = Vertical ? 0 : 1;
  TInsertionScope Scope(*this, Vertical ? AddingColumns : AddingLines);
  SeamList.assign(std::size_t(N), TSeam());
  TYuvPlanes Copy = WorkPlanes;
  FSearchOnCopy = true;
  RemoveSeams(Vertical, N);
  FSearchOnCopy = false;
  ShowSeamsOnSource(Direction);
  ShowOffsets(Direction);
  WorkPlanes = std::move(Copy);
  FHost.ProgressShow();
  FHost.ProgressSetPosition(0);
  FHost.ProgressSetText("Adding " + Count(N) + (Vertical ? " column(s)" : " line(s)"));
  FHost.ProgressSetMaximum(N);
  if (AnimationDelay == -1)
    InsertSeams(Vertical, N, WorkPlanes);
  else
    InsertSeamsStepwise(Vertical, N);
  FHost.ProgressHide();
  ShowResult();
}

// All N seams at once, row by row. The recorded positions p = Pos + Shift
// of one row are distinct cells of the starting row (each seam removed a
// different pixel), and every insertion lands just before its seam pixel:
// so the left neighbour of a new pixel is always the starting row's cell
// p - 1, never another new pixel, and the finished row is the starting row
// with each seam's new pixel placed before cell p. A seam's Shift grows by
// one for every earlier seam whose p is smaller.
void TCarvingWorkspace::InsertSeams(bool Vertical, int N, const TYuvPlanes &Copy) {
  const int W = Copy[0].Width(), H = Copy[0].Height();
  const int Rows = Vertical ? H : W, W0 = Vertical ? W : H, Wn = W0 + N;
  const bool Mark = ShowSeams;
  const std::uint8_t MarkValue = Vertical ? 0 : 200;

  TYuvPlanes Source, Target;
  const TYuvPlanes *In = &Copy;
  if (!Vertical) {
    for (int P = 0; P < 3; ++P) TransposeGrid(Copy[std::size_t(P)], Source[std::size_t(P)]);
    In = &Source;
  }
  for (TByteGrid &Plane : Target) Plane.SetSize(Wn, Rows);

  std::vector<std::int32_t> SeamAt(static_cast<std::size_t>(W0), -1);
  std::vector<std::int32_t> Earlier(static_cast<std::size_t>(N) + 1);  // counts by seam index (a Fenwick tree)
  for (int R = 0; R < Rows; ++R) {
    for (int K = 0; K < N; ++K) {
      const TSeamPoint &P = SeamList[std::size_t(K)][std::size_t(R)];
      SeamAt[std::size_t(P.Pos + P.Shift)] = K;
    }
    std::fill(Earlier.begin(), Earlier.end(), 0);
    const std::uint8_t *S[3] = {(*In)[0].Row(R), (*In)[1].Row(R), (*In)[2].Row(R)};
    std::uint8_t *D[3] = {Target[0].Row(R), Target[1].Row(R), Target[2].Row(R)};
    int X = 0;
    for (int I = 0; I < W0; ++I) {
      const int K = SeamAt[std::size_t(I)];
      if (K >= 0) {
        SeamAt[std::size_t(I)] = -1;
        // Cell 0 has no left neighbour: the new pixel there copies the seam
        // pixel (the average of the seam pixel with itself).
        const int L = I > 0 ? I - 1 : I;
        D[0][X] = std::uint8_t((S[0][L] + S[0][I]) >> 1);
        if (Mark) {
          D[1][X] = D[2][X] = MarkValue;
        } else {
          D[1][X] = std::uint8_t((S[1][L] + S[1][I]) >> 1);
          D[2][X] = std::uint8_t((S[2][L] + S[2][I]) >> 1);
        }
        ++X;
        // Seams met so far lie further left; count those found before K.
        int Before = 0;
        for (int J = K; J > 0; J -= J & -J) Before += Earlier[std::size_t(J)];
        for (int J = K + 1; J <= N; J += J & -J) ++Earlier[std::size_t(J)];
        SeamList[std::size_t(K)][std::size_t(R)].Shift += Before;
      }
      D[0][X] = S[0][I];
      D[1][X] = S[1][I];
      D[2][X] = S[2][I];
      ++X;
    }
  }
  if (Vertical) {
    WorkPlanes = std::move(Target);
    ExtendMask(Wn, H);
  } else {
    for (int P = 0; P < 3; ++P) TransposeGrid(Target[std::size_t(P)], WorkPlanes[std::size_t(P)]);
    ExtendMask(W, Wn);
  }
  for (int K = 0; K < N; ++K) {
    FHost.ProgressStep();
    FHost.ProgressRepaint();
  }
}

// One seam at a time, as the animation shows it.
void TCarvingWorkspace::InsertSeamsStepwise(bool Vertical, int N) {
  const int W0 = WorkPlanes[0].Width(), H0 = WorkPlanes[0].Height();
  const int Rows = Vertical ? H0 : W0, Start = Vertical ? W0 : H0;
  for (TByteGrid &Plane : WorkPlanes) {
    Plane.SetSize(Vertical ? W0 + N : W0, Vertical ? H0 : H0 + N);
    Plane.Shrink(W0, H0);
  }
  for (int K = 0; K < N; ++K) {
    const int Last = Start + K - 1;  // the last cell before this step
    for (TByteGrid &Plane : WorkPlanes) Plane.SetSize(Vertical ? Start + K + 1 : W0, Vertical ? H0 : Start + K + 1);
    if (Vertical)
      ExtendMask(Start + K + 1, H0);
    else
      ExtendMask(W0, Start + K + 1);
    const bool Mark = ShowSeams;
    const std::uint8_t MarkValue = Vertical ? 0 : 200;
    for (int R = 0; R < Rows; ++R) {
      const TSeamPoint &Point = SeamList[std::size_t(K)][std::size_t(R)];
      const int X0 = Point.Pos + Point.Shift;
      if (X0 < 0 || X0 > Last) continue;
      for (int P = 0; P < 3; ++P) {
        TByteGrid &G = WorkPlanes[std::size_t(P)];
        auto Cell = [&](int X) -> std::uint8_t & { return Vertical ? G(X, R) : G(R, X); };
        for (int X = Last; X >= X0; --X) Cell(X + 1) = Cell(X);
        const int L = X0 > 0 ? X0 - 1 : X0 + 1;  // cell 0: the seam pixel alone
        if (P > 0 && Mark)
          Cell(X0) = MarkValue;
        else
          Cell(X0) = std::uint8_t((Cell(L) + Cell(X0 + 1)) >> 1);
      }
      for (int M = K + 1; M < N; ++M) {
        TSeamPoint &Later = SeamList[std::size_t(M)][std::size_t(R)];
        if (Later.Pos + Later.Shift >= X0) ++Later.Shift;
      }
    }
    if (AnimationDelay != -1) {
      ShowResult();
      FHost.Pause(AnimationDelay);
    }
    FHost.ProgressStep();
    FHost.ProgressRepaint();
  }
}

void TCarvingWorkspace::ShowView(TCarvingView View, TQorPicture &Picture) {
  Picture.AssignTo(&FHost.ViewBitmap(View));
  FHost.InvalidateView(View);
}

void TCarvingWorkspace::ShowPlanes(const TYuvPlanes &Planes) {
  if (!FHost.ViewWanted(TCarvingView::ImageRes)) return;
  const int W = Planes[0].Width(), H = Planes[0].Height();
  TQorPicture Picture(W, H, PFMT_YUV444P);
  if (Picture.Data()->Planes[0])
    for (int P = 0; P < 3; ++P)
      for (int Y = 0; Y < H; ++Y) std::memcpy(Picture.PixelPtr(P, 0, Y), Planes[std::size_t(P)].Row(Y), std::size_t(W));
  Picture.AssignTo(&FHost.ViewBitmap(TCarvingView::ImageRes));
  FHost.InvalidateView(TCarvingView::ImageRes);
  FHost.RepaintView(TCarvingView::ImageRes);
  if (FHost.ViewWanted(TCarvingView::ImageStretch)) FHost.RefreshStretch();
}

void TCarvingWorkspace::ShowResult() {
  if (MustDraw(TCarvingView::ImageRes, false, true)) ShowPlanes(WorkPlanes);
}

// The view's luma is computed for every cell, the outermost ring included
// (its cells hold EnergyMax, so it shows as a bright frame).
void TCarvingWorkspace::ShowEdgeView(int SeamKind) {
  if (!MustDraw(TCarvingView::ImageConv, false, false)) return;
  const int W = WorkPlanes[0].Width(), H = WorkPlanes[0].Height();
  TQorPicture Picture;
  MakeViewPicture(Picture, W, H);
  if (W > 0 && H > 0) {
    // Cells the map lacks (a stale map after an insertion) count as
    // EnergyMin; each row holds Cells of the map's cells, the rest such.
    const std::int16_t Missing = std::int16_t(EnergyMin);
    const int Cells = std::min(W, Energy.Width()), Rows = std::min(H, Energy.Height());
    int Lo = EnergyMin, Hi = EnergyMin;
    for (int Y = 0; Y < Rows; ++Y) {
      const std::int16_t *E = Energy.Row(Y);
      for (int X = 0; X < Cells; ++X) {
        Lo = std::min(Lo, int(E[X]));
        Hi = std::max(Hi, int(E[X]));
      }
    }
    const TLumaScale Scale(EnergyMin, EnergyMax, 235, Lo, Hi, std::int64_t(W) * H);
    for (int Y = 0; Y < H; ++Y) {
      std::uint8_t *L = Picture.PixelPtr(0, 0, Y);
      const int Known = Y < Rows ? Cells : 0;
      for (int X = 0; X < Known; ++X) L[X] = Scale(Energy(X, Y));
      std::fill(L + Known, L + W, Scale(Missing));
    }
    for (int Y = 1; Y < H - 1 && Y < Mask.Height(); ++Y) {
      const std::uint8_t *M = Mask.Row(Y);
      std::uint8_t *U = Picture.PixelPtr(1, 0, Y), *V = Picture.PixelPtr(2, 0, Y);
      for (int X = 1; X < W - 1 && X < Mask.Width(); ++X) {
        if (M[X] == mcProtect) {
          U[X] = 0;
          V[X] = 0;
        } else if (M[X] == mcRemove) {
          U[X] = 64;
          V[X] = 255;
        }
      }
    }
    if (SeamKind == skVertical)
      for (std::size_t Y = 0; Y < CurrentSeam.size(); ++Y) SetSample(Picture, 1, CurrentSeam[Y].Pos, int(Y), 200);
    else if (SeamKind == skHorizontal)
      for (std::size_t X = 0; X < CurrentSeam.size(); ++X) SetSample(Picture, 2, int(X), CurrentSeam[X].Pos, 0);
  }
  ShowView(TCarvingView::ImageConv, Picture);
}

void TCarvingWorkspace::ShowOffsets(int Direction) {
  if (!MustDraw(TCarvingView::ImageOffset, false, false)) return;
  const int W = OffsetMap.Width(), H = OffsetMap.Height();
  TQorPicture Picture;
  MakeViewPicture(Picture, W, H);
  if (W > 0 && H > 0) {
    std::int32_t Lo = OffsetMap(0, 0), Hi = Lo;
    for (int Y = 0; Y < H; ++Y) {
      const std::int32_t *O = OffsetMap.Row(Y);
      for (int X = 0; X < W; ++X) {
        Lo = std::min(Lo, O[X]);
        Hi = std::max(Hi, O[X]);
      }
    }
    const TLumaScale Scale(Lo, Hi, 255, Lo, Hi, std::int64_t(W) * H);
    for (int Y = 0; Y < H; ++Y) {
      const std::int32_t *O = OffsetMap.Row(Y);
      std::uint8_t *L = Picture.PixelPtr(0, 0, Y);
      for (int X = 0; X < W; ++X) L[X] = Scale(O[X]);
    }
  }
  if (ShowSeams) DrawSeamList(Picture, SeamList, Direction);
  ShowView(TCarvingView::ImageOffset, Picture);
}

void TCarvingWorkspace::ShowSeamsOnSource(int Direction) {
  if (!MustDraw(TCarvingView::ImageLines, false, false)) return;
  const int W = SourcePlanes[0].Width(), H = SourcePlanes[0].Height();
  TQorPicture Picture;
  MakeViewPicture(Picture, W, H);
  if (Picture.Data()->Planes[0])
    for (int P = 0; P < 3; ++P)
      for (int Y = 0; Y < H; ++Y)
        std::memcpy(Picture.PixelPtr(P, 0, Y), SourcePlanes[std::size_t(P)].Row(Y), std::size_t(W));
  DrawSeamList(Picture, SeamList, Direction);
  ShowView(TCarvingView::ImageLines, Picture);
}

}  // namespace qor
