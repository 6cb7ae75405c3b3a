#pragma once
// The fifteen resampling kernels and the resampling job.
//
// A job scales a rectangle of one picture into a rectangle of another,
// separably and in integer arithmetic: for each destination row the
// vertical pass combines the source rows listed for that row into one
// intermediate row of signed 16-bit samples (source width long), then the
// horizontal pass filters that row into the destination row and clamps it
// to 8 bits. Tables of taps are built once per axis and job. A job may
// compute only a band (slice) of the destination rows; the worker threads
// split a resize that way. Same-size rectangles are copied, not filtered.

#include <cstdint>
#include <vector>
#include <memory>
#include <string>

#include "U_QorPictureBase.h"
#include "U_QorResampleBase.h"
#include "U_QorResamplersLowLevel.h"

namespace qor {

class TQorBoxKernel : public TQorKernelBase {
 public:
  const char *ClassName() const override { return "TQorBoxKernel"; }
  float GetWidth() const override { return 1.0f; }
  void GetName(std::string &Name) const override { Name = "Box"; }
  float Filter(float X) const override;
};

// The box with one tap per output: nearest-sample picking.
class TQorFastBoxKernel : public TQorBoxKernel {
 public:
  TQorFastBoxKernel() { SetMaxTaps(1); }
  const char *ClassName() const override { return "TQorFastBoxKernel"; }
  void GetName(std::string &Name) const override { Name = "Point"; }
};

class TQorLinearKernel : public TQorKernelBase {
 public:
  const char *ClassName() const override { return "TQorLinearKernel"; }
  float GetWidth() const override { return 1.0f; }
  void GetName(std::string &Name) const override { Name = "Bilinear"; }
  float Filter(float X) const override;
};

// The linear kernel with at most two taps per output.
class TQorFastLinearKernel : public TQorLinearKernel {
 public:
  TQorFastLinearKernel() { SetMaxTaps(2); }
  const char *ClassName() const override { return "TQorFastLinearKernel"; }
  void GetName(std::string &Name) const override { Name = "Fast bilinear"; }
};

class TQorCosineKernel : public TQorKernelBase {
 public:
  const char *ClassName() const override { return "TQorCosineKernel"; }
  float GetWidth() const override { return 1.0f; }
  void GetName(std::string &Name) const override { Name = "Cosine"; }
  float Filter(float X) const override;
};

class TQorSplineKernel : public TQorKernelBase {
 public:
  const char *ClassName() const override { return "TQorSplineKernel"; }
  bool RangeCheck() const override { return true; }
  float GetWidth() const override { return 2.0f; }
  void GetName(std::string &Name) const override { Name = "B Spline"; }
  float Filter(float X) const override;
};

// Mitchell-Netravali with B = C = 1/3.
class TQorMitchellKernel : public TQorKernelBase {
 public:
  const char *ClassName() const override { return "TQorMitchellKernel"; }
  bool RangeCheck() const override { return true; }
  float GetWidth() const override { return 2.0f; }
  void GetName(std::string &Name) const override { Name = "Mitchell"; }
  float Filter(float X) const override;
};

class TQorCubicKernel : public TQorKernelBase {
 public:
  const char *ClassName() const override { return "TQorCubicKernel"; }
  std::vector<TPublishedProperty> PublishedProperties() const override;
  bool RangeCheck() const override { return true; }
  float GetWidth() const override { return 2.0f; }
  void GetName(std::string &Name) const override;
  float Filter(float X) const override;
  float Coeff = -0.5f;
};

class TQorHermiteKernel : public TQorKernelBase {
 public:
  const char *ClassName() const override { return "TQorHermiteKernel"; }
  std::vector<TPublishedProperty> PublishedProperties() const override;
  bool RangeCheck() const override { return true; }
  float GetWidth() const override { return 2.0f; }
  void GetName(std::string &Name) const override;
  float Filter(float X) const override;
  float Bias = 0.0f;
  float Tension = 0.0f;
};

// sinc(A) times a window over -Width .. Width; 0 from Width on.
class TQorWindowedSincKernel : public TQorKernelBase {
 public:
  std::vector<TPublishedProperty> PublishedProperties() const override;
  bool RangeCheck() const override { return true; }
  float GetWidth() const override { return FWidth; }
  float Filter(float X) const override;
  virtual float Window(float X) const = 0;
  float Width() const { return FWidth; }
  // Stores the smaller of Value and 4.
  void SetWidth(float Value);

 protected:
  float FWidth = 3.0f;
};

class TQorLanczosKernel : public TQorWindowedSincKernel {
 public:
  const char *ClassName() const override { return "TQorLanczosKernel"; }
  void GetName(std::string &Name) const override { Name = "Lanczos"; }
  float Window(float X) const override;
};

class TQorGaussianKernel : public TQorWindowedSincKernel {
 public:
  const char *ClassName() const override { return "TQorGaussianKernel"; }
  std::vector<TPublishedProperty> PublishedProperties() const override;
  void GetName(std::string &Name) const override { Name = "Gaussian"; }
  float Window(float X) const override;
  float Sigma = 1.33f;
};

class TQorBlackmanKernel : public TQorWindowedSincKernel {
 public:
  const char *ClassName() const override { return "TQorBlackmanKernel"; }
  void GetName(std::string &Name) const override { Name = "Blackman"; }
  float Window(float X) const override;
};

class TQorHannKernel : public TQorWindowedSincKernel {
 public:
  const char *ClassName() const override { return "TQorHannKernel"; }
  void GetName(std::string &Name) const override { Name = "Hann"; }
  float Window(float X) const override;
};

class TQorHammingKernel : public TQorWindowedSincKernel {
 public:
  const char *ClassName() const override { return "TQorHammingKernel"; }
  void GetName(std::string &Name) const override { Name = "Hamming"; }
  float Window(float X) const override;
};

// Coeff * sin(pi X) / sinh(pi Coeff X); not cut at Width by itself (the
// table builder's radius cuts it).
class TQORSinshKernel : public TQorKernelBase {
 public:
  const char *ClassName() const override { return "TQORSinshKernel"; }
  std::vector<TPublishedProperty> PublishedProperties() const override;
  bool RangeCheck() const override { return true; }
  float GetWidth() const override { return Width; }
  void GetName(std::string &Name) const override { Name = "Sinh"; }
  float Filter(float X) const override;
  float Coeff = 0.5f;
  float Width = 3.0f;
};

// sinc(Y) = sin(P) / P with P = pi Y rounded to single; sinc(0) = 1.
float QorSinc(float Y);

// The kernel class list: index = the id of an own row of the scaler table.
constexpr int KernelClassCount = 15;
// Class name of class Index, or nullptr outside 0 .. 14.
const char *KernelClassName(int Index);
// A new kernel of class Index with its defaults, or nullptr outside 0 .. 14.
std::unique_ptr<TQorKernelBase> CreateKernel(int Index);

// One resampling job (see the header comment). Run it through Run after a
// true PrepareJob, then release it with ReleaseJob.
struct TRect32 {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  std::int32_t Width() const { return Right - Left; }
  std::int32_t Height() const { return Bottom - Top; }
};

struct TResampleJob;
using TJobRun = void (*)(TResampleJob &Job, const TPictureBuffer &Source, TPictureBuffer &Dest);

struct TResampleJob {
  TRect32 SourceRect, DestRect, SliceRect;
  TRect32 ChromaSourceRect, ChromaDestRect, ChromaSliceRect;
  std::int32_t SourceWidth = 0, SourceHeight = 0;
  std::int32_t DestWidth = 0, DestHeight = 0;
  std::int32_t SliceWidth = 0, SliceHeight = 0;
  // Vertical luma, chroma 1, chroma 2; horizontal luma, chroma 1, chroma 2.
  TWeightTable VertY, VertU, VertV, HorzY, HorzU, HorzV;
  bool ChromaShared = false;  // the chroma-2 tables are the chroma-1 tables
  std::int16_t *Intermediate = nullptr;
  std::uint8_t *OutputRow = nullptr;
  std::uint8_t *ChromaAlphaRow = nullptr;
  std::uint8_t *AlphaBand = nullptr;
  std::int32_t AlphaBandStride = 0;
  TQorKernelBase *Kernel = nullptr;
  TQorKernelBase *ChromaKernel = nullptr;
  bool Ready = false;
  TVerticalRowProc Vertical = nullptr;
  THorizontalRowProc Horizontal = nullptr;
  TCopyClampRowProc CopyClamp = nullptr;  // used instead of Horizontal for equal widths
  // HorzY laid out for the AVX2 pass of 4-byte pixels, where that pass
  // serves (empty otherwise).
  std::vector<std::uint8_t> HorzPrepared;
  TJobRun Run = nullptr;
};

// Fills the rectangles and sizes and stores the kernels (ChromaKernel may
// be nullptr: the main kernel serves chroma too). Same-size rectangles
// choose the copy path (true); otherwise the resampling setup, true when a
// main kernel was given. The job is cleared first.
[[nodiscard]] bool PrepareJob(TResampleJob &Job, const TRect32 &SourceRect, const TRect32 &DestRect,
                              const TRect32 &SliceRect, TQorKernelBase *Kernel,
                              TQorKernelBase *ChromaKernel = nullptr);
// Frees the tables and row buffers.
void ReleaseJob(TResampleJob &Job);

}  // namespace qor
