/*
 * Converts pictures between packed RGB, gray, palette and 8-bit YUV pixel formats through
 * converter objects picked from a registry of converter classes, each an accept test paired with a
 * factory. Each converter's constructor builds its lookup tables and sets FRoutine only when it
 * has row code for both formats; Convert then clips the requested lines, aligns them to chroma
 * blocks and hands them to that routine. RGB data travels as rows of 32-bit 0xAARRGGBB pixels made
 * by UnpackRow and consumed by PackRow. YUV data travels as full-resolution Y, U and V rows made
 * by ReadYuvRow and consumed by WriteYuvBlock. When the CPU has AVX2 and FitTerm finds exact
 * fixed-point forms of the tables, the YUV/RGB rows start on vector code and the scalar tables
 * finish them.
 */
#include "U_ColorSpaceConversion.h"

#include "U_ColorSpaceConversion_p.h"

#include <algorithm>
#include <cstring>

namespace qor {

namespace {

// trunc(x) cuts toward zero, so x + 0.5 rounds positive products to the
// nearest integer and negative ones toward zero.
int TruncHalfUp(double X) { return int(X + 0.5); }

// Indexed [standard][0 video range, 1 full range]; each entry's nine coefficients are read by
// TRgbToYuv as three rows of three (Y, then U, then V, each from R, G and B).
const TRgbToYuvCoefficients RgbToYuvSets[5][2] = {
    // video range, full range
    {{{0.1825859f, 0.6142306f, 0.06200706f, -0.1010196f, -0.3390745f, 0.4392157f, 0.4392157f, -0.3988079f,
       -0.04040784f}},
     {{0.2126f, 0.7152f, 0.0722f, -0.115f, -0.386f, 0.5f, 0.5f, -0.454f, -0.046f}}},
    {{{0.2576471f, 0.5067059f, 0.09447059f, -0.1484549f, -0.2907608f, 0.4392157f, 0.4392157f, -0.3698196f,
       -0.06939608f}},
     {{0.3f, 0.59f, 0.11f, -0.169f, -0.331f, 0.5f, 0.5f, -0.421f, -0.079f}}},
    {{{0.2567882f, 0.5041294f, 0.09790588f, -0.1484549f, -0.2907608f, 0.4392157f, 0.4392157f, -0.3680627f,
       -0.07141647f}},
     {{0.299f, 0.587f, 0.114f, -0.169f, -0.331f, 0.5f, 0.5f, -0.419f, -0.0813f}}},
    {{{0.2567882f, 0.5041294f, 0.09790588f, -0.1484549f, -0.2907608f, 0.4392157f, 0.4392157f, -0.3680627f,
       -0.07115294f}},
     {{0.299f, 0.587f, 0.114f, -0.169f, -0.331f, 0.5f, 0.5f, -0.419f, -0.0813f}}},
    {{{0.1820706f, 0.6020353f, 0.07471765f, -0.101898f, -0.3373176f, 0.4392157f, 0.4392157f, -0.390902f,
       -0.04831373f}},
     {{0.212f, 0.701f, 0.087f, -0.116f, -0.384f, 0.5f, 0.5f, -0.445f, -0.055f}}},
};

// Same [standard][range] indexing as RgbToYuvSets; standards 2 and 3 hold identical values.
const TYuvToRgbCoefficients YuvToRgbSets[5][2] = {
    {{1.79297f, 2.11263f, 0.21292f, 0.53258f}, {1.575f, 1.8558f, 0.18704f, 0.46783f}},
    {{1.59375f, 2.02634f, 0.37779f, 0.81038f}, {1.4f, 1.78f, 0.33186f, 0.71186f}},
    {{1.59602f, 2.01723f, 0.39177f, 0.81297f}, {1.402f, 1.772f, 0.34414f, 0.71414f}},
    {{1.59602f, 2.01723f, 0.39177f, 0.81297f}, {1.402f, 1.772f, 0.34414f, 0.71414f}},
    {{1.79411f, 2.0787f, 0.25798f, 0.54259f}, {1.57601f, 1.826f, 0.22662f, 0.47663f}},
};

// Any standard outside 0..4 falls back to 3, e.g. -1 and 7 both select row 3, so callers never
// index past the tables.
int ClampStandard(int Standard) { return Standard < 0 || Standard > 4 ? 3 : Standard; }

const TPixelFormatInformation &Info(TPixFmt F) { return PixelFormatInfo(F); }
// Family 2 and 3 are both YUV here; only 3 counts as full range below.
bool IsYuvFamily(TPixFmt F) { return Info(F).Family == 2 || Info(F).Family == 3; }
bool IsFullRange(TPixFmt F) { return Info(F).Family == 3; }

template <class T>
T *Row(const TPictureBuffer &B, int Plane, int Y) {
  // The row offset is multiplied in ptrdiff_t, so a large Y times a large stride does not overflow
  // int.
  return reinterpret_cast<T *>(B.Planes[Plane] + std::ptrdiff_t(Y) * B.Strides[Plane]);
}

// ---------------------------------------------------------------------------
// Packed RGB rows <-> rows of 32-bit pixels 0xAARRGGBB ("BGRA32" in memory).
// Small fields widen by repeating their top bits (5 bits: v << 3 | v >> 2,
// so 31 becomes 255) and narrow by keeping their top bits; 3:3:2 narrows by
// the divisions R div 36, G div 36, B div 85.

inline std::uint32_t Pack(unsigned R, unsigned G, unsigned B, unsigned A = 255) {
  // Callers pass each channel as 0..255; larger values would spill into the neighbouring field.
  return (std::uint32_t(A) << 24) | (R << 16) | (G << 8) | B;
}
inline unsigned Widen5(unsigned V) { return (V << 3) | (V >> 2); }
// Repeating the top bits maps 63 to 252 | 3 = 255 and 0 to 0, so the ends of the range stay exact.
inline unsigned Widen6(unsigned V) { return (V << 2) | (V >> 4); }
// Three copies of the 3-bit value fill eight bits: 7 becomes 224 | 28 | 3 = 255, 1 becomes 32 | 4
// | 0 = 36.
inline unsigned Widen3(unsigned V) { return (V << 5) | (V << 2) | (V >> 1); }
// BigEndian puts the first byte in bits 8..15, otherwise the second byte does.
inline unsigned Read16(const std::uint8_t *P, bool BigEndian) {
  return BigEndian ? (unsigned(P[0]) << 8) | P[1] : (unsigned(P[1]) << 8) | P[0];
}
inline void Write16(std::uint8_t *P, unsigned V, bool BigEndian) {
  P[BigEndian ? 0 : 1] = std::uint8_t(V >> 8);
  P[BigEndian ? 1 : 0] = std::uint8_t(V);
}

// The 16-bit packed orders (rows 42 to 49): byte order, which colour holds
// the high field, and whether green has 6 bits (5:6:5) or 5 (5:5:5).
struct TFields16 {
  bool BigEndian, BlueHigh, GreenSix;
};
// Derives all three flags from the offset into the run of eight 16-bit formats, so it relies on
// the enum keeping the order shown.
TFields16 Fields16(TPixFmt F) {
  const int I = F - PFMT_RGB565BE;  // RGB565BE, LE, RGB555BE, LE, BGR565BE, LE, BGR555BE, LE
  // Worked case: BGR565LE is offset 5, giving BigEndian false, BlueHigh true (5 >= 4) and GreenSix
  // true ((5 / 2) % 2 == 0); RGB555BE is offset 2, giving big-endian, red high and 5:5:5.
  return {I % 2 == 0, I >= 4, (I / 2) % 2 == 0};
}

// Byte positions of A, R, G, B in the 32-bit orders (-1: none).
struct TByteOrder {
  int A, R, G, B;
};
// Returns false and leaves O untouched for every format that is not one byte per channel; callers
// use this as the test for the fast byte-indexed path.
bool ByteOrder(TPixFmt F, TByteOrder &O) {
  switch (F) {
    case PFMT_ARGB32: O = {0, 1, 2, 3}; return true;
    case PFMT_RGBA32: O = {3, 0, 1, 2}; return true;
    case PFMT_ABGR32: O = {0, 3, 2, 1}; return true;
    case PFMT_BGRA32: O = {3, 2, 1, 0}; return true;
    case PFMT_RGB24: O = {-1, 0, 1, 2}; return true;
    case PFMT_BGR24: O = {-1, 2, 1, 0}; return true;
    default: return false;
  }
}

// The order of the 32-bit pixels UnpackRow makes ("BGRA32").
constexpr TByteOrder UnpackedOrder{3, 2, 1, 0};

// True when the format's rows can be read into 32-bit pixels.
bool CanUnpackRgb(TPixFmt F) {
  const auto &I = Info(F);
  // Gray formats unpack into R = G = B.
  if (I.Family == 1) return true;  // gray
  if (I.Family != 0) return false;
  // Among palette layouts only the three RGBPAL formats are handled by UnpackRow.
  if (I.Layout == 2) return F == PFMT_RGBPAL16 || F == PFMT_RGBPAL8 || F == PFMT_RGBPAL4;
  return I.Layout == 1;
}
// True when 32-bit pixels can be written into the format's rows.
bool CanPackRgb(TPixFmt F) { return Info(F).Family == 0 && Info(F).Layout == 1; }

// Fills Out[0..W) from row Y; a format with no case here leaves Out unchanged.
void UnpackRow(const TPictureBuffer &B, int Y, std::uint32_t *Out, int W) {
  const std::uint8_t *P = Row<const std::uint8_t>(B, 0, Y);
  TByteOrder O;
  if (ByteOrder(B.Format, O)) {
    // Formats without an alpha byte are three bytes a pixel and unpack with alpha 255.
    const int Size = O.A < 0 ? 3 : 4;
    for (int X = 0; X < W; ++X, P += Size) Out[X] = Pack(P[O.R], P[O.G], P[O.B], O.A < 0 ? 255 : P[O.A]);
    return;
  }
  switch (B.Format) {
    case PFMT_ARGB64BE:
    case PFMT_ARGB64LE: {
      // Only the high byte of each 16-bit sample is kept, so these formats lose their low eight
      // bits; the first sample of each pixel is alpha.
      const int Hi = B.Format == PFMT_ARGB64BE ? 0 : 1;  // the high byte of each 16-bit sample
      for (int X = 0; X < W; ++X, P += 8) Out[X] = Pack(P[2 + Hi], P[4 + Hi], P[6 + Hi], P[Hi]);
      return;
    }
    case PFMT_RGB48BE:
    case PFMT_RGB48LE: {
      const int Hi = B.Format == PFMT_RGB48BE ? 0 : 1;
      for (int X = 0; X < W; ++X, P += 6) Out[X] = Pack(P[Hi], P[2 + Hi], P[4 + Hi]);
      return;
    }
    case PFMT_RGB565BE: case PFMT_RGB565LE: case PFMT_BGR565BE: case PFMT_BGR565LE:
    case PFMT_RGB555BE: case PFMT_RGB555LE: case PFMT_BGR555BE: case PFMT_BGR555LE: {
      const TFields16 F = Fields16(B.Format);
      const bool Big = F.BigEndian, Swap = F.BlueHigh, Six = F.GreenSix;
      for (int X = 0; X < W; ++X, P += 2) {
        const unsigned V = Read16(P, Big);
        // With 5:6:5 the high field is bits 11..15; with 5:5:5 it is bits 10..14 and bit 15 is
        // ignored. Example: 0xF800 in RGB565 gives 31, 0, 0, i.e. red 255, green 0, blue 0.
        const unsigned Hi = Widen5(Six ? V >> 11 : (V >> 10) & 31);
        const unsigned G = Six ? Widen6((V >> 5) & 63) : Widen5((V >> 5) & 31);
        const unsigned Lo = Widen5(V & 31);
        Out[X] = Swap ? Pack(Lo, G, Hi) : Pack(Hi, G, Lo);
      }
      return;
    }
    case PFMT_RGB8:  // R3 G3 B2 from the top
      // The 2-bit blue field scales by 85, so 3 becomes 255.
      for (int X = 0; X < W; ++X) Out[X] = Pack(Widen3(P[X] >> 5), Widen3((P[X] >> 2) & 7), (P[X] & 3) * 85u);
      return;
    case PFMT_BGR8:  // B2 G3 R3 from the top
      for (int X = 0; X < W; ++X) Out[X] = Pack(Widen3(P[X] & 7), Widen3((P[X] >> 3) & 7), (P[X] >> 6) * 85u);
      return;
    case PFMT_RGB4_BYTE: case PFMT_BGR4_BYTE: case PFMT_RGB4: case PFMT_BGR4: {
      const bool Nibbles = B.Format == PFMT_RGB4 || B.Format == PFMT_BGR4;
      const bool Swap = B.Format == PFMT_BGR4_BYTE || B.Format == PFMT_BGR4;
      for (int X = 0; X < W; ++X) {
        // 1:2:1 in the low four bits; two pixels a byte, the first in the high half.
        const unsigned V = Nibbles ? (X & 1 ? P[X >> 1] & 15 : P[X >> 1] >> 4) : P[X] & 15;
        // Each end field is one bit (0 or 255) and green is two bits scaled by 85; e.g. V = 1011b
        // gives 255, 85, 255.
        const unsigned Hi = ((V >> 3) & 1) * 255, G = ((V >> 1) & 3) * 85, Lo = (V & 1) * 255;
        Out[X] = Swap ? Pack(Lo, G, Hi) : Pack(Hi, G, Lo);
      }
      return;
    }
    case PFMT_GRAY8:
      for (int X = 0; X < W; ++X) Out[X] = Pack(P[X], P[X], P[X]);
      return;
    case PFMT_GRAY16BE:
    case PFMT_GRAY16LE: {
      const int Hi = B.Format == PFMT_GRAY16BE ? 0 : 1;
      // Keeps the high byte of each 16-bit gray sample.
      for (int X = 0; X < W; ++X) Out[X] = Pack(P[2 * X + Hi], P[2 * X + Hi], P[2 * X + Hi]);
      return;
    }
    case PFMT_MONOWHITE:
    case PFMT_MONOBLACK: {
      // Bits are read most significant first; in MONOWHITE a set bit is black (0), in MONOBLACK a
      // set bit is white (255).
      const unsigned One = B.Format == PFMT_MONOWHITE ? 0 : 255;
      for (int X = 0; X < W; ++X) {
        const unsigned G = (P[X >> 3] >> (7 - (X & 7))) & 1 ? One : 255 - One;
        Out[X] = Pack(G, G, G);
      }
      return;
    }
    case PFMT_RGBPAL16: case PFMT_RGBPAL8: case PFMT_RGBPAL4: {
      // Palette entries in "ARGB32" order: A, R, G, B.
      const std::uint8_t *Palette = B.Planes[1];
      for (int X = 0; X < W; ++X) {
        // PAL16 indices are read as little-endian 16-bit words; PAL4 indices come two a byte, the
        // first pixel in the high nibble.
        const unsigned I = B.Format == PFMT_RGBPAL16 ? Read16(P + 2 * X, false)
                           : B.Format == PFMT_RGBPAL8 ? P[X]
                                                      : (X & 1 ? P[X >> 1] & 15 : P[X >> 1] >> 4);
        // Four bytes per palette entry, so the entry starts at 4 * I.
        const std::uint8_t *E = Palette + 4 * I;
        Out[X] = Pack(E[1], E[2], E[3], E[0]);
      }
      return;
    }
    default:
      return;
  }
}

// Writes W pixels into row Y of B; a format with no case here leaves the row unchanged.
void PackRow(const std::uint32_t *In, TPictureBuffer &B, int Y, int W) {
  std::uint8_t *P = Row<std::uint8_t>(B, 0, Y);
  auto R = [](std::uint32_t C) { return unsigned(C >> 16) & 255; };
  auto G = [](std::uint32_t C) { return unsigned(C >> 8) & 255; };
  auto Bl = [](std::uint32_t C) { return unsigned(C) & 255; };
  auto A = [](std::uint32_t C) { return unsigned(C >> 24); };
  TByteOrder O;
  if (ByteOrder(B.Format, O)) {
    if (B.Format == PFMT_BGRA32) {
      // The 32-bit words are copied as they lie in memory, which is the byte order UnpackedOrder
      // describes.
      std::memcpy(P, In, std::size_t(W) * 4);
      return;
    }
    const int Size = O.A < 0 ? 3 : 4;
    for (int X = 0; X < W; ++X, P += Size) {
      P[O.R] = std::uint8_t(R(In[X]));
      P[O.G] = std::uint8_t(G(In[X]));
      P[O.B] = std::uint8_t(Bl(In[X]));
      if (O.A >= 0) P[O.A] = std::uint8_t(A(In[X]));
    }
    return;
  }
  switch (B.Format) {
    case PFMT_ARGB64BE: case PFMT_ARGB64LE: {
      const bool Big = B.Format == PFMT_ARGB64BE;
      for (int X = 0; X < W; ++X, P += 8) {
        // Multiplying by 257 repeats the byte in both halves: 255 becomes 65535, 128 becomes
        // 32896.
        Write16(P, A(In[X]) * 257, Big);
        Write16(P + 2, R(In[X]) * 257, Big);
        Write16(P + 4, G(In[X]) * 257, Big);
        Write16(P + 6, Bl(In[X]) * 257, Big);
      }
      return;
    }
    case PFMT_RGB48BE: case PFMT_RGB48LE: {
      const bool Big = B.Format == PFMT_RGB48BE;
      for (int X = 0; X < W; ++X, P += 6) {
        Write16(P, R(In[X]) * 257, Big);
        Write16(P + 2, G(In[X]) * 257, Big);
        Write16(P + 4, Bl(In[X]) * 257, Big);
      }
      return;
    }
    case PFMT_RGB565BE: case PFMT_RGB565LE: case PFMT_BGR565BE: case PFMT_BGR565LE:
    case PFMT_RGB555BE: case PFMT_RGB555LE: case PFMT_BGR555BE: case PFMT_BGR555LE: {
      const TFields16 F = Fields16(B.Format);
      const bool Big = F.BigEndian, Swap = F.BlueHigh, Six = F.GreenSix;
      // The 5:5:5 BGR orders set their top bit, the RGB orders clear it.
      const unsigned Top = (B.Format == PFMT_BGR555BE || B.Format == PFMT_BGR555LE) ? 0x8000 : 0;
      for (int X = 0; X < W; ++X, P += 2) {
        // Narrowing keeps the top five bits of each end channel; green keeps six bits for 5:6:5 or
        // five for 5:5:5.
        const unsigned Hi = (Swap ? Bl(In[X]) : R(In[X])) >> 3, Lo = (Swap ? R(In[X]) : Bl(In[X])) >> 3;
        // Example: R 255, G 128, B 0 in RGB565 gives (31 << 11) | (32 << 5) | 0 = 0xFC00.
        const unsigned V = Six ? (Hi << 11) | ((G(In[X]) >> 2) << 5) | Lo
                               : Top | (Hi << 10) | ((G(In[X]) >> 3) << 5) | Lo;
        Write16(P, V, Big);
      }
      return;
    }
    case PFMT_RGB8:
      // Divisions by 36 and 85 map 0..255 onto 0..7 and 0..3: 255 / 36 = 7, 128 / 36 = 3, 255 / 85
      // = 3.
      for (int X = 0; X < W; ++X)
        P[X] = std::uint8_t(((R(In[X]) / 36) << 5) | ((G(In[X]) / 36) << 2) | (Bl(In[X]) / 85));
      return;
    case PFMT_BGR8:
      for (int X = 0; X < W; ++X)
        P[X] = std::uint8_t(((Bl(In[X]) / 85) << 6) | ((G(In[X]) / 36) << 3) | (R(In[X]) / 36));
      return;
    case PFMT_RGB4_BYTE: case PFMT_BGR4_BYTE: case PFMT_RGB4: case PFMT_BGR4: {
      const bool Nibbles = B.Format == PFMT_RGB4 || B.Format == PFMT_BGR4;
      const bool Swap = B.Format == PFMT_BGR4_BYTE || B.Format == PFMT_BGR4;
      for (int X = 0; X < W; ++X) {
        // Keeps only the top bit of the end channels and, in the next line, the top two bits of
        // green.
        const unsigned Hi = (Swap ? Bl(In[X]) : R(In[X])) >> 7, Lo = (Swap ? R(In[X]) : Bl(In[X])) >> 7;
        const unsigned V = (Hi << 3) | ((G(In[X]) >> 6) << 1) | Lo;
        // The nibble formats update one half of a byte and keep the other, so writing the pixels
        // in order fills each byte with two pixels, the even one in the high half.
        if (!Nibbles)
          P[X] = std::uint8_t(V);
        else if (X & 1)
          P[X >> 1] = std::uint8_t((P[X >> 1] & 0xF0) | V);
        else
          P[X >> 1] = std::uint8_t((P[X >> 1] & 0x0F) | (V << 4));
      }
      return;
    }
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// YUV rows: full-resolution Y, U, V of one picture row, and back.

// Where the four lumas of a "UYYVYY411" group (Cb Y0 Y1 Cr Y2 Y3) lie.
constexpr int YAt[4] = {1, 2, 4, 5};

// Every 8-bit YUV format of the table: planar, two-plane and packed (the
// 16-bit ones have no rows here).
bool CanReadYuv(TPixFmt F) { return IsYuvFamily(F) && Info(F).Depth == 8; }

// Reads row Y of a YUV picture into full-resolution rows (chroma repeated
// over its block). Samples a row does not hold (the chroma of an odd last
// pixel of the packed 4:2:2 and 4:1:1 formats) read as 128.
void ReadYuvRow(const TPictureBuffer &B, int Y, std::uint8_t *Yr, std::uint8_t *Ur, std::uint8_t *Vr, int W) {
  // The chroma shifts give the subsampling: a shift of 1 halves, 2 quarters the chroma resolution
  // in that direction.
  const auto &I = Info(B.Format);
  const int Hs = I.ChromaShiftH, Vs = I.ChromaShiftV;
  // Planar layouts with three or more planes: luma copied, chroma read at row Y >> Vs and column X
  // >> Hs, e.g. Hs = 2 maps X = 5 to chroma sample 1.
  if (I.Layout == 0 && I.Planes >= 3) {
    std::memcpy(Yr, Row<const std::uint8_t>(B, 0, Y), std::size_t(W));
    const std::uint8_t *U = Row<const std::uint8_t>(B, 1, Y >> Vs), *V = Row<const std::uint8_t>(B, 2, Y >> Vs);
    if (Hs == 0) {
      std::memcpy(Ur, U, std::size_t(W));
      std::memcpy(Vr, V, std::size_t(W));
    } else {
      for (int X = 0; X < W; ++X) {
        Ur[X] = U[X >> Hs];
        Vr[X] = V[X >> Hs];
      }
    }
    return;
  }
  const std::uint8_t *P = Row<const std::uint8_t>(B, 0, Y);
  // The chroma plane of the two-plane formats is taken as half height and interleaved in pairs,
  // one pair per two pixels.
  if (I.Planes == 2) {  // NV12 / NV21
    std::memcpy(Yr, P, std::size_t(W));
    const std::uint8_t *C = Row<const std::uint8_t>(B, 1, Y >> 1);
    // NV12 stores U first in each pair; the other two-plane format stores V first.
    const int UFirst = B.Format == PFMT_YUV420_NV12 ? 0 : 1;
    for (int X = 0; X < W; ++X) {
      Ur[X] = C[2 * (X >> 1) + UFirst];
      Vr[X] = C[2 * (X >> 1) + 1 - UFirst];
    }
    return;
  }
  // Row size in bytes rounded up, computed in 64 bits; At returns 128 for any chroma index past
  // it. Example: if BitsPerPixel is 16 and W is 3, RowBytes is 6, so pixel 2 reads U at byte 5 but
  // V at byte 7, which gives 128.
  const int RowBytes = int((std::int64_t(W) * I.BitsPerPixel + 7) / 8);
  auto At = [&](int Index) { return Index < RowBytes ? P[Index] : std::uint8_t(128); };
  if (B.Format == PFMT_UYYVYY411) {  // Cb Y0 Y1 Cr Y2 Y3
    for (int X = 0; X < W; ++X) {
      // Each group of four pixels takes six bytes.
      const int G = 6 * (X >> 2);
      Yr[X] = P[G + YAt[X & 3]];
      Ur[X] = At(G);
      Vr[X] = At(G + 3);
    }
    return;
  }
  const bool Yuyv = B.Format == PFMT_YUYV422;  // Y0 Cb Y1 Cr, else Cb Y0 Cr Y1
  for (int X = 0; X < W; ++X) {
    // Each pair of pixels takes four bytes; luma lies at 2X in YUYV and at 2X + 1 otherwise.
    const int G = 4 * (X >> 1);
    Yr[X] = P[2 * X + (Yuyv ? 0 : 1)];
    Ur[X] = At(G + (Yuyv ? 1 : 0));
    Vr[X] = At(G + (Yuyv ? 3 : 2));
  }
}

bool CanWriteYuv(TPixFmt F) { return CanReadYuv(F); }

// Writes the full-resolution rows of a block of picture rows First ..
// First + Rows - 1 (one chroma row) into a YUV picture; the chroma of each
// chroma sample is the rounded mean of the samples of its block that lie in
// the picture. Alpha rows (or null: 255) fill a fourth plane.
void WriteYuvBlock(TPictureBuffer &B, int First, int Rows, std::uint8_t *const *Yr, std::uint8_t *const *Ur,
                   std::uint8_t *const *Vr, std::uint8_t *const *Ar, int W, std::uint8_t *Uc, std::uint8_t *Vc) {
  // Precondition: Rows >= 1, else N below is zero and the mean divides by zero; Uc and Vc must
  // hold Cw bytes.
  const auto &I = Info(B.Format);
  const int Hs = I.ChromaShiftH;
  // Chroma width rounded up: W = 5 and Hs = 1 give Cw = 3, the last sample covering pixel 4 alone.
  const int Cw = (W + (1 << Hs) - 1) >> Hs;
  for (int C = 0; C < Cw; ++C) {
    // X1 is clipped to W, so an edge sample averages only the pixels that exist; with W = 5, Hs =
    // 1 and two rows the last sample averages 2 values.
    const int X0 = C << Hs, X1 = std::min(W, (C + 1) << Hs);
    unsigned Su = 0, Sv = 0, N = 0;
    for (int R = 0; R < Rows; ++R)
      for (int X = X0; X < X1; ++X, ++N) {
        Su += Ur[R][X];
        Sv += Vr[R][X];
      }
    // Rounded mean: samples 100 and 101 give (201 + 1) / 2 = 101.
    Uc[C] = std::uint8_t((Su + N / 2) / N);
    Vc[C] = std::uint8_t((Sv + N / 2) / N);
  }
  // First must start a block (LineRange aligns it), otherwise the chroma would land on the wrong
  // row.
  const int ChromaRow = First >> I.ChromaShiftV;
  if (I.Layout == 0 && I.Planes >= 3) {
    for (int R = 0; R < Rows; ++R) {
      std::memcpy(Row<std::uint8_t>(B, 0, First + R), Yr[R], std::size_t(W));
      // Only four-plane formats carry alpha.
      if (I.Planes == 4) {
        std::uint8_t *A = Row<std::uint8_t>(B, 3, First + R);
        if (Ar)
          std::memcpy(A, Ar[R], std::size_t(W));
        else
          std::memset(A, 255, std::size_t(W));
      }
    }
    std::memcpy(Row<std::uint8_t>(B, 1, ChromaRow), Uc, std::size_t(Cw));
    std::memcpy(Row<std::uint8_t>(B, 2, ChromaRow), Vc, std::size_t(Cw));
    return;
  }
  // Two-plane formats: luma rows copied, chroma written interleaved into one row in the order the
  // format uses.
  if (I.Planes == 2) {
    for (int R = 0; R < Rows; ++R) std::memcpy(Row<std::uint8_t>(B, 0, First + R), Yr[R], std::size_t(W));
    std::uint8_t *P = Row<std::uint8_t>(B, 1, ChromaRow);
    const bool Nv12 = B.Format == PFMT_YUV420_NV12;
    for (int C = 0; C < Cw; ++C) {
      P[2 * C] = Nv12 ? Uc[C] : Vc[C];
      P[2 * C + 1] = Nv12 ? Vc[C] : Uc[C];
    }
    return;
  }
  // Packed: one row a block.
  std::uint8_t *P = Row<std::uint8_t>(B, 0, First);
  // Put drops any byte past the row's rounded-up size, mirroring At in ReadYuvRow; packed formats
  // are written from row 0 of the block only.
  const int RowBytes = int((std::int64_t(W) * I.BitsPerPixel + 7) / 8);
  auto Put = [&](int Index, std::uint8_t V) {
    if (Index < RowBytes) P[Index] = V;
  };
  if (B.Format == PFMT_UYYVYY411) {
    for (int X = 0; X < W; ++X) Put(6 * (X >> 2) + YAt[X & 3], Yr[0][X]);
    for (int C = 0; C < Cw; ++C) {
      Put(6 * C, Uc[C]);
      Put(6 * C + 3, Vc[C]);
    }
    return;
  }
  const bool Yuyv = B.Format == PFMT_YUYV422;
  for (int X = 0; X < W; ++X) Put(2 * X + (Yuyv ? 0 : 1), Yr[0][X]);
  for (int C = 0; C < Cw; ++C) {
    Put(4 * C + (Yuyv ? 1 : 0), Uc[C]);
    Put(4 * C + (Yuyv ? 3 : 2), Vc[C]);
  }
}

// Lines First .. Last of a Convert call, the first one moved back to the
// start of its block of rows.
void LineRange(const TPictureBuffer &Dest, int Shift, int Count, int Start, int &First, int &Last) {
  // Negative starts are treated as 0.
  First = std::max(0, Start);
  // Rounds First down to a multiple of 2^Shift: Shift 1 and Start 5 give First 4, so a chroma
  // block is never split.
  First &= ~((1 << Shift) - 1);
  // Count <= 0 means up to the last row; otherwise Start + Count is summed in 64 bits and clipped
  // to Dest.Height, e.g. Start 5, Count 4, Height 100 give Last 9.
  Last = Count <= 0 ? Dest.Height : std::min<std::int64_t>(Dest.Height, std::int64_t(std::max(0, Start)) + Count);
}

}  // namespace

// Returns a reference into the static table; an out-of-range standard selects standard 3.
const TRgbToYuvCoefficients &RgbToYuvCoefficients(int Standard, bool FullRange) {
  return RgbToYuvSets[ClampStandard(Standard)][FullRange ? 1 : 0];
}

const TYuvToRgbCoefficients &YuvToRgbCoefficients(int Standard, bool FullRange) {
  return YuvToRgbSets[ClampStandard(Standard)][FullRange ? 1 : 0];
}

// Built once on first use by a function-local static, then shared by every caller.
const TRangeTables &RangeTables() {
  static const TRangeTables Tables = [] {
    TRangeTables T;
    for (int I = 0; I < 256; ++I) {
      // Maps full-range luma 0..255 onto 16..235: 0 becomes 16, 255 becomes 235.
      T.LumaFullToVideo[I] = std::uint8_t(int(I * 219.0 / 255.0 + 0.5) + 16);
      // (I * 255 - 4080) / 219 is (I - 16) * 255 / 219, so 16 maps to 0 and 235 to 255; values
      // outside 16..235 clamp to 0 or 255.
      T.LumaVideoToFull[I] =
          std::uint8_t(I < 16 ? 0 : I > 235 ? 255 : int((I * 255.0 - 4080.0) / 219.0 + 0.5));
      // The int cast truncates toward zero, so 0 becomes 128 - 112 = 16 and 255 becomes 128 + 111
      // = 239.
      T.ChromaFullToVideo[I] = std::uint8_t(int((I - 128) * 224.0 / 255.0) + 128);
      // Values outside 16..240 clamp; 240 gives 112 * 255 / 224 = 127.5, truncated to 127, so 255.
      T.ChromaVideoToFull[I] = std::uint8_t(I < 16 ? 0 : I > 240 ? 255 : int((I - 128) * 255.0 / 224.0) + 128);
    }
    return T;
  }();
  return Tables;
}

namespace colorconv {

// Searches for a slope A and offset B, both 16-bit, with floor((V * A + B) / 2^14) reproducing
// Table[V - First] for every V in First..Last, except that entries at or beyond Lo or Hi only need
// to land on the clamped side. On success packs A into the low and B into the high half of
// Term.Pair; on failure Term is left untouched. Example: Table[V] = V over 0..255 gives A = 16384
// and B = 0.
bool FitTerm(const std::int32_t *Table, int First, int Last, std::int32_t Lo, std::int32_t Hi, TFixedTerm &Term) {
  constexpr std::int64_t One = 1 << 14;
  // The slope k from the two ends of the exact part of the table.
  int A0 = 0;
  {
    bool Found = false;
    int V0 = 0, V1 = 0;
    // Only entries strictly between Lo and Hi are exact, so the starting slope is measured between
    // the first and last of those.
    for (int V = First; V <= Last; ++V) {
      const std::int32_t T = Table[V - First];
      if (T > Lo && T < Hi) {
        if (!Found) V0 = V;
        Found = true;
        V1 = V;
      }
    }
    // With fewer than two such entries the search starts at slope 0.
    if (Found && V1 > V0)
      A0 = int(double(Table[V1 - First] - Table[V0 - First]) * One / (V1 - V0));
  }
  for (int Step = 0; Step <= 2048; ++Step) {
    // Candidates alternate around the estimate: A0, A0 - 1, A0 + 1, A0 - 2, ... up to A0 + 1024,
    // 2049 in all.
    const int A = A0 + ((Step & 1) ? -(Step + 1) / 2 : Step / 2);
    // Slopes that do not fit in 16 bits are skipped.
    if (A < -32768 || A > 32767) continue;
    std::int64_t BLo = -32768, BHi = 32767;
    // The allowed B interval narrows with each entry; the loop stops as soon as it is empty.
    for (int V = First; V <= Last && BLo <= BHi; ++V) {
      const std::int64_t T = Table[V - First], VA = std::int64_t(V) * A;
      // floor((V A + B) / 2^14) must be T, or at most Lo / at least Hi
      // where the clamp makes T.
      if (T > Lo) BLo = std::max(BLo, T * One - VA);
      // Products are in 64 bits, so T * 2^14 and V * A cannot overflow.
      if (T < Hi) BHi = std::min(BHi, (T + 1) * One - 1 - VA);
    }
    if (BLo <= BHi) {
      // The smallest valid B is stored.
      Term.Pair = std::int32_t(std::uint32_t(std::uint16_t(A)) | (std::uint32_t(std::uint16_t(BLo)) << 16));
      Term.Lo = Lo;
      Term.Hi = Hi;
      return true;
    }
  }
  return false;
}

}  // namespace colorconv

// ---------------------------------------------------------------------------

TColorConverterBase::TColorConverterBase(TPixFmt Source, int, float, float, float, TPixFmt Dest)
    : FSource(Source),
      FDest(Dest),
      FSourceShiftH(Info(Source).ChromaShiftH),
      FSourceShiftV(Info(Source).ChromaShiftV),
      FDestShiftH(Info(Dest).ChromaShiftH),
      FDestShiftV(Info(Dest).ChromaShiftV) {}

// Does nothing when the converter has no routine, the destination is empty or either first plane
// is null.
void TColorConverterBase::Convert(const TPictureBuffer &Source, TPictureBuffer &Dest, int Count, int Start) const {
  if (!FRoutine || Dest.Width <= 0 || Dest.Height <= 0 || !Dest.Planes[0] || !Source.Planes[0]) return;
  int First, Last;
  // Aligns to the coarser vertical subsampling of either side, so a routine always starts at a
  // whole chroma block.
  LineRange(Dest, std::max(FSourceShiftV, FDestShiftV), Count, Start, First, Last);
  if (First < Last) FRoutine(*this, Source, Dest, First, Last);
}

namespace {

// --- YUV -> RGB -------------------------------------------------------------

class TYuvToRgb final : public TColorConverterBase {
 public:
  // Builds tables so each output channel is Comp[Y + chroma term], where the chroma terms are
  // pre-divided by the luma scale Cy; that gives Comp = clamp(Cy * (Y - Oy) + coefficient * (C -
  // 128)).
  TYuvToRgb(TPixFmt Source, int Standard, float Saturation, float Contrast, float Brightness, TPixFmt Dest)
      : TColorConverterBase(Source, Standard, Saturation, Contrast, Brightness, Dest) {
    const bool Full = IsFullRange(Source);
    const TYuvToRgbCoefficients &K = YuvToRgbCoefficients(Standard, Full);
    // Video-range luma scales by 255 / 219 and starts at 16, so Comp maps 16 to 0 and 235 to 255
    // with default settings.
    double Cy = Full ? 1.0 : 255.0 / 219.0, Oy = Full ? 0.0 : 16.0;
    const double S = Saturation, C = Contrast;
    Cy *= C;
    // The green coefficients are negated, so their table entries subtract from luma.
    const double Crv = S * C * K.Crv, Cbu = S * C * K.Cbu, Cgu = -(S * C * K.Cgu), Cgv = -(S * C * K.Cgv);
    // Brightness shifts the luma origin before scaling, so it is in source luma units.
    Oy -= Brightness;
    // Lo and Hi start at 0, so the Comp range always includes indices 0..255.
    int Lo = 0, Hi = 0, GLo = 0, GHi = 0;
    for (int I = 0; I < 256; ++I) {
      const double H = I - 128;
      FRV[I] = TruncHalfUp(H * Crv / Cy);
      FGU[I] = TruncHalfUp(H * Cgu / Cy);
      FGV[I] = TruncHalfUp(H * Cgv / Cy);
      FBU[I] = TruncHalfUp(H * Cbu / Cy);
      Lo = std::min({Lo, FRV[I], FBU[I]});
      Hi = std::max({Hi, FRV[I], FBU[I]});
    }
    // Green adds two tables, so its reach is the sum of both minima and both maxima.
    GLo = *std::min_element(FGU, FGU + 256) + *std::min_element(FGV, FGV + 256);
    GHi = *std::max_element(FGU, FGU + 256) + *std::max_element(FGV, FGV + 256);
    // comp over every index Y + offsets can reach.
    FCompFirst = std::min(Lo, GLo);
    // Comp spans every index that Y (0..255) plus any chroma term can reach.
    const int CompLast = 255 + std::max(Hi, GHi);
    FComp.resize(std::size_t(CompLast - FCompFirst + 1));
    for (int V = FCompFirst; V <= CompLast; ++V)
      FComp[std::size_t(V - FCompFirst)] = std::uint8_t(std::clamp(TruncHalfUp((V - Oy) * Cy), 0, 255));
    // Without readable YUV rows or a packable destination FRoutine stays null and Convert does
    // nothing.
    if (!CanReadYuv(Source) || !CanPackRgb(Dest)) return;
    FRoutine = Run;
    // Exact fixed-point forms of the tables for the AVX2 rows, when they
    // exist (see U_ColorSpaceConversion_p.h).
    if (CpuUsesAvx2() && FCompFirst >= -16000 && CompLast <= 16000) {
      // The AVX2 path is taken only when every one of the nine fits succeeds.
      bool Ok = true;
      // Each signed table is split into a part clamped at 0 from below and a part clamped at 0
      // from above, and each part is fitted on its own.
      auto Split = [&](const int *T, colorconv::TFixedTerm *Out) {
        std::int32_t Pos[256], Neg[256];
        for (int I = 0; I < 256; ++I) {
          Pos[I] = std::max(T[I], 0);
          Neg[I] = std::min(T[I], 0);
        }
        Ok = Ok && colorconv::FitTerm(Pos, -128, 127, 0, INT32_MAX, Out[0]) &&
             colorconv::FitTerm(Neg, -128, 127, INT32_MIN, 0, Out[1]);
      };
      Split(FRV, FFixed.RV);
      Split(FGU, FFixed.GU);
      Split(FGV, FFixed.GV);
      Split(FBU, FFixed.BU);
      std::vector<std::int32_t> Comp(FComp.begin(), FComp.end());
      // Comp is fitted over its index range shifted down by 16 and clamped to 0..255.
      Ok = Ok && colorconv::FitTerm(Comp.data(), FCompFirst - 16, CompLast - 16, 0, 255, FFixed.Comp);
      FUseAvx2 = Ok;
    }
  }

  // Row of full-resolution Y, U, V -> 32-bit pixels 0xFFRRGGBB.
  void RowToBgra(const std::uint8_t *Y, const std::uint8_t *U, const std::uint8_t *V, std::uint32_t *Out,
                 int W) const {
    // The vector routine returns how many pixels it converted; the scalar loop finishes from
    // there.
    int X = FUseAvx2 ? colorconv::YuvToRgbRowAvx2(Y, U, V, Out, W, FFixed) : 0;
    // Offsetting by -FCompFirst lets negative indices address Comp directly.
    const std::uint8_t *Comp = FComp.data() - FCompFirst;
    for (; X < W; ++X) {
      const int L = Y[X], Cb = U[X], Cr = V[X];
      // Alpha is left at Pack's default, 255.
      Out[X] = Pack(Comp[L + FRV[Cr]], Comp[L + FGU[Cb] + FGV[Cr]], Comp[L + FBU[Cb]]);
    }
  }

 private:
  // Converts destination rows First..Last - 1 one at a time.
  static void Run(const TColorConverterBase &Base, const TPictureBuffer &Source, TPictureBuffer &Dest, int First,
                  int Last) {
    const auto &Self = static_cast<const TYuvToRgb &>(Base);
    const int W = Dest.Width;
    std::vector<std::uint8_t> Scratch(std::size_t(W) * 3);
    // For BGRA32 destinations the pixels are written straight into the row, so no staging buffer
    // is allocated.
    std::vector<std::uint32_t> Pixels(Dest.Format == PFMT_BGRA32 ? 0 : std::size_t(W));
    std::uint8_t *Yr = Scratch.data(), *Ur = Yr + W, *Vr = Ur + W;
    // Unsubsampled planar sources are read in place, skipping the copy into Scratch.
    const bool Planar444 = Info(Source.Format).Layout == 0 && Info(Source.Format).Planes >= 3 &&
                           Self.FSourceShiftH == 0 && Self.FSourceShiftV == 0;
    for (int Y = First; Y < Last; ++Y) {
      const std::uint8_t *Yp = Yr, *Up = Ur, *Vp = Vr;
      if (Planar444) {
        Yp = Row<const std::uint8_t>(Source, 0, Y);
        Up = Row<const std::uint8_t>(Source, 1, Y);
        Vp = Row<const std::uint8_t>(Source, 2, Y);
      } else {
        ReadYuvRow(Source, Y, Yr, Ur, Vr, W);
      }
      if (Dest.Format == PFMT_BGRA32) {
        Self.RowToBgra(Yp, Up, Vp, Row<std::uint32_t>(Dest, 0, Y), W);
      } else {
        Self.RowToBgra(Yp, Up, Vp, Pixels.data(), W);
        PackRow(Pixels.data(), Dest, Y, W);
      }
    }
  }

  // Chroma contributions per 8-bit sample, in luma-index units.
  int FRV[256], FGU[256], FGV[256], FBU[256];
  // Clamped output for index FCompFirst + i.
  std::vector<std::uint8_t> FComp;
  int FCompFirst = 0;
  // Fixed-point forms used by the AVX2 row; valid only when FUseAvx2 is set.
  colorconv::TYuvToRgbFixed FFixed{};
  bool FUseAvx2 = false;
};

// --- RGB -> YUV -------------------------------------------------------------

class TRgbToYuv final : public TColorConverterBase {
 public:
  // Tables FT[I][V] hold round(V * coefficient I) for each of the nine coefficients, so each
  // output sample is three lookups plus an offset.
  TRgbToYuv(TPixFmt Source, int Standard, float Saturation, float Contrast, float Brightness, TPixFmt Dest)
      : TColorConverterBase(Source, Standard, Saturation, Contrast, Brightness, Dest) {
    const bool Full = IsFullRange(Dest);
    const TRgbToYuvCoefficients &K = RgbToYuvCoefficients(Standard, Full);
    // Entries are 16-bit signed, as the tables hold them.
    for (int I = 0; I < 9; ++I)
      for (int V = 0; V < 256; ++V) FT[I][V] = std::int16_t(TruncHalfUp(V * double(K.K[I])));
    // Video-range luma starts at 16; chroma is centred on 128 in both ranges.
    FOffset[0] = Full ? 0 : 16;
    FOffset[1] = FOffset[2] = 128;
    // FOrder keeps UnpackedOrder when the source has no byte-per-channel order.
    const bool Ordered = ByteOrder(Source, FOrder);
    // No routine is set unless the source unpacks to 32-bit pixels and the destination is 8-bit
    // YUV with rows here.
    if (!CanUnpackRgb(Source) || !CanWriteYuv(Dest) || Info(Dest).Depth != 8) return;
    FRoutine = Run;
    // The vector row reads pixels in the source's own order and needs four-byte pixels, hence the
    // alpha-byte test.
    if (CpuUsesAvx2() && Ordered && FOrder.A >= 0) {
      bool Ok = true;
      for (int I = 0; I < 9 && Ok; ++I) {
        // Every coefficient keeps one sign over 0 .. 255: a positive table
        // is a plain rounding, a negative one is clamped at 0 from above
        // (the AVX2 row applies the upper clamp only).
        const bool Negative = K.K[I] < 0;
        Ok = colorconv::FitTerm(FT[I], 0, 255, INT32_MIN, Negative ? 0 : INT32_MAX, FFixed.Terms[I]);
      }
      // The fixed form carries the offsets and byte positions so it can read the source rows in
      // place.
      for (int C = 0; C < 3; ++C) FFixed.Offset[C] = FOffset[C];
      FFixed.RIndex = FOrder.R;
      FFixed.GIndex = FOrder.G;
      FFixed.BIndex = FOrder.B;
      FUseAvx2 = Ok;
    }
  }

  // 32-bit pixels 0xAARRGGBB (or a 32-bit order the fixed form reads) ->
  // full-resolution rows.
  void ConvertRow(const std::uint8_t *Pixels, bool SourceOrder, std::uint8_t *Y, std::uint8_t *U, std::uint8_t *V,
           int W) const {
    // SourceOrder true means Pixels are the source's own 32-bit row in FOrder; false means
    // unpacked 0xAARRGGBB words.
    int X = FUseAvx2 && SourceOrder ? colorconv::RgbToYuvRowAvx2(Pixels, Y, U, V, W, FFixed) : 0;
    const TByteOrder O = SourceOrder ? FOrder : UnpackedOrder;
    for (const std::uint8_t *P = Pixels + 4 * X; X < W; ++X, P += 4) {
      const int R = P[O.R], G = P[O.G], B = P[O.B];
      // Example, standard 3 full range, white (255, 255, 255): 76 + 150 + 29 + 0 = 255.
      Y[X] = std::uint8_t(FT[0][R] + FT[1][G] + FT[2][B] + FOffset[0]);
      U[X] = std::uint8_t(FT[3][R] + FT[4][G] + FT[5][B] + FOffset[1]);
      V[X] = std::uint8_t(FT[6][R] + FT[7][G] + FT[8][B] + FOffset[2]);
    }
  }

 private:
  static void Run(const TColorConverterBase &Base, const TPictureBuffer &Source, TPictureBuffer &Dest, int First,
                  int Last) {
    const auto &Self = static_cast<const TRgbToYuv &>(Base);
    const int W = Dest.Width;
    // One block is 2^shift picture rows, converted together so their chroma can be averaged.
    const int Rows = 1 << Self.FDestShiftV;
    // Packed 32-bit sources are read in place; others go through UnpackRow first.
    const bool Direct = Info(Source.Format).BitsPerPixel == 32 && Info(Source.Format).Layout == 1;
    const bool WithAlpha = Info(Dest.Format).Planes == 4;
    // Rows of one block: Y, U, V (and alpha) at full resolution.
    std::vector<std::uint8_t> Scratch(std::size_t(W) * 4 * Rows + 2 * std::size_t(W) + 2);
    // Staging buffer for one unpacked source row.
    std::vector<std::uint32_t> Pixels(static_cast<std::size_t>(W));
    std::uint8_t *Yr[4], *Ur[4], *Vr[4], *Ar[4];
    for (int R = 0; R < Rows; ++R) {
      Yr[R] = Scratch.data() + std::size_t(W) * (4 * R);
      Ur[R] = Yr[R] + W;
      Vr[R] = Ur[R] + W;
      Ar[R] = Vr[R] + W;
    }
    // The two chroma result rows follow the per-row buffers, each W + 1 bytes.
    std::uint8_t *Uc = Scratch.data() + std::size_t(W) * 4 * Rows, *Vc = Uc + W + 1;
    // Three-plane unsubsampled destinations with 32-bit sources are written directly, without
    // averaging.
    const bool Planar444 = Info(Dest.Format).Layout == 0 && Info(Dest.Format).Planes == 3 &&
                           Self.FDestShiftH == 0 && Self.FDestShiftV == 0 && Direct;
    // Y advances a block at a time from the aligned First.
    for (int Y = First; Y < Last; Y += Rows) {
      if (Planar444) {  // straight into the planes
        Self.ConvertRow(Row<const std::uint8_t>(Source, 0, Y), true, Row<std::uint8_t>(Dest, 0, Y),
                 Row<std::uint8_t>(Dest, 1, Y), Row<std::uint8_t>(Dest, 2, Y), W);
        continue;
      }
      // The last block may be short: height 5 with two-row blocks leaves N = 1 at Y = 4.
      const int N = std::min(Rows, Dest.Height - Y);
      for (int R = 0; R < N; ++R) {
        const std::uint8_t *P;
        if (Direct) {
          P = Row<const std::uint8_t>(Source, 0, Y + R);
        } else {
          UnpackRow(Source, Y + R, Pixels.data(), W);
          P = reinterpret_cast<const std::uint8_t *>(Pixels.data());
        }
        Self.ConvertRow(P, Direct, Yr[R], Ur[R], Vr[R], W);
        if (WithAlpha) {
          const TByteOrder O = Direct ? Self.FOrder : UnpackedOrder;
          // Alpha is taken from the alpha byte of whichever order the row is in.
          for (int X = 0; X < W; ++X) Ar[R][X] = P[4 * X + O.A];
        }
      }
      WriteYuvBlock(Dest, Y, N, Yr, Ur, Vr, WithAlpha ? Ar : nullptr, W, Uc, Vc);
    }
  }

  std::int32_t FT[9][256];
  int FOffset[3];
  // The bytes of the source's 32-bit pixels, read in place (rows of other
  // formats are unpacked into UnpackedOrder first).
  TByteOrder FOrder = UnpackedOrder;
  colorconv::TRgbToYuvFixed FFixed{};
  bool FUseAvx2 = false;
};

// --- RGB -> RGB -------------------------------------------------------------

class TRgbToRgb final : public TColorConverterBase {
 public:
  TRgbToRgb(TPixFmt Source, int Standard, float Saturation, float Contrast, float Brightness, TPixFmt Dest)
      : TColorConverterBase(Source, Standard, Saturation, Contrast, Brightness, Dest) {
    // Same packed format on both sides is a plain row copy; otherwise pixels pass through 32-bit
    // words, so deeper formats are reduced to 8 bits per channel.
    if (Source == Dest && Info(Source).Layout == 1)
      FRoutine = Copy;
    else if (CanUnpackRgb(Source) && CanPackRgb(Dest))
      FRoutine = Run;
  }

 private:
  static void Copy(const TColorConverterBase &, const TPictureBuffer &Source, TPictureBuffer &Dest, int First,
                   int Last) {
    // Bytes per row rounded up from the bit depth, computed in 64 bits.
    const std::size_t Bytes = std::size_t((std::int64_t(Dest.Width) * Info(Dest.Format).BitsPerPixel + 7) / 8);
    CopyRows(Row<const std::uint8_t>(Source, 0, First), Source.Strides[0], Row<std::uint8_t>(Dest, 0, First),
             Dest.Strides[0], Bytes, Last - First);
  }
  static void Run(const TColorConverterBase &, const TPictureBuffer &Source, TPictureBuffer &Dest, int First,
                  int Last) {
    std::vector<std::uint32_t> Pixels(std::size_t(Dest.Width));
    for (int Y = First; Y < Last; ++Y) {
      UnpackRow(Source, Y, Pixels.data(), Dest.Width);
      PackRow(Pixels.data(), Dest, Y, Dest.Width);
    }
  }
};

// --- YUV -> "YUV420P" / "YUV4204P" ------------------------------------------

class TYuvToYuv final : public TColorConverterBase {
 public:
  TYuvToYuv(TPixFmt Source, int Standard, float Saturation, float Contrast, float Brightness, TPixFmt Dest)
      : TColorConverterBase(Source, Standard, Saturation, Contrast, Brightness, Dest) {
    // Only these sources get a routine; other YUV sources pass the accept test but Convert then
    // does nothing.
    switch (Source) {
      case PFMT_YUV420P: case PFMT_YUV4204P: case PFMT_YUV410P: case PFMT_YUV411P:
      case PFMT_YUVJ420P: case PFMT_YUVJ4204P: case PFMT_YUVJ422P: case PFMT_YUVJ4224P:
        FRoutine = Run;
        break;
      default:
        break;
    }
  }

 private:
  // Luma copied (or mapped to video range), chroma sampled at the 4:2:0
  // positions: a source chroma row covering two destination rows is read
  // once for both; two source chroma rows (4:2:2) are averaged, rounding
  // halves up.
  static void Run(const TColorConverterBase &Base, const TPictureBuffer &S, TPictureBuffer &D, int First,
                  int Last) {
    const bool Full = IsFullRange(Base.SourceFormat());
    const TRangeTables &T = RangeTables();
    const auto &Si = Info(S.Format);
    const int W = D.Width;
    // The destination is 4:2:0, so chroma width is half the luma width rounded up.
    const int Cw = (W + 1) >> 1;
    for (int Y = First; Y < Last; ++Y) {
      const std::uint8_t *Ys = Row<const std::uint8_t>(S, 0, Y);
      std::uint8_t *Yd = Row<std::uint8_t>(D, 0, Y);
      // Full-range luma is mapped to video range; video-range luma is copied.
      for (int X = 0; X < W; ++X) Yd[X] = Full ? T.LumaFullToVideo[Ys[X]] : Ys[X];
      // A destination alpha plane takes the source alpha when the source has four planes,
      // otherwise 255.
      if (D.Planes[3]) {
        std::uint8_t *Ad = Row<std::uint8_t>(D, 3, Y);
        if (S.Planes[3] && Si.Planes == 4)
          std::memcpy(Ad, Row<const std::uint8_t>(S, 3, Y), std::size_t(W));
        else
          std::memset(Ad, 255, std::size_t(W));
      }
      // Chroma is written once per pair of rows, on the even row.
      if (Y & 1) continue;
      const int Cy = Y >> 1;
      for (int P = 1; P <= 2; ++P) {
        std::uint8_t *Cd = Row<std::uint8_t>(D, P, Cy);
        // Source chroma rows of this destination chroma row.
        const int R0 = (Y >> Si.ChromaShiftV);
        // When the source chroma has full vertical resolution the next row is averaged in, if it
        // exists; otherwise R1 = R0 and the average is the sample itself.
        const int R1 = Si.ChromaShiftV == 0 && Y + 1 < S.Height ? ((Y + 1) >> Si.ChromaShiftV) : R0;
        const std::uint8_t *C0 = Row<const std::uint8_t>(S, P, R0), *C1 = Row<const std::uint8_t>(S, P, R1);
        for (int C = 0; C < Cw; ++C) {
          // Source column for destination chroma column C: with ShiftH 1 it is C, with ShiftH 2 it
          // is C / 2, e.g. C = 3 reads column 1.
          const int X = (2 * C) >> Si.ChromaShiftH;
          // Halves round up: 100 and 101 give 101.
          const int V = (C0[X] + C1[X] + 1) >> 1;
          Cd[C] = Full ? T.ChromaFullToVideo[V] : std::uint8_t(V);
        }
      }
    }
  }
};

template <class T>
std::unique_ptr<TColorConverterBase> Make(TPixFmt Source, int Standard, float Saturation, float Contrast,
                                          float Brightness, TPixFmt Dest) {
  return std::make_unique<T>(Source, Standard, Saturation, Contrast, Brightness, Dest);
}

// Palette destinations are excluded; all YUV sources are accepted.
bool YuvToRgbAccepts(TPixFmt S, TPixFmt D) {
  return IsYuvFamily(S) && Info(D).Family == 0 && Info(D).Layout != 2;
}
bool RgbToYuvAccepts(TPixFmt S, TPixFmt D) {
  // RGB and gray sources are accepted, palettes excluded.
  return (Info(S).Family == 0 || Info(S).Family == 1) && Info(S).Layout != 2 && IsYuvFamily(D);
}
bool RgbToRgbAccepts(TPixFmt S, TPixFmt D) { return Info(S).Family == 0 && Info(D).Family == 0; }
bool YuvToYuvAccepts(TPixFmt S, TPixFmt D) {
  return IsYuvFamily(S) && (D == PFMT_YUV420P || D == PFMT_YUV4204P);
}

}  // namespace

// Class entries pair a name, an accept test and a factory for one converter type.
const TConverterClass TYUVToRGBTable = {"TYUVToRGBTable", YuvToRgbAccepts, Make<TYuvToRgb>};
const TConverterClass TRGBToYUVTable = {"TRGBToYUVTable", RgbToYuvAccepts, Make<TRgbToYuv>};
const TConverterClass TRGBtoRGBConverter = {"TRGBtoRGBConverter", RgbToRgbAccepts, Make<TRgbToRgb>};
const TConverterClass TYUVtoYUVConverter = {"TYUVtoYUVConverter", YuvToYuvAccepts, Make<TYuvToYuv>};

bool TColorConverters::RegisterConverter(const TConverterClass *Class) {
  // Null and already-registered classes are rejected.
  if (!Class || std::find(FClasses.begin(), FClasses.end(), Class) != FClasses.end()) return false;
  FClasses.push_back(Class);
  return true;
}

const TConverterClass *TColorConverters::FindClass(TPixFmt Source, TPixFmt Dest) const {
  // Out-of-range formats are rejected before any table lookup.
  if (Source < 0 || Source >= PixelFormatCount || Dest < 0 || Dest >= PixelFormatCount) return nullptr;
  // The first registered class that accepts the pair wins, so registration order decides ties.
  for (const TConverterClass *C : FClasses)
    if (C->CanConvert(Source, Dest)) return C;
  return nullptr;
}

std::unique_ptr<TColorConverterBase> TColorConverters::FindConverter(TPixFmt Source, TPixFmt Dest) const {
  const TConverterClass *C = FindClass(Source, Dest);
  // Creates with standard 3, saturation and contrast 1 and brightness 0; the converter may still
  // have no routine, in which case Convert does nothing.
  return C ? C->Create(Source, 3, 1.0f, 1.0f, 0.0f, Dest) : nullptr;
}

TColorConverters &ColorConverters() {
  // Built once on first use with the four converter classes, in this order.
  static TColorConverters Registry = [] {
    TColorConverters R;
    R.RegisterConverter(&TYUVToRGBTable);
    R.RegisterConverter(&TRGBToYUVTable);
    R.RegisterConverter(&TRGBtoRGBConverter);
    R.RegisterConverter(&TYUVtoYUVConverter);
    return R;
  }();
  return Registry;
}

}  // namespace qor
