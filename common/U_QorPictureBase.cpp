/*
 * Describes the library's pixel formats and manages the memory of picture buffers in them.
 * PixelFormatInfo looks formats up in a fixed table. PlaneLayout turns a size and format into
 * strides, plane offsets and one block size. AllocPicture allocates that block and points the
 * planes into it, and FreePicture releases it only when the buffer owns it. WrapBitmap32 lets a
 * TBitmap32's pixels pose as a non-owning "BGRA32" buffer, so converters can read or write the
 * bitmap in place. The CPU-feature functions probe the processor once and cache a level.
 */
#include "U_QorPictureBase.h"

#include "U_Bitmap32.h"

#include <cpuid.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

namespace qor {

namespace {

// One entry for each format number, in order; PixelFormatInfo returns entry 0 for any number
// outside the table.
const TPixelFormatInformation FormatTable[PixelFormatCount] = {
    {"unknown", "unknown pixel format", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // 0
    {"YUV420P", "planar YUV 4:2:0, 12bpp, 1 Cr & Cb sample per 2x2 Y samples", 12, 3, 3, 0, 8, 1, 1, 2, 0, 1}, // 1
    {"YUV4204P", "planar YUV 4:2:0:4, 20bpp, 1 Cr & Cb sample per 2x2 Y & Alpha samples", 20, 4, 4, 1, 8, 1, 1, 2, 0, 1}, // 2
    {"YUV422P", "planar YUV 4:2:2, 16bpp, 1 Cr & Cb sample per 2x1 Y samples", 16, 3, 3, 0, 8, 1, 0, 2, 0, 3}, // 3
    {"YUV4224P", "planar YUV 4:2:2:4, 24bpp, 1 Cr & Cb sample per 2x1 Y & Alpha samples", 24, 4, 4, 1, 8, 1, 0, 2, 0, 3}, // 4
    {"YUV440P", "planar YUV 4:4:0, 16bpp, 1 Cr & Cb sample per 1x2 Y samples", 16, 3, 3, 0, 8, 0, 1, 2, 0, 5}, // 5
    {"YUV4404P", "planar YUV 4:4:0:4, 24bpp, 1 Cr & Cb sample per 1x2 Y & Alpha samples", 24, 4, 4, 1, 8, 0, 1, 2, 0, 5}, // 6
    {"YUV444P", "planar YUV 4:4:4, 24bpp, 1 Cr & Cb sample per 1x1 Y samples", 24, 3, 3, 0, 8, 0, 0, 2, 0, 7}, // 7
    {"YUV4444P", "planar YUV 4:4:4:4, 32bpp, 1 Cr & Cb sample per 1x1 Y & Alpha samples", 32, 4, 4, 1, 8, 0, 0, 2, 0, 7}, // 8
    {"YUV410P", "planar YUV 4:1:0, 9bpp, 1 Cr & Cb sample per 4x4 Y samples", 9, 3, 3, 0, 8, 2, 2, 2, 0, 9}, // 9
    {"YUV4104P", "planar YUV 4:1:0:4, 17bpp, 1 Cr & Cb sample per 4x4 Y & Alpha samples", 17, 4, 4, 1, 8, 2, 2, 2, 0, 9}, // 10
    {"YUV411P", "planar YUV 4:1:1, 12bpp, 1 Cr & Cb sample per 4x1 Y samples", 12, 3, 3, 0, 8, 2, 0, 2, 0, 11}, // 11
    {"YUV4114P", "planar YUV 4:1:1:4, 20bpp, 1 Cr & Cb sample per 4x1 Y & Alpha samples", 20, 4, 4, 1, 8, 2, 0, 2, 0, 11}, // 12
    {"YUV420 NV12", "planar YUV 4:2:0, 12bpp, 1 plane for Y and 1 for UV", 12, 3, 2, 0, 8, 1, 1, 2, 0, 13}, // 13
    {"YUV420 NV21", "planar YUV 4:2:0, 12bpp, 1 plane for Y and 1 for VU", 12, 3, 2, 0, 8, 1, 1, 2, 0, 14}, // 14
    {"YUYV422", "packed YUV 4:2:2, 16bpp, Y0 Cb Y1 Cr", 16, 3, 1, 0, 8, 1, 0, 2, 1, 15}, // 15
    {"UYVY422", "packed YUV 4:2:2, 16bpp, Cb Y0 Cr Y1", 16, 3, 1, 0, 8, 1, 0, 2, 1, 16}, // 16
    {"UYYVYY411", "packed YUV 4:1:1,   12bpp, Cb Y0 Y1 Cr Y2 Y3", 12, 3, 1, 0, 8, 2, 0, 2, 1, 17}, // 17
    {"YUVJ420P", "planar YUV 4:2:0, 12bpp, full scale (JPEG), 1 Cr & Cb sample per 2x2 Y samples", 12, 3, 3, 0, 8, 1, 1, 3, 0, 18}, // 18
    {"YUVJ4204P", "planar YUV 4:2:0:4, 20bpp, full scale (JPEG), 1 Cr & Cb sample per 2x2 Y & Alpha samples", 20, 4, 4, 1, 8, 1, 1, 3, 0, 18}, // 19
    {"YUVJ422P", "planar YUV 4:2:2, 16bpp, full scale (JPEG), 1 Cr & Cb sample per 2x1 Y samples", 16, 3, 3, 0, 8, 1, 0, 3, 0, 20}, // 20
    {"YUVJ4224P", "planar YUV 4:2:2:4, 24bpp, full scale (JPEG), 1 Cr & Cb sample per 2x1 Y & Alpha samples", 24, 4, 4, 1, 8, 1, 0, 3, 0, 20}, // 21
    {"YUVJ440P", "planar YUV 4:4:0, 16bpp, full scale (JPEG), 1 Cr & Cb sample per 1x2 Y samples", 16, 3, 3, 0, 8, 0, 1, 3, 0, 22}, // 22
    {"YUVJ4404P", "planar YUV 4:4:0:4, 24bpp, full scale (JPEG), 1 Cr & Cb sample per 1x2 Y & Alpha samples", 24, 4, 4, 1, 8, 0, 1, 3, 0, 22}, // 23
    {"YUVJ444P", "planar YUV 4:4:4, 24bpp, full scale (JPEG), 1 Cr & Cb sample per 1x1 Y samples", 24, 3, 3, 0, 8, 0, 0, 3, 0, 24}, // 24
    {"YUVJ4444P", "planar YUV 4:4:4:4, 32bpp, full scale (JPEG), 1 Cr & Cb sample per 1x1 Y & Alpha samples", 32, 4, 4, 1, 8, 0, 0, 3, 0, 24}, // 25
    {"YUVJ411P", "planar YUV 4:1:1, 12bpp, full scale (JPEG), 1 Cr & Cb sample per 4x1 Y samples", 12, 3, 3, 0, 8, 2, 0, 3, 0, 26}, // 26
    {"YUV4114P", "planar YUV 4:1:1:4, 20bpp, full scale (JPEG), 1 Cr & Cb sample per 4x1 Y & Alpha samples", 20, 4, 4, 1, 8, 2, 0, 3, 0, 26}, // 27
    {"YUV16J422P", "planar YUV 4:2:2, 24bpp, full scale (JPEG), 1 Cr & Cb sample per 2x1 Y samples", 24, 3, 3, 0, 16, 1, 0, 3, 0, 28}, // 28
    {"YUV16J4224P", "planar YUV 4:2:2:4, 32bpp, full scale (JPEG), 1 Cr & Cb sample per 2x1 Y & Alpha samples", 40, 4, 4, 1, 16, 1, 0, 3, 0, 28}, // 29
    {"YUV16J411P", "planar YUV 4:1:1, 20bpp, full scale (JPEG), 1 Cr & Cb sample per 4x1 Y samples", 20, 3, 3, 0, 16, 2, 0, 3, 0, 30}, // 30
    {"YUV16J4114P", "planar YUV 4:1:1:4, 36bpp, full scale (JPEG), 1 Cr & Cb sample per 4x1 Y & Alpha samples", 36, 4, 4, 1, 16, 2, 0, 3, 0, 30}, // 31
    {"ARGB64BE", "packed RGB 16:16:16:16, 64bpp, 16A, 16R, 16G, 16B big-endian", 64, 4, 1, 1, 16, 0, 0, 0, 1, 34}, // 32
    {"ARGB64LE", "packed RGB 16:16:16:16, 64bpp, 16A, 16R, 16G, 16B little-endian", 64, 4, 1, 1, 16, 0, 0, 0, 1, 35}, // 33
    {"RGB48BE", "packed RGB 16:16:16, 48bpp, 16R, 16G, 16B big-endian", 48, 3, 1, 0, 16, 0, 0, 0, 1, 34}, // 34
    {"RGB48LE", "packed RGB 16:16:16, 48bpp, 16R, 16G, 16B little-endian", 48, 3, 1, 0, 16, 0, 0, 0, 1, 35}, // 35
    {"ARGB32", "packed ARGB 8:8:8:8, 32bpp, A R G B  A R G B ...", 32, 4, 1, 1, 8, 0, 0, 0, 1, 40}, // 36
    {"RGBA32", "packed RGBA 8:8:8:8, 32bpp, R G B A  R G B A ...", 32, 4, 1, 1, 8, 0, 0, 0, 1, 40}, // 37
    {"ABGR32", "packed ABGR 8:8:8:8, 32bpp, A B G R  A B G R ...", 32, 4, 1, 1, 8, 0, 0, 0, 1, 41}, // 38
    {"BGRA32", "packed BGRA 8:8:8:8, 32bpp, B G R A  B G R A ...", 32, 4, 1, 1, 8, 0, 0, 0, 1, 41}, // 39
    {"RGB24", "packed RGB 8:8:8, 24bpp, R G B  R G B ...", 24, 3, 1, 0, 8, 0, 0, 0, 1, 40}, // 40
    {"BGR24", "packed RGB 8:8:8, 24bpp, B G R  B G R ...", 24, 3, 1, 0, 8, 0, 0, 0, 1, 41}, // 41
    {"RGB565BE", "packed RGB 5:6:5, 16bpp, (msb)   5R 6G 5B(lsb), big-endian", 16, 3, 1, 0, 6, 0, 0, 0, 1, 42}, // 42
    {"RGB565LE", "packed RGB 5:6:5, 16bpp, (msb)   5R 6G 5B(lsb), little-endian", 16, 3, 1, 0, 6, 0, 0, 0, 1, 43}, // 43
    {"RGB555BE", "packed RGB 5:5:5, 16bpp, (msb)1A 5R 5G 5B(lsb), big-endian, most significant bit to 0", 16, 3, 1, 0, 5, 0, 0, 0, 1, 44}, // 44
    {"RGB555LE", "packed RGB 5:5:5, 16bpp, (msb)1A 5R 5G 5B(lsb), little-endian, most significant bit to 0", 16, 3, 1, 0, 5, 0, 0, 0, 1, 45}, // 45
    {"BGR565BE", "packed BGR 5:6:5, 16bpp, (msb)   5R 6G 5B(lsb), big-endian", 16, 3, 1, 0, 6, 0, 0, 0, 1, 46}, // 46
    {"BGR565LE", "packed BGR 5:6:5, 16bpp, (msb)   5R 6G 5B(lsb), little-endian", 16, 3, 1, 0, 6, 0, 0, 0, 1, 47}, // 47
    {"BGR555BE", "packed BGR 5:5:5, 16bpp, (msb)1A 5R 5G 5B(lsb), big-endian, most significant bit to 1", 16, 3, 1, 0, 5, 0, 0, 0, 1, 48}, // 48
    {"BGR555LE", "packed BGR 5:5:5, 16bpp, (msb)1A 5R 5G 5B(lsb), little-endian, most significant bit to 1", 16, 3, 1, 0, 5, 0, 0, 0, 1, 49}, // 49
    {"RGB8", "packed RGB 3:3:2,  8bpp, (msb)2R 3G 3B(lsb)", 8, 3, 1, 0, 3, 0, 0, 0, 1, 50}, // 50
    {"RGB4 BYTE", "packed RGB 1:2:1,  8bpp, (msb)1R 2G 1B(lsb)", 8, 3, 1, 0, 2, 0, 0, 0, 1, 51}, // 51
    {"BGR8", "packed RGB 3:3:2,  8bpp, (msb)2B 3G 3R(lsb)", 8, 3, 1, 0, 3, 0, 0, 0, 1, 52}, // 52
    {"BGR4 BYTE", "packed RGB 1:2:1,  8bpp, (msb)1B 2G 1R(lsb)", 8, 3, 1, 0, 2, 0, 0, 0, 1, 53}, // 53
    {"RGB4", "packed RGB 1:2:1,  4bpp, (msb)1R 2G 1B(lsb)", 4, 3, 1, 0, 2, 0, 0, 0, 1, 54}, // 54
    {"BGR4", "packed RGB 1:2:1,  4bpp, (msb)1B 2G 1R(lsb)", 4, 3, 1, 0, 2, 0, 0, 0, 1, 55}, // 55
    {"GRAY16BE", "Y, 16bpp, big-endian", 16, 1, 1, 0, 16, 0, 0, 1, 1, 56}, // 56
    {"GRAY16LE", "Y, 16bpp, little-endian", 16, 1, 1, 0, 16, 0, 0, 1, 1, 57}, // 57
    {"GRAY8", "Y, 8bpp", 8, 1, 1, 0, 8, 0, 0, 1, 1, 58}, // 58
    {"MONOWHITE", "Y,  1bpp, 0 is white, 1 is black", 1, 1, 1, 0, 1, 0, 0, 1, 1, 59}, // 59
    {"MONOBLACK", "Y,  1bpp, 0 is black, 1 is white", 1, 1, 1, 0, 1, 0, 0, 1, 1, 59}, // 60
    {"RGBPAL16", "16 bit with 65536 * PFMT_ARGB32 palette", 16, 4, 2, 1, 16, 0, 0, 0, 2, 61}, // 61
    {"RGBPAL8", "8 bit with 256 * PFMT_ARGB32 palette", 8, 4, 2, 1, 8, 0, 0, 0, 2, 62}, // 62
    {"RGBPAL4", "4 bit with 16 * PFMT_ARGB32 palette", 4, 4, 2, 1, 4, 0, 0, 0, 2, 63}, // 63
    {"YUVPAL16", "16 bit with 65536 * PFMT_YUV4444P palette", 16, 4, 2, 1, 16, 0, 0, 0, 2, 64}, // 64
    {"YUVPAL8", "8 bit with 256 * PFMT_YUV4444P palette", 8, 4, 2, 1, 8, 0, 0, 0, 2, 65}, // 65
    {"YUVPAL4", "4 bit with 16 * PFMT_YUV4444P palette", 4, 4, 2, 1, 4, 0, 0, 0, 2, 66}, // 66
};

constexpr const char *UnitPath = "common/U_QorPictureBase";

// Rounds up to the next multiple of 16: 17 gives 32, 16 stays 16, 0 stays 0.
std::int64_t Align16(std::int64_t N) { return (N + 15) & ~std::int64_t(15); }

}  // namespace

const TPixelFormatInformation &PixelFormatInfo(TPixFmt Format) {
  // An out-of-range number gets entry 0, so callers always hold a valid reference and an unknown
  // number behaves like format 0.
  if (Format < 0 || Format >= PixelFormatCount) return FormatTable[0];
  return FormatTable[Format];
}

// Never returns: it throws EAssertionFailed with the text "Text (Unit, line N)", cut to fit 511
// characters.
void AssertionFailure(const char *Text, const char *Unit, int Line) {
  char Message[512];
  std::snprintf(Message, sizeof Message, "%s (%s, line %d)", Text, Unit, Line);
  throw EAssertionFailed(Message);
}

// Only computes the layout and allocates nothing. An unknown format, a format without planes, or a
// size that is not positive returns L as it was constructed, which AllocPicture treats as nothing
// to allocate.
TPlaneLayout PlaneLayout(int Width, int Height, TPixFmt Format, bool Align) {
  TPlaneLayout L;
  const TPixelFormatInformation &Info = PixelFormatInfo(Format);
  if (Format == PFMT_unknown || Info.Planes == 0 || Width <= 0 || Height <= 0) return L;
  auto Aligned = [Align](std::int64_t N) { return Align ? Align16(N) : N; };
  // Rows are padded to whole chroma rows: H is the height rounded up to a
  // multiple of the vertical subsampling, CH the number of chroma rows. A
  // chroma row holds every chroma sample of a row, the last one included
  // when the width is not a multiple of the subsampling (5 columns of 4:2:0
  // have 3 chroma samples, not 5 >> 1 = 2).
  const int VShift = Info.ChromaShiftV, HShift = Info.ChromaShiftH;
  // Width 5, height 5 of 4:2:0 (both shifts 1): H = ((5 + 1) >> 1) << 1 = 6 rows, CH = 3 chroma
  // rows and ChromaSamples = 3.
  const std::int64_t H = ((std::int64_t(Height) + (1 << VShift) - 1) >> VShift) << VShift;
  const std::int64_t CH = H >> VShift;
  const std::int64_t ChromaSamples = (std::int64_t(Width) + (1 << HShift) - 1) >> HShift;
  std::int64_t *S = L.Strides, *Offset = L.Offsets;

  // Layout 0 gives separate planes, layout 1 one plane of whole pixels, and any other layout value
  // gives indices plus a palette.
  if (Info.Layout == 0) {
    if (Info.Planes == 2) {
      // Plane 1 holds interleaved pairs (U, V or V, U): two bytes a sample.
      S[0] = Aligned(Width);
      S[1] = Aligned(2 * ChromaSamples);
      Offset[1] = S[0] * H;
      // The chroma plane holds CH rows, but plane 0 also covers the padded H rows, so both plane
      // sizes use the rounded height.
      L.Block = S[0] * H + S[1] * CH;
      L.Planes = 2;
    } else {
      const int Bytes = Info.Depth / 8;
      S[0] = Aligned(std::int64_t(Width) * Bytes);
      // Unaligned 5 x 5 of 8-bit 4:2:0: S0 = 5, S1 = S2 = 3, Offset1 = 5 * 6 = 30, Offset2 = 30 +
      // 3 * 3 = 39, Block = 30 + 18 = 48.
      S[1] = S[2] = Aligned(ChromaSamples * Bytes);
      Offset[1] = S[0] * H;
      Offset[2] = S[0] * H + S[1] * CH;
      L.Block = S[0] * H + 2 * S[1] * CH;
      L.Planes = 3;
      if (Info.Planes == 4) {
        S[3] = S[0];
        Offset[3] = S[0] * H + 2 * S[1] * CH;
        // The fourth plane has plane 0's stride and H rows, so the block is S0 * H + 2 * S1 * CH +
        // S0 * H, written here as a doubled sum.
        L.Block = 2 * (S[0] * H + S[1] * CH);
        L.Planes = 4;
      }
    }
  } else if (Info.Layout == 1) {
    // The stride is rounded up to whole bytes, so 3 pixels at 4 bits give (12 + 7) / 8 = 2. Here
    // the block uses Height, not the chroma-padded H.
    S[0] = Aligned((std::int64_t(Width) * Info.BitsPerPixel + 7) / 8);
    L.Block = Height * S[0];
    L.Planes = 1;
  } else {
    // Indices in plane 0, the palette (4 bytes an entry, 2^depth entries)
    // in plane 1.
    S[0] = Aligned((std::int64_t(Width) * Info.BitsPerPixel + 7) / 8);
    // Four bytes an entry times 2^Depth entries: a depth of 8 gives 1 << 10 = 1024 bytes. The
    // palette size is never aligned.
    const std::int64_t Palette = std::int64_t(1) << (Info.Depth + 2);
    S[1] = Palette;
    Offset[1] = Height * S[0];
    L.Block = Height * S[0] + Palette;
    L.Planes = 2;
  }
  return L;
}

// Format PFMT_unknown keeps the buffer's current format. Nothing to allocate returns true and
// leaves the buffer as it was, so callers such as SetSize free it first. Failure throws
// std::bad_alloc instead of returning false.
bool AllocPicture(TPictureBuffer &Buffer, int Width, int Height, TPixFmt Format, bool Align) {
  if (Format != PFMT_unknown) Buffer.Format = Format;
  const TPlaneLayout L = PlaneLayout(Width, Height, Buffer.Format, Align);
  if (L.Planes == 0) return true;

  // Strides are 32-bit; a picture whose rows do not fit cannot be held.
  for (int P = 0; P < L.Planes; ++P)
    if (L.Strides[P] > std::numeric_limits<std::int32_t>::max()) throw std::bad_alloc();
  // A block that overflowed the 64-bit sums comes out zero or negative and is refused here, as is
  // one larger than half the size_t range.
  if (L.Block <= 0 || std::uint64_t(L.Block) > std::numeric_limits<std::size_t>::max() / 2)
    throw std::bad_alloc();

  // The memory is not initialised, so every sample is undefined until written.
  auto *Memory = static_cast<std::uint8_t *>(::operator new(std::size_t(L.Block)));
  for (int P = 0; P < 4; ++P) {
    // Planes past the layout's count are null. FreePicture deletes through Planes[0], so plane 0
    // must start the block.
    Buffer.Planes[P] = P < L.Planes ? Memory + L.Offsets[P] : nullptr;
    Buffer.Strides[P] = std::int32_t(L.Strides[P]);
  }
  Buffer.Width = Width;
  Buffer.Height = Height;
  // MasterAlpha is reset to 0. This is why TQorPicture saves it before SetSize and restores it
  // afterwards.
  Buffer.MasterAlpha = 0;
  Buffer.OwnsMemory = true;
  return true;
}

void FreePicture(TPictureBuffer &Buffer) {
  // Only owned memory is released, so a buffer made by WrapBitmap32 never frees the bitmap's
  // pixels. Format and MasterAlpha are kept, and a second call does nothing harmful.
  if (Buffer.OwnsMemory && Buffer.Planes[0]) ::operator delete(Buffer.Planes[0]);
  for (int P = 0; P < 4; ++P) {
    Buffer.Planes[P] = nullptr;
    Buffer.Strides[P] = 0;
  }
  Buffer.Width = Buffer.Height = 0;
  Buffer.OwnsMemory = false;
}

void CopyRows(const std::uint8_t *Source, std::ptrdiff_t SourceStride, std::uint8_t *Dest, std::ptrdiff_t DestStride,
              std::size_t Bytes, int Rows) {
  // Each row copies Bytes from its start, so the padding past Bytes in either buffer is never
  // touched; Rows of 0 or less copies nothing.
  for (int Y = 0; Y < Rows; ++Y, Source += SourceStride, Dest += DestStride) std::memcpy(Dest, Source, Bytes);
}

std::uint8_t *PixelPtr(const TPictureBuffer &Buffer, int Plane, int X, int Y) {
  // Only the low two bits count, so plane 5 addresses plane 1.
  Plane &= 3;
  std::uint8_t *Base = Buffer.Planes[Plane];
  if (!Base) return nullptr;
  const TPixelFormatInformation &Info = PixelFormatInfo(Buffer.Format);
  switch (Plane) {
    case 0:
      // A single-plane format steps X by whole pixels: "BGRA32" has 32 bits, so X 3 is 12 bytes
      // in. Planar plane 0 steps one byte per X.
      if (Info.Planes == 1)
        return Base + std::ptrdiff_t(Y) * Buffer.Strides[0] + std::ptrdiff_t(X) * (Info.BitsPerPixel / 8);
      return Base + std::ptrdiff_t(Y) * Buffer.Strides[0] + X;
    case 1:
    case 2:
      // Coordinates are scaled down to the chroma grid: in 4:2:0, pixel (3, 5) maps to chroma
      // sample (1, 2).
      return Base + std::ptrdiff_t(Y >> Info.ChromaShiftV) * Buffer.Strides[Plane] +
             (X >> Info.ChromaShiftH);
    default:
      return Base + std::ptrdiff_t(Y) * Buffer.Strides[3] + X;
  }
}

void WrapBitmap32(const TBitmap32 *Bitmap, TPictureBuffer &Buffer) {
  // A null bitmap throws instead of being wrapped.
  if (!Bitmap) AssertionFailure("Assertion failure", UnitPath, 1576);
  // Every field is reset first, so planes 1-3 stay null and no previous state carries over.
  ClearPicture(Buffer);
  // The const is cast away so AssignTo can write converted pixels straight into the bitmap through
  // this buffer. The stride of Width * 4 takes the bitmap's rows as contiguous.
  Buffer.Planes[0] = reinterpret_cast<std::uint8_t *>(const_cast<TColor32 *>(Bitmap->Bits()));
  Buffer.Strides[0] = Bitmap->Width() * 4;
  Buffer.Width = Bitmap->Width();
  Buffer.Height = Bitmap->Height();
  Buffer.Format = PFMT_BGRA32;
  Buffer.MasterAlpha = Bitmap->MasterAlpha;
  Buffer.OwnsMemory = false;
  // The alpha mode is 2 for a bitmap drawn in blend mode, and 0 for any other draw mode.
  Buffer.AlphaMode = Bitmap->DrawMode == TDrawMode::dmBlend ? 2 : 0;
}

TPictureRect PictureBounds(const TPictureBuffer &Buffer) { return {0, 0, Buffer.Width, Buffer.Height}; }

// Reads CPUID leaf 1 and extended leaf 0x80000001. When a leaf is unavailable, the features it
// would report keep their defaults in F. AVX2 comes from the compiler builtin, whose data
// __builtin_cpu_init prepares first.
TCpuFeatures DetectCpuFeatures() {
  TCpuFeatures F;
  unsigned A, B, C, D;
  if (__get_cpuid(1, &A, &B, &C, &D)) {
    F.MMX = D & (1u << 23);
    F.SSE = D & (1u << 25);
    F.SSE2 = D & (1u << 26);
    F.SSE3 = C & (1u << 0);
    F.SSSE3 = C & (1u << 9);
    F.SSE41 = C & (1u << 19);
    F.SSE42 = C & (1u << 20);
  }
  if (__get_cpuid(0x80000001u, &A, &B, &C, &D)) {
    F.SSE5 = C & (1u << 11);
    F.Amd3DNowExt = D & (1u << 30);
    F.Amd3DNow = D & (1u << 31);
  }
  __builtin_cpu_init();
  F.AVX2 = __builtin_cpu_supports("avx2");
  return F;
}

int CpuLevelOf(const TCpuFeatures &F) {
  // The features are listed from highest to lowest. The first one present gives cpuSSE5 - I, so
  // with SSE2 as the highest (index 5) the level is cpuSSE5 - 5. This relies on the level
  // constants following this order.
  const bool Present[] = {F.SSE5, F.SSE42, F.SSE41, F.SSSE3, F.SSE3, F.SSE2,
                          F.SSE,  F.Amd3DNowExt, F.Amd3DNow, F.MMX};
  for (int I = 0; I < int(std::size(Present)); ++I)
    if (Present[I]) return cpuSSE5 - I;
  return cpuNone;
}

int CpuLevel() {
  // The function-local static probes the processor once; later calls, from any thread, reuse the
  // value.
  static const int Level = CpuLevelOf(DetectCpuFeatures());
  return Level;
}

bool CpuHasAvx2() {
  static const bool Has = DetectCpuFeatures().AVX2;
  return Has;
}

// Both conditions must hold: the processor reports AVX2 and its level reaches Avx2Level.
bool CpuUsesAvx2() { return CpuHasAvx2() && CpuLevel() >= Avx2Level; }

// Frees nothing, so a buffer that owns memory must go through FreePicture first or its block is
// lost.
void ClearPicture(TPictureBuffer &Buffer) { Buffer = TPictureBuffer{}; }

bool HasAlpha(const TPictureBuffer &Buffer) {
  const TPixelFormatInformation &Info = PixelFormatInfo(Buffer.Format);
  if (!Info.Alpha) return false;
  // Packed and palette formats with alpha always report it. Planar formats report it only when the
  // alpha plane is allocated.
  if (Info.Layout != 0) return true;
  return Buffer.Planes[3] != nullptr;
}

}  // namespace qor
