#pragma once
// Colour-space converters: whole pictures from one pixel format into
// another, by table walks. A registry (TColorConverters) holds the converter
// classes in order; asked for a pair (source, destination) it builds an
// instance of the first class that accepts the pair. Each converter computes
// its tables in its constructor and picks one routine for the pair; a class
// that accepts a pair it has no routine for answers IsValid() false.
//
// The pair "BGRA32" -> "YUV444P" and back, the two conversions the program
// performs, are fixed to the bit:
//   Y = YR[R] + YG[G] + YB[B] + 16, U = UR[R] + UG[G] + UB[B] + 128,
//   V = VR[R] + VG[G] + VB[B] + 128, each kept to its low 8 bits, where
//   each table entry is trunc(v k + 0.5) for a single-precision coefficient
//   k (trunc cuts toward zero, so negative products are not rounded
//   symmetrically and white becomes (235, 130, 130));
//   R = comp(Y + rV[V]), G = comp(Y + gU[U] + gV[V]), B = comp(Y + bU[U]),
//   with chroma offsets in luma units trunc((i - 128) k / cy + 0.5) and
//   comp(v) = trunc((v - 16) cy + 0.5) clamped to 0 .. 255, cy = 255 / 219.
// The AVX2 row forms of both reproduce those tables exactly (see
// U_ColorSpaceConversion_p.h); every other pair goes through plain rows.

#include "U_QorPictureBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qor {

// Coefficient sets, indexed by Standard: 0 BT.709, 1 FCC, 2 BT.601,
// 3 SMPTE 170M, 4 SMPTE 240M; full range (JPEG) and video range.
struct TRgbToYuvCoefficients {
  float K[9];  // Y from R, G, B; U from R, G, B; V from R, G, B
};
struct TYuvToRgbCoefficients {
  float Crv, Cbu, Cgu, Cgv;  // cgu and cgv as positive magnitudes
};
const TRgbToYuvCoefficients &RgbToYuvCoefficients(int Standard, bool FullRange);
const TYuvToRgbCoefficients &YuvToRgbCoefficients(int Standard, bool FullRange);

// Four 256-byte tables between full (JPEG) and video range.
struct TRangeTables {
  std::uint8_t LumaFullToVideo[256];
  std::uint8_t LumaVideoToFull[256];
  std::uint8_t ChromaFullToVideo[256];
  std::uint8_t ChromaVideoToFull[256];
};
const TRangeTables &RangeTables();

class TColorConverterBase {
 public:
  virtual ~TColorConverterBase() = default;

  // Stores the pair and the chroma shifts of both formats.
  TColorConverterBase(TPixFmt Source, int Standard, float Saturation, float Contrast, float Brightness,
                      TPixFmt Dest);

  // The class has a routine for its pair.
  virtual bool IsValid() const { return FRoutine != nullptr; }

  // Converts lines of Source into Dest (same size, the formats of the pair).
  // Count <= 0 means up to the last line; Start is the first line. Lines
  // outside the picture are not touched. A converter without a routine
  // changes nothing.
  void Convert(const TPictureBuffer &Source, TPictureBuffer &Dest, int Count, int Start) const;

  TPixFmt SourceFormat() const { return FSource; }
  TPixFmt DestFormat() const { return FDest; }

 protected:
  // Converts lines First .. Last - 1 (Last <= height; for subsampled formats
  // First is a multiple of the vertical subsampling).
  using TRoutine = void (*)(const TColorConverterBase &Self, const TPictureBuffer &Source, TPictureBuffer &Dest,
                            int First, int Last);
  TRoutine FRoutine = nullptr;

  TPixFmt FSource, FDest;
  int FSourceShiftH, FSourceShiftV, FDestShiftH, FDestShiftV;
};

// A converter class: its acceptance rule and its constructor.
struct TConverterClass {
  const char *Name;
  bool (*CanConvert)(TPixFmt Source, TPixFmt Dest);
  std::unique_ptr<TColorConverterBase> (*Create)(TPixFmt Source, int Standard, float Saturation, float Contrast,
                                                  float Brightness, TPixFmt Dest);
};

// The four classes, registered in this order at start-up.
extern const TConverterClass TYUVToRGBTable;
extern const TConverterClass TRGBToYUVTable;
extern const TConverterClass TRGBtoRGBConverter;
extern const TConverterClass TYUVtoYUVConverter;

class TColorConverters {
 public:
  // Adds the class when it is not yet in the list; true when added.
  bool RegisterConverter(const TConverterClass *Class);
  // The first class that accepts the pair, built with Standard 3,
  // saturation 1, contrast 1 and brightness 0; null when none accepts.
  std::unique_ptr<TColorConverterBase> FindConverter(TPixFmt Source, TPixFmt Dest) const;
  // The class FindConverter would build, or null.
  const TConverterClass *FindClass(TPixFmt Source, TPixFmt Dest) const;
  const std::vector<const TConverterClass *> &Classes() const { return FClasses; }

 private:
  std::vector<const TConverterClass *> FClasses;
};

// The program's registry, holding the four classes.
TColorConverters &ColorConverters();

}  // namespace qor
