/*
 * Resizes 32-bit bitmaps through a numbered table of scalers, each bound to a back end.
 * ResizeBitmap32 looks up the row and sends the job either to the program's own kernel resampler
 * or to libswscale. IPP rows do nothing here. The own resampler runs one job on the calling
 * thread, or for multi-threaded resizes uses a shared TMpBmp32Resampler whose Slice gives each
 * worker a band of destination rows. Optional parameter lines either configure the kernel or
 * become libswscale's two numeric parameters.
 */
#include "U_AllResamplers.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <charconv>
#include <memory>
#include <vector>

namespace qor {

namespace {
using B = TScalerBackEnd;
}

// The row index is the scaler number callers pass in. The third field is the kernel class for
// sbOwn rows and the libswscale flag (SWS_FAST_BILINEAR = 1 up to SWS_SPLINE = 1024) for sbSwscale
// rows.
const TScalerInformation ScalerTable[ScalerCount] = {
    {"Box (QOR)", "Box (QOR)", 0, B::sbOwn},
    {"Fast Box (QOR)", "Fast Box (QOR)", 1, B::sbOwn},
    {"Linear (QOR)", "Linear (QOR)", 2, B::sbOwn},
    {"Fast linear (QOR)", "Fast linear (QOR)", 3, B::sbOwn},
    {"Cosine (QOR)", "Cosine (QOR)", 4, B::sbOwn},
    {"Spline (QOR)", "Spline (QOR)", 5, B::sbOwn},
    // Row 6 runs kernel class 5 (the B-spline), as the table has always had it.
    {"Mitchell (QOR)", "Mitchell (QOR)", 5, B::sbOwn},
    {"Cubic (QOR)", "Cubic (QOR)", 7, B::sbOwn},
    {"Hermite (QOR)", "Hermite (QOR)", 8, B::sbOwn},
    {"Lanczos (QOR)", "Windowed sinc Lanczos (QOR)", 9, B::sbOwn},
    {"Gaussian (QOR)", "Windowed sinc Gaussian (QOR)", 10, B::sbOwn},
    {"Blackman (QOR)", "Windowed sinc Blackman (QOR)", 11, B::sbOwn},
    {"Hann (QOR)", "Windowed sinc Hann (QOR)", 12, B::sbOwn},
    {"Hamming (QOR)", "Windowed sinc Hamming (QOR)", 13, B::sbOwn},
    {"SinSh (QOR)", "Hyperbolic sine (QOR)", 14, B::sbOwn},
    {"Nearest Neighbour (IPP)", "Nearest Neighbour (Intel Performance Primitives)", 1, B::sbIpp},
    {"Linear (IPP)", "Linear (Intel Performance Primitives)", 2, B::sbIpp},
    {"Cubic (IPP)", "Cubic (Intel Performance Primitives)", 4, B::sbIpp},
    {"Cubic (IPP)", "Cubic 2 parameters (B=1, C=0) (Intel Performance Primitives)", 5, B::sbIpp},
    {"Catmullrom (IPP)", "Catmullrom (cubic) 2 parameters (B=0, C=1/2) (Intel Performance Primitives)", 6, B::sbIpp},
    {"Cubic B05 C03 (IPP)", "Cubic 2 parameters (B=1/2, C=3/10) (Intel Performance Primitives)", 7, B::sbIpp},
    {"Super (IPP)", "Super downsampler (Intel Performance Primitives)", 8, B::sbIpp},
    {"Lanczos (IPP)", "Lanczos (Intel Performance Primitives)", 16, B::sbIpp},
    {"Fast bilinear (SWS)", "Fast bilinear (GNU Libswscale)", 1, B::sbSwscale},
    {"Bilinear (SWS)", "Bilinear (GNU Libswscale)", 2, B::sbSwscale},
    {"Bicubic (SWS)", "Bicubic (GNU Libswscale)", 4, B::sbSwscale},
    {"Experimental (SWS)", "Experimental (GNU Libswscale)", 8, B::sbSwscale},
    {"Point (SWS)", "Point (GNU Libswscale)", 16, B::sbSwscale},
    {"Area (SWS)", "Area (GNU Libswscale)", 32, B::sbSwscale},
    {"Bicublin (SWS)", "Bicubic Y, Bilinear UV (GNU Libswscale)", 64, B::sbSwscale},
    {"Gaussian (SWS)", "Gaussian (GNU Libswscale)", 128, B::sbSwscale},
    {"Sinc (SWS)", "Sinc (GNU Libswscale)", 256, B::sbSwscale},
    {"Lanczos (SWS)", "Lanczos (GNU Libswscale)", 512, B::sbSwscale},
    {"Spline (SWS)", "Spline (GNU Libswscale)", 1024, B::sbSwscale},
};

namespace {

// The scaler library of the IPP rows is not part of this platform.
constexpr bool QorScalerLoaded = false;

// The worker threads exist from start-up on, idle until a multi-threaded
// resize asks for them.
const bool GlobalDispatcherStarted = (GlobalQorMP(), true);

}  // namespace

// Out-of-range numbers are unavailable. Own and libswscale rows always are, and IPP rows only when
// QorScalerLoaded, which is false here.
bool ScalerAvailable(int Scaler) {
  if (Scaler < 0 || Scaler >= ScalerCount) return false;
  return ScalerTable[Scaler].BackEnd != B::sbIpp || QorScalerLoaded;
}

const char *ScalerLibrary(int Scaler) {
  if (Scaler < 0 || Scaler >= ScalerCount) return "";
  switch (ScalerTable[Scaler].BackEnd) {
    case B::sbIpp: return "qorscaler";
    case B::sbSwscale: return "libswscale";
    default: return "";
  }
}

// Data is the shared resampler. SliceRows narrows this worker's band (Index of Count) of
// SplitRect's rows, and the job fills only that band of the full source-to-destination mapping.
// Any slice that fails clears AllReady. An exception releases the job before it is rethrown.
void TMpBmp32Resampler::Slice(void *Data, void *, int Index, int Count) {
  auto &R = *static_cast<TMpBmp32Resampler *>(Data);
  TRect32 Band = R.SplitRect;
  SliceRows(R.SplitRect.Top, R.SplitRect.Bottom, Index, Count, Band.Top, Band.Bottom);
  TResampleJob Job;
  bool Ready = false;
  if (PrepareJob(Job, R.SourceRect, R.DestRect, Band, R.Kernel)) {
    try {
      Job.Run(Job, *R.Source, *R.Dest);
    } catch (...) {
      ReleaseJob(Job);
      R.AllReady = false;
      throw;
    }
    Ready = Job.Ready;
  }
  ReleaseJob(Job);
  if (!Ready) R.AllReady = false;
}

namespace {

// Created on the first multi-threaded resize and kept afterwards; each such resize rewrites all
// its fields before running slices.
std::unique_ptr<TMpBmp32Resampler> SharedResampler;

// The bitmap as a 32-bit picture drawn without blending: every channel is
// resampled alike, so the bitmap's draw mode and channel order do not matter.
void DescribeBitmap(const TBitmap32 &Bitmap, TPictureBuffer &Buffer) {
  WrapBitmap32(&Bitmap, Buffer);
  Buffer.AlphaMode = 0;
}

bool ResizeOwn(const TBitmap32 &Source, TBitmap32 &Dest, int KernelClass, const TStrings *Params,
               std::int32_t Threads) {
  // An unknown kernel class returns false before Dest is touched.
  std::unique_ptr<TQorKernelBase> Kernel = CreateKernel(KernelClass);
  if (!Kernel) return false;
  // The kernel reads its settings from Params using its class name followed by a point as the
  // prefix.
  if (Params) Kernel->LoadFromStrings(std::string(Kernel->ClassName()) + ".", *Kernel, *Params);
  TPictureBuffer From, To;
  DescribeBitmap(Source, From);
  DescribeBitmap(Dest, To);
  const TRect32 SourceRect{0, 0, Source.Width(), Source.Height()};
  const TRect32 DestRect{0, 0, Dest.Width(), Dest.Height()};
  // A same-size copy always takes the single-job path, whatever Threads asks.
  const bool SameSize = Source.Width() == Dest.Width() && Source.Height() == Dest.Height();
  if (Threads > 1 && !SameSize) {
    if (!SharedResampler) SharedResampler = std::make_unique<TMpBmp32Resampler>();
    TMpBmp32Resampler &R = *SharedResampler;
    if (R.Start()) {
      R.Source = &From;
      R.Dest = &To;
      R.SourceRect = SourceRect;
      R.DestRect = DestRect;
      // Splitting on the destination rectangle means the slices divide destination rows.
      R.SplitRect = DestRect;
      R.Kernel = Kernel.get();
      R.AllReady = true;
      R.RunSlices(Threads, TMpBmp32Resampler::Slice, &R);
      // AllReady stays true only if every slice succeeded.
      return R.AllReady;
    }
    // One processor: the single job below on the calling thread.
  }
  TResampleJob Job;
  // Without threads the whole destination is one band.
  bool Ready = PrepareJob(Job, SourceRect, DestRect, DestRect, Kernel.get());
  if (Ready) {
    try {
      Job.Run(Job, From, To);
    } catch (...) {
      ReleaseJob(Job);
      throw;
    }
    Ready = Job.Ready;
  }
  ReleaseJob(Job);
  return Ready;
}

// Trims blanks, accepts a leading plus (which from_chars rejects), and gives 0 for a blank,
// unparsable or partly numeric line. For example, " +1.5 " gives 1.5 and "2x" gives 0.
double NumberOrZero(const std::string &Line) {
  size_t b = Line.find_first_not_of(" \t"), e = Line.find_last_not_of(" \t\r");
  if (b == std::string::npos) return 0;
  const char *First = Line.data() + b, *Last = Line.data() + e + 1;
  if (*First == '+') ++First;
  double Value = 0;
  auto [End, Error] = std::from_chars(First, Last, Value);
  return (Error == std::errc() && End == Last) ? Value : 0;
}

bool ResizeSwscale(const TBitmap32 &Source, TBitmap32 &Dest, int Flag, const TStrings *Params) {
  // An empty source or destination returns false before libswscale is called.
  if (Source.Empty() || Dest.Empty()) return false;
  // libswscale reads two parameters; lines beyond are kept but unread, and
  // missing ones take its default rather than reading past the array.
  std::vector<double> Values;
  // One line "0.3" gives {0.3, SWS_PARAM_DEFAULT}. Without Params a null pointer is passed, so
  // libswscale uses its own defaults.
  if (Params && !Params->empty()) {
    for (const std::string &Line : *Params) Values.push_back(NumberOrZero(Line));
    while (Values.size() < 2) Values.push_back(SWS_PARAM_DEFAULT);
  }
  // libswscale's ARGB (25 in the libavutil 57 we build with); the bytes are
  // B, G, R, A, but every channel is scaled alike.
  SwsContext *Context = sws_getContext(Source.Width(), Source.Height(), AV_PIX_FMT_ARGB, Dest.Width(), Dest.Height(),
                                       AV_PIX_FMT_ARGB, Flag, nullptr, nullptr, Values.empty() ? nullptr : Values.data());
  // When no context can be made, false is returned and Dest is left as it was.
  if (!Context) return false;
  const std::uint8_t *SrcPlanes[4] = {reinterpret_cast<const std::uint8_t *>(Source.Bits()), nullptr, nullptr, nullptr};
  // A stride of Width * 4 takes the rows to be packed without padding.
  const int SrcStrides[4] = {Source.Width() * 4, 0, 0, 0};
  std::uint8_t *DstPlanes[4] = {reinterpret_cast<std::uint8_t *>(Dest.Bits()), nullptr, nullptr, nullptr};
  const int DstStrides[4] = {Dest.Width() * 4, 0, 0, 0};
  sws_scale(Context, SrcPlanes, SrcStrides, 0, Source.Height(), DstPlanes, DstStrides);
  sws_freeContext(Context);
  return true;
}

}  // namespace

bool ResizeBitmap32(const TBitmap32 &Source, TBitmap32 &Dest, std::uint8_t Scaler, const TStrings *Params,
                    std::int32_t Threads) {
  // Scaler is unsigned, so only the upper bound needs a check.
  if (Scaler >= ScalerCount) return false;
  const TScalerInformation &Row = ScalerTable[Scaler];
  switch (Row.BackEnd) {
    case B::sbOwn: return ResizeOwn(Source, Dest, Row.Id, Params, Threads);
    case B::sbSwscale: return ResizeSwscale(Source, Dest, Row.Id, Params);
    // IPP rows return false because QorScalerLoaded is false.
    default: return QorScalerLoaded;  // the IPP library is absent: nothing is done
  }
}

}  // namespace qor
