#pragma once
// Every way the library resamples a TBitmap32 into another, behind one
// table (the scaler table, by index) and one call (ResizeBitmap32).
//
// Rows 0 to 14 run the library's own kernels; rows 15 to 22 would run the
// IPP scaler library of the same makers, which does not exist on this
// platform, so they answer false; rows 23 to 33 run libswscale.

#include <cstdint>
#include <string>

#include "U_Bitmap32.h"
#include "U_QorMP.h"
#include "U_QorResamplers.h"

namespace qor {

enum class TScalerBackEnd : std::uint8_t { sbOwn = 0, sbIpp = 1, sbSwscale = 2 };

struct TScalerInformation {
  const char *ShortName;
  const char *LongName;
  std::int32_t Id;  // own: kernel class; IPP: interpolation; libswscale: flag
  TScalerBackEnd BackEnd;
};

constexpr int ScalerCount = 34;
extern const TScalerInformation ScalerTable[ScalerCount];

// True when the library behind a row is present (own rows always, IPP
// rows never, libswscale rows always: it is linked in). False outside the
// table.
bool ScalerAvailable(int Scaler);
// The library a row needs, for messages ("qorscaler", "libswscale"); ""
// for own rows.
const char *ScalerLibrary(int Scaler);

// Fills the whole of Dest, which the caller has sized, from the whole of
// Source with scaler Scaler of the table. Params: for own scalers lines
// "<kernel class>.<property>=<value>" for this call only; for libswscale
// one number per line (the parameter array); IPP ignores it; may be null.
// Threads > 1 splits an own-kernel resize into bands of rows over the
// worker threads (one caller at a time). Answers false when the scaler's
// library is missing, the scaler lies outside the table or the back-end
// failed; Dest is then left as it was. Internal consistency failures of
// the resampler raise EAssertionFailed.
[[nodiscard]] bool ResizeBitmap32(const TBitmap32 &Source, TBitmap32 &Dest, std::uint8_t Scaler,
                                  const TStrings *Params, std::int32_t Threads);

// The dispatcher that carries one 32-bit resize and splits its destination
// rows into bands, one per slice.
class TMpBmp32Resampler : public TQorMP {
 public:
  const TPictureBuffer *Source = nullptr;
  TPictureBuffer *Dest = nullptr;
  TRect32 SourceRect, DestRect, SplitRect;
  TQorKernelBase *Kernel = nullptr;
  bool AllReady = true;  // every slice's job was ready

  // The slice procedure: Data is the resampler.
  static void Slice(void *Data, void *Sender, int Index, int Count);
};

}  // namespace qor
