/*
 * Implements the resampling kernels, a registry that creates kernels by index, and the job that
 * resamples packed 32-bit or 24-bit pictures and 8-bit planar YUV pictures. PrepareJob records the
 * three rectangles and sets Job.Run to CopyRun when source and destination sizes match, or to
 * SetupRun otherwise. On its first call, SetupRun checks the rectangles, builds the vertical and
 * horizontal weight tables, picks row routines for the CPU level and allocates row buffers. It
 * then replaces Job.Run with a row loop and runs that loop once, so later calls skip setup. Each
 * row loop runs a vertical pass into Intermediate, then a horizontal pass or a copy-and-clamp,
 * then blends by the source's alpha mode; ReleaseJob frees the tables and buffers.
 */
#include "U_QorResamplers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "U_QorPictureLowLevel.h"
#include "U_QorResamplersLowLevel.h"
#include "U_QorResamplersLowLevel_p.h"

namespace qor {

namespace {

// Unit name passed to AssertionFailure with each failure message.
constexpr const char *UnitPath = "common/U_QorResamplers";
constexpr double Pi = std::numbers::pi;

// Each formula is evaluated in double and rounded to single once, where
// the kernel's definition takes a separate step.
inline float Single(double V) { return static_cast<float>(V); }

// The getter and setter are captureless lambdas, so they convert to the plain function pointers of
// TPublishedProperty; both cast the instance to TKernel and touch the member Field directly, so
// the instance must really be a TKernel.
template <typename TKernel, float TKernel::*Field>
TPublishedProperty FieldProperty(const char *Name) {
  return {Name, [](const TQorPersistent &I) { return static_cast<const TKernel &>(I).*Field; },
          [](TQorPersistent &I, float V) { static_cast<TKernel &>(I).*Field = V; }};
}

}  // namespace

// Normalised sinc, sin(pi Y)/(pi Y); Y == 0 returns the limit 1 instead of dividing 0 by 0. For
// example, Y = 0.5 gives sin(pi/2)/(pi/2), about 0.6366.
float QorSinc(float Y) {
  if (Y == 0.0f) return 1.0f;
  const float P = Single(Pi * double(Y));
  return Single(std::sin(double(P)) / double(P));
}

// Both ends are inclusive, so a sample exactly half a pixel away on either side gets weight 1 and
// such an output has two equal taps.
float TQorBoxKernel::Filter(float X) const { return (X >= -0.5f && X <= 0.5f) ? 1.0f : 0.0f; }

// Tent of radius 1; for example X = 0.25 gives 0.75, and X = ±1 already gives 0.
float TQorLinearKernel::Filter(float X) const {
  const float A = std::fabs(X);
  return A < 1.0f ? Single(1.0 - double(A)) : 0.0f;
}

// Raised cosine: 1 at X = 0, 0.5 at |X| = 0.5, and 0 from |X| = 1 on.
float TQorCosineKernel::Filter(float X) const {
  if (std::fabs(X) >= 1.0f) return 0.0f;
  return Single((std::cos(Pi * double(X)) + 1.0) / 2.0);
}

// Cubic B-spline: at 0 the weight is 2/3, and at |X| = 1 both pieces give 1/6, so the curve is
// continuous; no weight is negative, so it smooths and never overshoots.
float TQorSplineKernel::Filter(float X) const {
  const double A = std::fabs(X);
  if (A < 1.0) {
    const double A2 = A * A;
    return Single(A * (A2 * 0.5) - A2 + 2.0 / 3.0);
  }
  if (A < 2.0) {
    const double T = 2.0 - A;
    return Single(T * T * T / 6.0);
  }
  return 0.0f;
}

// Piecewise cubic of radius 2: 16/18 at 0, 1/18 at |X| = 1 from either piece, and a small negative
// lobe between 1 and 2 (about -0.035 at 1.5).
float TQorMitchellKernel::Filter(float X) const {
  const double A = std::fabs(X);
  const double A2 = A * A, A3 = A2 * A;
  if (A < 1.0) return Single((7.0 * A3 - 12.0 * A2 + 16.0 / 3.0) / 6.0);
  if (A < 2.0) return Single((-7.0 / 3.0 * A3 + 12.0 * A2 - 20.0 * A + 32.0 / 3.0) / 6.0);
  return 0.0f;
}

// Coeff is the only published property, saved and loaded under the name "Coeff".
std::vector<TPublishedProperty> TQorCubicKernel::PublishedProperties() const {
  return {FieldProperty<TQorCubicKernel, &TQorCubicKernel::Coeff>("Coeff")};
}

// One decimal only, so Coeff = -0.5 reads "Bicubic Coeff = -0.5" while -0.75 shows in rounded
// form.
void TQorCubicKernel::GetName(std::string &Name) const {
  char Text[64];
  std::snprintf(Text, sizeof Text, "Bicubic Coeff = %.1f", double(Coeff));
  Name = Text;
}

float TQorCubicKernel::Filter(float X) const {
  const double A = std::fabs(X), a = Coeff;
  const double A2 = A * A, A3 = A2 * A;
  if (A < 1.0) return Single((a + 2.0) * A3 - (a + 3.0) * A2 + 1.0);
  if (A < 2.0) return Single(a * (A3 - 5.0 * A2 + 8.0 * A - 4.0));
  return 0.0f;
}

// Bias is listed before Tension, which fixes the order of their saved lines.
std::vector<TPublishedProperty> TQorHermiteKernel::PublishedProperties() const {
  return {FieldProperty<TQorHermiteKernel, &TQorHermiteKernel::Bias>("Bias"),
          FieldProperty<TQorHermiteKernel, &TQorHermiteKernel::Tension>("Tension")};
}

void TQorHermiteKernel::GetName(std::string &Name) const {
  char Text[96];
  std::snprintf(Text, sizeof Text, "Hermite, Biais %.1f, Tension %.1f", double(Bias), double(Tension));
  Name = Text;
}

// Works per integer cell: C = floor(X) picks one of four pieces for X in [-2, 2), and t is the
// distance from C to X in [0, 1). The Hermite basis values h00, h01, h10, h11 at t are mixed with
// tangent scales TB1 and TB2 from Tension and Bias. With Tension 0 and Bias 0, T0 = 0.5 and TB1 =
// TB2 = 0.5; at X = 0 (C = 0, t = 0) h00 is 1 and the rest 0, so the weight is 1, while X = -1 and
// X = 1 give 0.
float TQorHermiteKernel::Filter(float X) const {
  const float T0 = Single((1.0 - double(Tension)) * 0.5);
  const float TB1 = Single((1.0 + double(Bias)) * double(T0));
  const float TB2 = Single((1.0 - double(Bias)) * double(T0));
  const double Floor = std::floor(double(X));
  if (Floor < -2.0 || Floor > 1.0) return 0.0f;
  const int C = int(Floor);
  const float t = std::fabs(Single(double(C) - double(X)));
  const float t2 = Single(double(t) * t);
  const float t3 = Single(double(t2) * t);
  const float h10 = Single(double(t3) - 2.0 * t2 + t);
  const float h11 = Single(double(t3) - t2);
  const float h01 = Single(-2.0 * t3 + 3.0 * t2);
  const float h00 = Single(1.0 - double(h01));
  switch (C) {
    case -2: return Single(double(h11) * TB2);
    case -1: return Single(double(h10) * TB2 + h01 + (double(TB1) - TB2) * h11);
    case 0: return Single((double(TB1) - TB2) * h10 + h00 - double(h11) * TB1);
    case 1: return Single(-double(h10) * TB1);
    default: return 0.0f;
  }
}

// Width goes through Width() and SetWidth, so a loaded value is capped the same way as one set in
// code.
std::vector<TPublishedProperty> TQorWindowedSincKernel::PublishedProperties() const {
  return {{"Width", [](const TQorPersistent &I) { return static_cast<const TQorWindowedSincKernel &>(I).Width(); },
           [](TQorPersistent &I, float V) { static_cast<TQorWindowedSincKernel &>(I).SetWidth(V); }}};
}

// Only an upper cap: 6 is stored as 4, while values below the cap, including 0 or negatives, are
// stored as given.
void TQorWindowedSincKernel::SetWidth(float Value) { FWidth = std::min(Value, 4.0f); }

// Zero from |X| = FWidth on; inside that radius the window and the sinc both get the non-negative
// distance |X|.
float TQorWindowedSincKernel::Filter(float X) const {
  const float A = std::fabs(X);
  if (A >= FWidth) return 0.0f;
  return Single(double(Window(A)) * double(QorSinc(A)));
}

// Lanczos window sinc(X / FWidth): 1 at 0, reaching 0 at X = FWidth, where Filter already cuts
// off.
float TQorLanczosKernel::Window(float X) const { return QorSinc(Single(double(X) / double(FWidth))); }

// Sigma comes after the inherited Width, so the saved lines read Width then Sigma.
std::vector<TPublishedProperty> TQorGaussianKernel::PublishedProperties() const {
  std::vector<TPublishedProperty> Properties = TQorWindowedSincKernel::PublishedProperties();
  Properties.push_back(FieldProperty<TQorGaussianKernel, &TQorGaussianKernel::Sigma>("Sigma"));
  return Properties;
}

// 2^(-X²/Sigma) is 1 at 0 and halves at X = sqrt(Sigma); for example Sigma = 1, X = 1 gives 0.5.
float TQorGaussianKernel::Window(float X) const {
  return Single(std::pow(2.0, -(double(X) * X) / double(Sigma)));
}

// At X = 0 the terms sum to 0.42 + 0.5 + 0.08 = 1; at X = FWidth they sum to 0.42 - 0.5 + 0.08 =
// 0.
float TQorBlackmanKernel::Window(float X) const {
  const float P = Single(Pi * double(X) / double(FWidth));
  return Single(0.42 + 0.5 * std::cos(double(P)) + 0.08 * std::cos(2.0 * P));
}

// 1 at X = 0, falling to 0 at X = FWidth.
float TQorHannKernel::Window(float X) const {
  return Single(0.5 + 0.5 * std::cos(Pi * double(X) / double(FWidth)));
}

// 1 at X = 0 but 0.54 - 0.46 = 0.08 at X = FWidth, so the window ends in a small step where Filter
// cuts off.
float TQorHammingKernel::Window(float X) const {
  return Single(0.54 + 0.46 * std::cos(Pi * double(X) / double(FWidth)));
}

// Coeff is read and written directly; Width is read through GetWidth() but written straight to the
// Width member, with no cap applied.
std::vector<TPublishedProperty> TQORSinshKernel::PublishedProperties() const {
  return {FieldProperty<TQORSinshKernel, &TQORSinshKernel::Coeff>("Coeff"),
          {"Width", [](const TQorPersistent &I) { return static_cast<const TQORSinshKernel &>(I).GetWidth(); },
           [](TQorPersistent &I, float V) { static_cast<TQORSinshKernel &>(I).Width = V; }}};
}

// The limit at 0 is 1 and is returned directly to avoid 0/0; elsewhere sin(pi X) makes the weight
// 0 at every nonzero integer X.
float TQORSinshKernel::Filter(float X) const {
  if (X == 0.0f) return 1.0f;
  const double c = Coeff;
  return Single(c * std::sin(Pi * double(X)) / std::sinh(Pi * c * double(X)));
}

namespace {

// One registry entry: the class name reported for an index and a factory for that class.
struct TKernelClass {
  const char *Name;
  std::unique_ptr<TQorKernelBase> (*Create)();
};

// Returns a default-constructed TKernel, owned by the caller through the base pointer.
template <typename TKernel>
std::unique_ptr<TQorKernelBase> Make() {
  return std::make_unique<TKernel>();
}

// A kernel's position in this table is the index that KernelClassName and CreateKernel accept.
const TKernelClass KernelClasses[KernelClassCount] = {
    {"TQorBoxKernel", Make<TQorBoxKernel>},           {"TQorFastBoxKernel", Make<TQorFastBoxKernel>},
    {"TQorLinearKernel", Make<TQorLinearKernel>},     {"TQorFastLinearKernel", Make<TQorFastLinearKernel>},
    {"TQorCosineKernel", Make<TQorCosineKernel>},     {"TQorSplineKernel", Make<TQorSplineKernel>},
    {"TQorMitchellKernel", Make<TQorMitchellKernel>}, {"TQorCubicKernel", Make<TQorCubicKernel>},
    {"TQorHermiteKernel", Make<TQorHermiteKernel>},   {"TQorLanczosKernel", Make<TQorLanczosKernel>},
    {"TQorGaussianKernel", Make<TQorGaussianKernel>}, {"TQorBlackmanKernel", Make<TQorBlackmanKernel>},
    {"TQorHannKernel", Make<TQorHannKernel>},         {"TQorHammingKernel", Make<TQorHammingKernel>},
    {"TQORSinshKernel", Make<TQORSinshKernel>},
};

}  // namespace

// nullptr for an index outside 0 .. KernelClassCount-1.
const char *KernelClassName(int Index) {
  return Index >= 0 && Index < KernelClassCount ? KernelClasses[Index].Name : nullptr;
}

// nullptr for an index out of range; otherwise a new kernel owned by the caller.
std::unique_ptr<TQorKernelBase> CreateKernel(int Index) {
  if (Index < 0 || Index >= KernelClassCount) return nullptr;
  return KernelClasses[Index].Create();
}

}  // namespace qor

// The resampling job.

namespace qor {

namespace {

// The blends of finished rows onto the destination, by the source's alpha
// mode. A 32-bit pixel's alpha is its most significant byte (byte 3).
void Blend32Constant(const std::uint8_t *S, std::uint8_t *D, int Count, int M) {
  // M is narrowed to a byte; the routine is whichever one the dispatch entry currently has active.
  BlendConstAlpha32.Active()(S, D, Count, std::uint8_t(M));
}

// M of 255 or more uses the routine without a master factor; below that the form that also scales
// by M.
void Blend32PixelAlpha(const std::uint8_t *S, std::uint8_t *D, int Count, int M) {
  if (M >= 255)
    BlendPixelAlpha32.Active()(S, D, Count);
  else
    BlendPixelAlphaM32.Active()(S, D, Count, std::uint8_t(M));
}

// Count is in bytes, so any packed size works; packed callers pass pixels times Bpp.
void BlendBytesConstant(const std::uint8_t *S, std::uint8_t *D, int Count, int M) {
  BlendConstAlphaBytes.Active()(S, D, Count, std::uint8_t(M));
}

// Same split on M as the 32-bit form; Alpha holds one byte per sample of S.
void BlendBytesAlpha(const std::uint8_t *S, std::uint8_t *D, int Count, int M, const std::uint8_t *Alpha) {
  if (M >= 255)
    BlendAlphaRowBytes.Active()(S, D, Count, Alpha);
  else
    BlendAlphaRowMBytes.Active()(S, D, Count, std::uint8_t(M), Alpha);
}

// VShift and HShift are the chroma subsampling shifts, and Stride is the distance between the
// alpha rows that are combined.
void SubsampleAlphaRow(const std::uint8_t *Alpha, std::uint8_t *Out, int Count, int VShift, int HShift, int Stride) {
  SubsampleAlpha.Active()(Alpha, Out, Count, VShift, HShift, Stride);
}

// The layouts the resampler has rows for: 8-bit planar YUV with three or
// four planes, and packed 8-bit samples of 32 or 24 bits a pixel.
bool IsPlanar8(TPixFmt F) {
  // Planar (layout 0), at least three planes, 8 bits per sample.
  const TPixelFormatInformation &I = PixelFormatInfo(F);
  return I.Layout == 0 && I.Planes >= 3 && I.Depth == 8;
}
// Packed (layout 1), 8 bits per sample, and exactly BitsPerPixel bits per pixel.
bool IsPacked8(TPixFmt F, int BitsPerPixel) {
  const TPixelFormatInformation &I = PixelFormatInfo(F);
  return I.Layout == 1 && I.Depth == 8 && I.BitsPerPixel == BitsPerPixel;
}
bool Is32(TPixFmt F) { return IsPacked8(F, 32); }
bool Is24(TPixFmt F) { return IsPacked8(F, 24); }

// calloc zero-fills the row and yields null on failure, which every caller checks; ReleaseJob
// frees the rows with std::free.
template <typename T>
T *AllocRow(size_t Bytes) {
  // A little spare room past the end for the SIMD forms' loads.
  return static_cast<T *>(std::calloc(Bytes + 64, 1));
}

// Right and Bottom are exclusive, so a rectangle may reach the buffer's width and height, and an
// empty rectangle (Left == Right) passes.
bool InsideBuffer(const TRect32 &R, const TPictureBuffer &B) {
  return R.Left >= 0 && R.Top >= 0 && R.Right <= B.Width && R.Bottom <= B.Height && R.Left <= R.Right &&
         R.Top <= R.Bottom;
}

// The format must declare alpha and plane 3 must be present.
bool AlphaPlaneOf(const TPictureBuffer &B) { return PixelFormatInfo(B.Format).Alpha && B.Planes[3] != nullptr; }

// How finished rows of a packed source (Bpp bytes a pixel) reach the
// destination, by its alpha mode and constant M. A constant of 255 copies;
// so does mode 2 with M = 255 when the pixels carry no alpha byte (Bpp 3).
// Mode 2 with M = 0 leaves the destination as it is, as do unknown modes.
enum class TPackedDraw { Skip, Copy, Constant, PixelAlpha };
// Traces: mode 0 copies at any M; mode 2 with M = 255 copies at Bpp 3 but gives PixelAlpha at Bpp
// 4; mode 2 with M = 128 at Bpp 3 gives Constant; mode 1 with M = 0 gives Constant.
TPackedDraw PackedDraw(int Mode, int M, int Bpp) {
  if (Mode == 0 || (M >= 255 && (Mode == 1 || (Mode == 2 && Bpp != 4)))) return TPackedDraw::Copy;
  if (Mode == 1) return TPackedDraw::Constant;
  if (Mode == 2) return M == 0 ? TPackedDraw::Skip : Bpp == 4 ? TPackedDraw::PixelAlpha : TPackedDraw::Constant;
  return TPackedDraw::Skip;
}

// Blends Count pixels of S over D by Draw (Constant or PixelAlpha).
void BlendPackedRow(TPackedDraw Draw, const std::uint8_t *S, std::uint8_t *D, int Count, int Bpp, int M) {
  // PixelAlpha only arises with Bpp 4; a 24-bit constant blend goes through the byte routine, with
  // the row length in bytes.
  if (Draw == TPackedDraw::PixelAlpha)
    Blend32PixelAlpha(S, D, Count, M);
  else if (Bpp == 4)
    Blend32Constant(S, D, Count, M);
  else
    BlendBytesConstant(S, D, Count * Bpp, M);
}

// The alpha mode a planar source is drawn with: 0 copied, 1 blended with the
// constant, 2 blended by the alpha plane, -1 not drawn. A constant of 255
// copies, and mode 2 without an alpha plane falls back to the constant.
int PlanarDrawMode(const TPictureBuffer &Source) {
  // Traces: mode 1 with M = 255 gives 0; mode 2 without an alpha plane gives 1 when M = 100 and 0
  // when M = 255; mode 2 with an alpha plane stays 2 even at M = 255; mode 3 gives -1.
  const int Mode = Source.AlphaMode, M = Source.MasterAlpha;
  if (Mode == 1 && M >= 255) return 0;
  if (Mode == 2 && !AlphaPlaneOf(Source)) return M < 255 ? 1 : 0;
  return Mode >= 0 && Mode <= 2 ? Mode : -1;
}

// 32-bit and 24-bit rows: vertical pass, horizontal pass (or clamp), then
// the source's alpha mode decides how the row reaches the destination.
template <int Bpp>
void PackedRowLoop(TResampleJob &Job, const TPictureBuffer &Source, TPictureBuffer &Dest) {
  // Called for every slice row after SetupRun has built VertY and either HorzY or CopyClamp.
  const int M = Source.MasterAlpha;
  const TPackedDraw Draw = PackedDraw(Source.AlphaMode, M, Bpp);
  if (Draw == TPackedDraw::Skip) return;
  const bool Direct = Draw == TPackedDraw::Copy;
  // Base is row 0 at the source rectangle's left edge; VertY's offsets are absolute source rows
  // times the stride, so the vertical pass reaches each row from here.
  const std::uint8_t *Base = Source.Planes[0] + std::ptrdiff_t(Job.SourceRect.Left) * Bpp;
  // Bytes from the destination rectangle's left edge to the slice's left edge, used only by
  // copy-and-clamp, where intermediate pixel i maps to destination column DestRect.Left + i. For
  // example, slice left 10, destination left 4 and Bpp 4 give 24.
  const int Shift = (Job.SliceRect.Left - Job.DestRect.Left) * Bpp;
  for (int n = 0; n < Job.SliceHeight; ++n) {
    const int Row = Job.SliceRect.Top + n;
    // VertY was built for the slice's rows only, so header n belongs to slice row n.
    Job.Vertical(Base, Job.Intermediate, Job.SourceWidth, Job.VertY.Header(n));
    std::uint8_t *DestRow = Dest.Planes[0] + std::ptrdiff_t(Row) * Dest.Strides[0] +
                            std::ptrdiff_t(Job.SliceRect.Left) * Bpp;
    // A copy writes straight into the destination row; a blend first fills OutputRow.
    std::uint8_t *Target = Direct ? DestRow : Job.OutputRow;
    if (Job.CopyClamp)
      Job.CopyClamp(Job.Intermediate + Shift, Target, Job.SliceWidth, 255, 0);
    else if (!Job.HorzPrepared.empty())
      Horizontal32PreparedAvx2(Job.Intermediate, Target, Job.SliceWidth, 255, 0, Job.HorzPrepared.data(),
                               Job.HorzY.Memory);
    else
      Job.Horizontal(Job.Intermediate, Target, Job.SliceWidth, 255, 0, Job.HorzY.Memory);
    // Blends the finished OutputRow onto the destination with the constant or per-pixel alpha.
    if (!Direct) BlendPackedRow(Draw, Job.OutputRow, DestRow, Job.SliceWidth, Bpp, M);
  }
}

// One plane's rows of the slice: Rows rows from the tables VT / HT.
struct TPlanePass {
  const std::uint8_t *Base;  // (source left, row 0) of the plane
  std::uint8_t *Dest;        // (slice left, slice top) of the plane
  int DestStride;
  // Shift is in samples: destination-rectangle left to slice left, used only when HT is null.
  int SourceWidth, SliceWidth, Rows, Shift;
  const TWeightTable *VT, *HT;  // HT null: copy and clamp
  // Clamp range of the output samples, for example 16..235 for video luma.
  int Max, Min;
};

// Row n: the vertical pass of VT into Intermediate, then the horizontal pass of HT or a shifted
// copy-and-clamp into Target.
void PlaneRow(TResampleJob &Job, const TPlanePass &P, int n, std::uint8_t *Target) {
  Job.Vertical(P.Base, Job.Intermediate, P.SourceWidth, P.VT->Header(n));
  if (P.HT)
    Job.Horizontal(Job.Intermediate, Target, P.SliceWidth, P.Max, P.Min, P.HT->Memory);
  else
    Job.CopyClamp(Job.Intermediate + P.Shift, Target, P.SliceWidth, P.Max, P.Min);
}

// Writes row n of one plane: directly (mode 0), blended with the constant M
// (mode 1) or with the alpha rows AlphaRows (mode 2), subsampled to the
// plane's resolution by the shifts.
void PlaneRowOut(TResampleJob &Job, const TPlanePass &P, int n, int Mode, int M, const std::uint8_t *AlphaRows,
                 int AlphaStride, int VShift, int HShift) {
  // Destination row n of the slice; only mode 0 writes into it directly.
  std::uint8_t *DestRow = P.Dest + std::ptrdiff_t(n) * P.DestStride;
  if (Mode == 0) {
    PlaneRow(Job, P, n, DestRow);
    return;
  }
  // Modes 1 and 2 need the resampled row in OutputRow before blending.
  PlaneRow(Job, P, n, Job.OutputRow);
  if (Mode == 1) {
    BlendBytesConstant(Job.OutputRow, DestRow, P.SliceWidth, M);
  } else if (VShift == 0 && HShift == 0) {
    // At full resolution, row n of the alpha band weighs row n of the plane.
    BlendBytesAlpha(Job.OutputRow, DestRow, P.SliceWidth, M, AlphaRows + std::ptrdiff_t(n) * AlphaStride);
  } else {
    // Chroma row n uses band rows from n << VShift; with VShift 1, chroma row 3 starts at band row
    // 6, reduced by SubsampleAlpha to the plane's resolution.
    SubsampleAlphaRow(AlphaRows + std::ptrdiff_t(n << VShift) * AlphaStride, Job.ChromaAlphaRow, P.SliceWidth, VShift,
                      HShift, AlphaStride);
    BlendBytesAlpha(Job.OutputRow, DestRow, P.SliceWidth, M, Job.ChromaAlphaRow);
  }
}

// Zero shifts, so this runs only for planes at full resolution.
void PlanePassRun(TResampleJob &Job, const TPlanePass &P, int Mode, int M, const std::uint8_t *AlphaRows,
                  int AlphaStride) {
  for (int n = 0; n < P.Rows; ++n) PlaneRowOut(Job, P, n, Mode, M, AlphaRows, AlphaStride, 0, 0);
}

// Luma (and alpha) rows at full resolution first, then the chroma rows, each by the planar draw
// mode.
void PlanarRowLoop(TResampleJob &Job, const TPictureBuffer &Source, TPictureBuffer &Dest) {
  const TPixelFormatInformation &Info = PixelFormatInfo(Dest.Format);
  // Family 2 clamps luma to 16..235 and chroma to 16..239; other families use 0..255.
  const bool Video = Info.Family == 2;
  const int Mode = PlanarDrawMode(Source), M = Source.MasterAlpha;
  if (Mode < 0) return;
  const int HS = Info.ChromaShiftH, VS = Info.ChromaShiftV;

  // An HT without memory means equal widths, so the pass copies and clamps instead.
  auto Pass = [&](int Plane, const TWeightTable &VT, const TWeightTable &HT, const TRect32 &Src, const TRect32 &Dst,
                  const TRect32 &Slice, int Max, int Min) {
    TPlanePass P;
    // Row 0 at the rectangle's left edge; the rows come from VT's offsets.
    P.Base = Source.Planes[Plane] + Src.Left;
    P.Dest = Dest.Planes[Plane] + std::ptrdiff_t(Slice.Top) * Dest.Strides[Plane] + Slice.Left;
    P.DestStride = Dest.Strides[Plane];
    P.SourceWidth = Src.Width();
    P.SliceWidth = Slice.Width();
    P.Rows = Slice.Height();
    P.Shift = Slice.Left - Dst.Left;
    P.VT = &VT;
    P.HT = HT.Memory ? &HT : nullptr;
    P.Max = Max;
    P.Min = Min;
    return P;
  };

  // The luma tables serve plane 3 only because VertY's offsets were scaled by Strides[0], so the
  // alpha plane must have the same stride.
  const bool BothAlpha = AlphaPlaneOf(Source) && AlphaPlaneOf(Dest) && Source.Strides[3] == Source.Strides[0];
  // Mode 2 needs the resampled alpha first: it is written to AlphaBand in mode 0, then used as the
  // weights of every plane.
  if (Mode == 2) {
    // The slice's alpha, resampled once, weighs every plane.
    TPlanePass A = Pass(3, Job.VertY, Job.HorzY, Job.SourceRect, Job.DestRect, Job.SliceRect, 255, 0);
    A.Dest = Job.AlphaBand;
    A.DestStride = Job.AlphaBandStride;
    PlanePassRun(Job, A, 0, 255, nullptr, 0);
  }
  // Luma is clamped to the video or full range and blended by the draw mode.
  PlanePassRun(Job, Pass(0, Job.VertY, Job.HorzY, Job.SourceRect, Job.DestRect, Job.SliceRect, Video ? 235 : 255,
                         Video ? 16 : 0),
               Mode, M, Job.AlphaBand, Job.AlphaBandStride);
  // A destination alpha plane gets the resampled source alpha with the same mode.
  if (BothAlpha)
    PlanePassRun(Job, Pass(3, Job.VertY, Job.HorzY, Job.SourceRect, Job.DestRect, Job.SliceRect, 255, 0), Mode, M,
                 Job.AlphaBand, Job.AlphaBandStride);
  const int CMax = Video ? 239 : 255, CMin = Video ? 16 : 0;
  const TPlanePass U = Pass(1, Job.VertU, Job.HorzU, Job.ChromaSourceRect, Job.ChromaDestRect, Job.ChromaSliceRect, CMax, CMin);
  // When the chroma strides are equal, SetupRun built only the U tables and V reuses them.
  const TPlanePass V = Pass(2, Job.ChromaShared ? Job.VertU : Job.VertV, Job.ChromaShared ? Job.HorzU : Job.HorzV,
                            Job.ChromaSourceRect, Job.ChromaDestRect, Job.ChromaSliceRect, CMax, CMin);
  // The chroma rows interleave: U then V of each row.
  for (int n = 0; n < U.Rows; ++n) {
    // U and V each have their own destination row, but both read the same alpha band rows.
    PlaneRowOut(Job, U, n, Mode, M, Job.AlphaBand, Job.AlphaBandStride, VS, HS);
    PlaneRowOut(Job, V, n, Mode, M, Job.AlphaBand, Job.AlphaBandStride, VS, HS);
  }
}

// Left and top round down, right and bottom round up; with shift 1, [3, 9) becomes [1, 5).
TRect32 ChromaRect(const TRect32 &R, int HS, int VS) {
  return {R.Left >> HS, R.Top >> VS, (R.Right + (1 << HS) - 1) >> HS, (R.Bottom + (1 << VS) - 1) >> VS};
}

// Runs once: it validates, builds the tables and buffers, installs the row loop in Job.Run and
// runs it.
void SetupRun(TResampleJob &Job, const TPictureBuffer &Source, TPictureBuffer &Dest) {
  const TPixelFormatInformation &SI = PixelFormatInfo(Source.Format);
  const TPixelFormatInformation &DI = PixelFormatInfo(Dest.Format);
  if (SI.BaseFormat != DI.BaseFormat)
    AssertionFailure("Rescale AND pixel format conversion in a single operation not implemented yet", UnitPath, 1137);
  if (!Job.Kernel) AssertionFailure("no Y kernels", UnitPath, 1138);
  // Ready is false after PrepareJob got no kernel, or after an earlier setup failed.
  if (!Job.Ready) return;
  // Rectangles outside either picture, or empty ones, write nothing.
  if (!InsideBuffer(Job.SourceRect, Source) || !InsideBuffer(Job.DestRect, Dest) ||
      !InsideBuffer(Job.SliceRect, Dest) || Job.SourceWidth <= 0 || Job.SourceHeight <= 0 ||
      Job.SliceWidth <= 0 || Job.SliceHeight <= 0 || !Source.Planes[0] || !Dest.Planes[0]) {
    Job.Ready = false;
    return;
  }
  // The CPU level sets the group size of the horizontal tables, which has to match the row
  // routines chosen from the same level.
  const int Level = CpuLevel();
  const TPixFmt F = Source.Format;
  TQorKernelBase &K = *Job.Kernel;
  const TRect32 &S = Job.SourceRect, &D = Job.DestRect, &L = Job.SliceRect;
  bool Built = true;
  if (IsPlanar8(F)) {
    const int GS = PlanarGroupSize(Level);
    const int HS = SI.ChromaShiftH, VS = SI.ChromaShiftV;
    Job.ChromaSourceRect = ChromaRect(S, HS, VS);
    Job.ChromaDestRect = ChromaRect(D, HS, VS);
    Job.ChromaSliceRect = ChromaRect(L, HS, VS);
    const TRect32 &CS = Job.ChromaSourceRect, &CD = Job.ChromaDestRect, &CL = Job.ChromaSliceRect;
    if (!Source.Planes[1] || !Source.Planes[2] || !Dest.Planes[1] || !Dest.Planes[2]) {
      Job.Ready = false;
      return;
    }
    if (Job.SourceWidth != Job.DestWidth) {
      // SrcStart 0 and stride 1 because the horizontal pass reads Intermediate, which starts at
      // the source's left edge; only the slice columns L.Left..L.Right-1 get entries.
      Built &= BuildWeights(0, Job.SourceWidth, D.Left, 6, Job.HorzY, GS, 1, K, L.Right, L.Left, D.Right);
      Job.Horizontal = HorizontalPlanarRows.Active();
    } else {
      // Equal widths build no horizontal table; copy-and-clamp moves the row by Shift instead.
      Job.CopyClamp = CopyClampPlanarRows.Active();
    }
    // One header per slice row (GroupSize 1); offsets are source rows times Strides[0], in bytes.
    Built &= BuildWeights(S.Top, S.Bottom, D.Top, 6, Job.VertY, 1, Source.Strides[0], K, L.Bottom, L.Top, D.Bottom);
    // Without a chroma kernel, chroma is resampled with the luma kernel.
    TQorKernelBase &CK = Job.ChromaKernel ? *Job.ChromaKernel : K;
    // A chroma rectangle can be empty after rounding; then no chroma table is built and the chroma
    // loop runs no row.
    const bool ChromaEmpty = CL.Width() <= 0 || CL.Height() <= 0 || CS.Width() <= 0 || CS.Height() <= 0;
    if (!ChromaEmpty) {
      if (Job.SourceWidth != Job.DestWidth)
        Built &= BuildWeights(0, CS.Width(), CD.Left, 6, Job.HorzU, GS, 1, CK, CL.Right, CL.Left, CD.Right);
      Built &= BuildWeights(CS.Top, CS.Bottom, CD.Top, 6, Job.VertU, 1, Source.Strides[1], CK, CL.Bottom, CL.Top,
                            CD.Bottom);
      // Vertical offsets are byte offsets from the stride, so the U tables serve V only when both
      // planes share a stride.
      Job.ChromaShared = Source.Strides[1] == Source.Strides[2];
      if (!Job.ChromaShared) {
        if (Job.SourceWidth != Job.DestWidth)
          Built &= BuildWeights(0, CS.Width(), CD.Left, 6, Job.HorzV, GS, 1, CK, CL.Right, CL.Left, CD.Right);
        Built &= BuildWeights(CS.Top, CS.Bottom, CD.Top, 6, Job.VertV, 1, Source.Strides[2], CK, CL.Bottom, CL.Top,
                              CD.Bottom);
      }
    } else {
      Job.ChromaShared = true;
    }
    Job.Vertical = VerticalPlanarRows.Active();
    // AllocRow takes bytes: SourceWidth * 2 bytes hold one 16-bit value per sample.
    Job.Intermediate = AllocRow<std::int16_t>(size_t(Job.SourceWidth) * 2);
    Job.OutputRow = AllocRow<std::uint8_t>(size_t(Job.SliceWidth));
    bool Buffers = Job.Intermediate && Job.OutputRow;
    if (SI.BaseFormat != PFMT_YUV444P) {
      // One sample per chroma column, plus one for an odd width.
      Job.ChromaAlphaRow = AllocRow<std::uint8_t>(size_t(Job.SliceWidth >> HS) + 1);
      Buffers &= Job.ChromaAlphaRow != nullptr;
    }
    if (SI.Alpha) {
      // Band stride rounded up to 16, for example 100 becomes 112.
      Job.AlphaBandStride = (Job.SliceWidth + 15) & ~15;
      // Rows up to the next chroma row boundary, so subsampling never reads
      // past the band.
      const int Rows = ((Job.SliceHeight >> VS) + 1) << VS;
      // With SliceHeight 7 and VS 1, Rows is (3 + 1) << 1 = 8.
      Job.AlphaBand = AllocRow<std::uint8_t>(size_t(Job.AlphaBandStride) * Rows);
      Buffers &= Job.AlphaBand != nullptr;
    }
    // Buffers allocated before a failure stay in Job until ReleaseJob frees them.
    if (!Buffers || !Built) {
      Job.Ready = false;
      return;
    }
    // Later calls of Job.Run go straight to this loop without repeating setup.
    Job.Run = PlanarRowLoop;
  } else if (Is32(F) || Is24(F)) {
    const int Bpp = Is32(F) ? 4 : 3;
    const int GS = PackedGroupSize(Level);
    if (Job.SourceWidth != Job.DestWidth) {
      Built &= BuildWeights(0, Job.SourceWidth, D.Left, 6, Job.HorzY, GS, Bpp, K, L.Right, L.Left, D.Right);
      Job.Horizontal = Bpp == 4 ? Horizontal32Rows.Active() : Horizontal24Rows.Active();
    } else {
      Job.CopyClamp = Bpp == 4 ? CopyClamp32Rows.Active() : CopyClamp24Rows.Active();
    }
    Built &= BuildWeights(S.Top, S.Bottom, D.Top, 6, Job.VertY, 1, Source.Strides[0], K, L.Bottom, L.Top, D.Bottom);
    Job.Vertical = Bpp == 4 ? Vertical32Rows.Active() : Vertical24Rows.Active();
    // 8 bytes per source pixel, four 16-bit values each.
    Job.Intermediate = AllocRow<std::int16_t>(size_t(Job.SourceWidth) * 8);
    Job.OutputRow = AllocRow<std::uint8_t>(size_t(Job.SliceWidth) * 4);
    if (!Job.Intermediate || !Job.OutputRow || !Built) {
      Job.Ready = false;
      return;
    }
    // The prepared form of the horizontal table is built only when the active 32-bit routine is
    // the AVX2 one; PackedRowLoop uses it whenever HorzPrepared is not empty.
    if (Bpp == 4 && Job.Horizontal != nullptr && Job.Horizontal == Avx2ResampleRows.Horizontal32)
      PrepareHorizontal32Avx2(Job.HorzY.Memory, Job.SliceWidth, Job.HorzPrepared);
    Job.Run = Bpp == 4 ? PackedRowLoop<4> : PackedRowLoop<3>;
  } else {
    Job.Ready = false;
    AssertionFailure("rescale under this format not yet implemented", UnitPath, 1389);
  }
  // Processes the first slice at once with the loop just installed.
  Job.Run(Job, Source, Dest);
}

// Same size: the slice's pixels are copied (or blended) from the matching
// source position.
void CopyRun(TResampleJob &Job, const TPictureBuffer &Source, TPictureBuffer &Dest) {
  const TPixelFormatInformation &SI = PixelFormatInfo(Source.Format);
  const TPixelFormatInformation &DI = PixelFormatInfo(Dest.Format);
  if (SI.BaseFormat != DI.BaseFormat)
    AssertionFailure("Rescale AND pixel format conversion in a single operation not implemented yet", UnitPath, 1137);
  // The slice moved into source coordinates by the offset between the rectangles; for example,
  // source left 20, destination left 5 and slice left 8 give From.Left = 23.
  TRect32 From = Job.SliceRect;
  const int DX = Job.SourceRect.Left - Job.DestRect.Left, DY = Job.SourceRect.Top - Job.DestRect.Top;
  From.Left += DX;
  From.Right += DX;
  From.Top += DY;
  From.Bottom += DY;
  // Only the moved slice and the destination slice have to fit; the full rectangles are not
  // checked here.
  if (!InsideBuffer(From, Source) || !InsideBuffer(Job.SliceRect, Dest) || Job.SliceWidth <= 0 ||
      Job.SliceHeight <= 0 || !Source.Planes[0] || !Dest.Planes[0]) {
    Job.Ready = false;
    return;
  }
  const int M = Source.MasterAlpha;
  const TRect32 &L = Job.SliceRect;
  // Every packed layout takes this path, with Bpp from the format's bits per pixel; a Bpp below 1
  // writes nothing.
  if (Is32(Source.Format) || Is24(Source.Format) || SI.Layout == 1) {
    const int Bpp = SI.BitsPerPixel / 8;
    if (Bpp <= 0) return;
    const TPackedDraw Draw = PackedDraw(Source.AlphaMode, M, Bpp);
    if (Draw == TPackedDraw::Skip) return;
    for (int y = 0; y < L.Height(); ++y) {
      const std::uint8_t *S = Source.Planes[0] + std::ptrdiff_t(From.Top + y) * Source.Strides[0] + std::ptrdiff_t(From.Left) * Bpp;
      std::uint8_t *D = Dest.Planes[0] + std::ptrdiff_t(L.Top + y) * Dest.Strides[0] + std::ptrdiff_t(L.Left) * Bpp;
      if (Draw == TPackedDraw::Copy)
        std::memcpy(D, S, size_t(L.Width()) * Bpp);
      else
        BlendPackedRow(Draw, S, D, L.Width(), Bpp, M);
    }
    return;
  }
  if (!IsPlanar8(Source.Format)) {
    Job.Ready = false;
    AssertionFailure("rescale under this format not yet implemented", UnitPath, 1389);
  }
  // Same effective mode as the resampling path: -1 writes nothing.
  const int Effective = PlanarDrawMode(Source);
  if (Effective < 0) return;
  const int HS = SI.ChromaShiftH, VS = SI.ChromaShiftV;
  // Points at From's top-left sample in the source alpha plane.
  const std::uint8_t *AlphaBase =
      AlphaPlaneOf(Source) ? Source.Planes[3] + std::ptrdiff_t(From.Top) * Source.Strides[3] + From.Left : nullptr;
  std::vector<std::uint8_t> ChromaAlpha(size_t(L.Width() >> HS) + 1);
  // The full-resolution alpha rows of one chroma row, with one spare sample
  // past the last row for an odd width's last pair (never written, so it
  // stays 0).
  std::vector<std::uint8_t> Block(AlphaBase ? (size_t(Source.Strides[3]) << VS) + 16 : 0);
  // A plane absent from either picture is skipped, and plane 3 only when both pictures have alpha.
  for (int Plane = 0; Plane < 4; ++Plane) {
    if (!Source.Planes[Plane] || !Dest.Planes[Plane]) continue;
    if (Plane == 3 && !(AlphaPlaneOf(Source) && AlphaPlaneOf(Dest))) continue;
    const bool Chroma = Plane == 1 || Plane == 2;
    const TRect32 F = Chroma ? ChromaRect(From, HS, VS) : From;
    const TRect32 T = Chroma ? ChromaRect(L, HS, VS) : L;
    // Rounding can differ when From and the slice have different parity: From [3, 9) becomes [1,
    // 5), width 4, while slice [2, 8) becomes [1, 4), width 3, so the smaller one is used.
    const int Rows = std::min(F.Height(), T.Height()), Width = std::min(F.Width(), T.Width());
    const std::uint8_t *S = Source.Planes[Plane] + std::ptrdiff_t(F.Top) * Source.Strides[Plane] + F.Left;
    std::uint8_t *D = Dest.Planes[Plane] + std::ptrdiff_t(T.Top) * Dest.Strides[Plane] + T.Left;
    if (Effective == 0) {
      CopyRows(S, Source.Strides[Plane], D, Dest.Strides[Plane], size_t(Width), Rows);
      continue;
    }
    for (int y = 0; y < Rows; ++y) {
      const std::uint8_t *SR = S + std::ptrdiff_t(y) * Source.Strides[Plane];
      std::uint8_t *DR = D + std::ptrdiff_t(y) * Dest.Strides[Plane];
      if (Effective == 1) {
        BlendBytesConstant(SR, DR, Width, M);
      } else if (!Chroma) {
        // Full-resolution planes, alpha included, are blended by the alpha sample at the same
        // position.
        BlendBytesAlpha(SR, DR, Width, M, AlphaBase + std::ptrdiff_t(y) * Source.Strides[3]);
      } else {
        // Alpha rows below the picture repeat its last row.
        const int Last = From.Height() - 1;
        const int Y0 = std::min(y << VS, Last);
        // Copies the 1 << VS alpha rows of this chroma row into Block from column 0 (hence the
        // -From.Left), so Block.data() + From.Left is the slice's first column.
        for (int r = 0; r < (1 << VS); ++r)
          std::memcpy(Block.data() + size_t(r) * Source.Strides[3],
                      AlphaBase + std::ptrdiff_t(std::min(Y0 + r, Last)) * Source.Strides[3] - From.Left,
                      size_t(Source.Strides[3]));
        SubsampleAlphaRow(Block.data() + From.Left, ChromaAlpha.data(), Width, VS, HS, Source.Strides[3]);
        BlendBytesAlpha(SR, DR, Width, M, ChromaAlpha.data());
      }
    }
  }
}

}  // namespace

// Resets every field of Job to its defaults, then stores the rectangles, their sizes and the
// kernels; no tables are built here.
bool PrepareJob(TResampleJob &Job, const TRect32 &SourceRect, const TRect32 &DestRect, const TRect32 &SliceRect,
                TQorKernelBase *Kernel, TQorKernelBase *ChromaKernel) {
  Job = TResampleJob();
  Job.SourceRect = SourceRect;
  Job.DestRect = DestRect;
  Job.SliceRect = SliceRect;
  Job.SourceWidth = SourceRect.Width();
  Job.SourceHeight = SourceRect.Height();
  Job.DestWidth = DestRect.Width();
  Job.DestHeight = DestRect.Height();
  Job.SliceWidth = SliceRect.Width();
  Job.SliceHeight = SliceRect.Height();
  Job.Kernel = Kernel;
  Job.ChromaKernel = ChromaKernel;
  // Equal sizes need no kernel: the job copies or blends and is ready even when Kernel is null.
  if (Job.SourceWidth == Job.DestWidth && Job.SourceHeight == Job.DestHeight) {
    Job.Run = CopyRun;
    Job.Ready = true;
    return true;
  }
  Job.Run = SetupRun;
  // Scaling is ready only when a luma kernel is given.
  Job.Ready = Kernel != nullptr;
  return Job.Ready;
}

// Frees all six tables and the four row buffers, nulls the row pointers, clears the prepared table
// and marks the job not ready.
void ReleaseJob(TResampleJob &Job) {
  FreeWeights(Job.VertY);
  FreeWeights(Job.VertU);
  FreeWeights(Job.HorzY);
  FreeWeights(Job.HorzU);
  FreeWeights(Job.VertV);
  FreeWeights(Job.HorzV);
  std::free(Job.Intermediate);
  std::free(Job.OutputRow);
  std::free(Job.ChromaAlphaRow);
  std::free(Job.AlphaBand);
  Job.Intermediate = nullptr;
  Job.OutputRow = nullptr;
  Job.ChromaAlphaRow = nullptr;
  Job.AlphaBand = nullptr;
  Job.HorzPrepared = {};
  Job.Ready = false;
}

}  // namespace qor
