#pragma once
// The vocabulary of the picture model: the table of pixel formats, the
// description of one picture's planes (TPictureBuffer) and the operations
// that allocate, free, address and wrap such descriptions.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qor {

class TBitmap32;

// Processor capability level: the highest of these features the processor
// has, tested from the top down. Every low-level unit of the library picks
// its row routines by this number at start-up.
enum TCpuLevel : int {
  cpuNone = 2,
  cpuMMX = 3,
  cpu3DNow = 4,
  cpu3DNowExt = 5,
  cpuSSE = 6,
  cpuSSE2 = 7,
  cpuSSE3 = 8,
  cpuSSSE3 = 9,
  cpuSSE41 = 10,
  cpuSSE42 = 11,
  cpuSSE5 = 12,  // AMD's extension (the XOP bit of extended CPUID leaf 1)
};
constexpr int CpuLevelCount = 13;  // slots of a dispatch array: 0 active, 1 .. 12

// Features read from CPUID; exposed so the level rule can be checked alone.
struct TCpuFeatures {
  bool MMX = false, Amd3DNow = false, Amd3DNowExt = false, SSE = false, SSE2 = false,
       SSE3 = false, SSSE3 = false, SSE41 = false, SSE42 = false, SSE5 = false;
  bool AVX2 = false;  // not a level of its own: see CpuHasAvx2
};
TCpuFeatures DetectCpuFeatures();
// The level of a feature set: the first present from SSE5 down to MMX, else 2.
int CpuLevelOf(const TCpuFeatures &Features);
// The level of this processor, detected once (at least cpuSSE2 on x86-64).
int CpuLevel();
// AVX2 with the operating system's support for the 256-bit registers. The
// levels end at SSE5, so units that have AVX2 forms put them in the slots of
// the top levels (Avx2Level and up) when this answers true.
bool CpuHasAvx2();
constexpr int Avx2Level = cpuSSE42;
// True when the active slots hold AVX2 forms: CpuHasAvx2() and CpuLevel()
// at least Avx2Level. Units with AVX2 paths outside a dispatch array ask this.
bool CpuUsesAvx2();

// One routine family: slots 1 to 12 hold the implementation for each level
// (several slots may hold the same routine), slot 0 the active one. A unit
// fills slots 1 to 12 when it starts and then activates slot CpuLevel();
// callers call Active() or index the array by a level (tests run every level
// the machine has: every slot up to CpuLevel() is safe to call).
template <class TRoutine>
struct TDispatchArray {
  TRoutine Slots[CpuLevelCount] = {};

  // Puts Routine in slots From to To (both included, clipped to 1 .. 12).
  void Fill(int From, int To, TRoutine Routine) {
    for (int L = From < 1 ? 1 : From; L <= To && L < CpuLevelCount; ++L) Slots[L] = Routine;
  }
  // Copies slot Level (clipped to 1 .. 12) into slot 0.
  void Activate(int Level) {
    Slots[0] = Slots[Level < 1 ? 1 : Level >= CpuLevelCount ? CpuLevelCount - 1 : Level];
  }
  // The library's one filling: Plain for levels 1 to cpuSSE, Sse2 from
  // cpuSSE2 on, Avx2 from Avx2Level on when the processor has AVX2; then
  // activates CpuLevel().
  void FillForms(TRoutine Plain, TRoutine Sse2, TRoutine Avx2) {
    Fill(1, cpuSSE, Plain);
    Fill(cpuSSE2, cpuSSE5, Sse2);
    if (CpuHasAvx2()) Fill(Avx2Level, cpuSSE5, Avx2);
    Activate(CpuLevel());
  }
  TRoutine Active() const { return Slots[0]; }
  TRoutine operator[](int Level) const { return Slots[Level]; }
};

// Index into the pixel-format table. Members are PFMT_ and the format's
// name with spaces as underscores. Row 27 carries the same name as row 12
// in the table ("YUV4114P"); its member is named after its family
// (full-range YUV, like its neighbours 24 to 26) so both can be told apart.
enum TPixFmt : std::int32_t {
  PFMT_unknown = 0,
  PFMT_YUV420P = 1,
  PFMT_YUV4204P = 2,
  PFMT_YUV422P = 3,
  PFMT_YUV4224P = 4,
  PFMT_YUV440P = 5,
  PFMT_YUV4404P = 6,
  PFMT_YUV444P = 7,
  PFMT_YUV4444P = 8,
  PFMT_YUV410P = 9,
  PFMT_YUV4104P = 10,
  PFMT_YUV411P = 11,
  PFMT_YUV4114P = 12,
  PFMT_YUV420_NV12 = 13,
  PFMT_YUV420_NV21 = 14,
  PFMT_YUYV422 = 15,
  PFMT_UYVY422 = 16,
  PFMT_UYYVYY411 = 17,
  PFMT_YUVJ420P = 18,
  PFMT_YUVJ4204P = 19,
  PFMT_YUVJ422P = 20,
  PFMT_YUVJ4224P = 21,
  PFMT_YUVJ440P = 22,
  PFMT_YUVJ4404P = 23,
  PFMT_YUVJ444P = 24,
  PFMT_YUVJ4444P = 25,
  PFMT_YUVJ411P = 26,
  PFMT_YUVJ4114P = 27,
  PFMT_YUV16J422P = 28,
  PFMT_YUV16J4224P = 29,
  PFMT_YUV16J411P = 30,
  PFMT_YUV16J4114P = 31,
  PFMT_ARGB64BE = 32,
  PFMT_ARGB64LE = 33,
  PFMT_RGB48BE = 34,
  PFMT_RGB48LE = 35,
  PFMT_ARGB32 = 36,
  PFMT_RGBA32 = 37,
  PFMT_ABGR32 = 38,
  PFMT_BGRA32 = 39,
  PFMT_RGB24 = 40,
  PFMT_BGR24 = 41,
  PFMT_RGB565BE = 42,
  PFMT_RGB565LE = 43,
  PFMT_RGB555BE = 44,
  PFMT_RGB555LE = 45,
  PFMT_BGR565BE = 46,
  PFMT_BGR565LE = 47,
  PFMT_BGR555BE = 48,
  PFMT_BGR555LE = 49,
  PFMT_RGB8 = 50,
  PFMT_RGB4_BYTE = 51,
  PFMT_BGR8 = 52,
  PFMT_BGR4_BYTE = 53,
  PFMT_RGB4 = 54,
  PFMT_BGR4 = 55,
  PFMT_GRAY16BE = 56,
  PFMT_GRAY16LE = 57,
  PFMT_GRAY8 = 58,
  PFMT_MONOWHITE = 59,
  PFMT_MONOBLACK = 60,
  PFMT_RGBPAL16 = 61,
  PFMT_RGBPAL8 = 62,
  PFMT_RGBPAL4 = 63,
  PFMT_YUVPAL16 = 64,
  PFMT_YUVPAL8 = 65,
  PFMT_YUVPAL4 = 66,
};

constexpr int PixelFormatCount = 67;

// One row of the pixel-format table.
struct TPixelFormatInformation {
  const char *Name;
  const char *Description;
  std::uint8_t BitsPerPixel;   // average over all planes
  std::uint8_t Components;     // colour components, alpha included
  std::uint8_t Planes;         // 1 packed or gray, 2 two-plane, 3 planar, 4 planar + alpha
  std::uint8_t Alpha;          // 1 when the format carries alpha
  std::uint8_t Depth;          // bits per component
  std::uint8_t ChromaShiftH;   // log2 of the horizontal chroma subsampling
  std::uint8_t ChromaShiftV;   // log2 of the vertical chroma subsampling
  std::int32_t Family;         // 0 RGB, 1 gray, 2 YUV video range, 3 YUV full range
  std::int32_t Layout;         // 0 planar, 1 packed, 2 palette
  std::int32_t BaseFormat;     // the same format without alpha
};

// The row of Format; formats outside the table give the "unknown" row.
const TPixelFormatInformation &PixelFormatInfo(TPixFmt Format);

// Description of one picture: up to four planes with their strides.
struct TPictureBuffer {
  std::uint8_t *Planes[4] = {nullptr, nullptr, nullptr, nullptr};
  std::int32_t Strides[4] = {0, 0, 0, 0};  // bytes from one row to the next
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::uint8_t MasterAlpha = 0;
  // 0 opaque (write), 1 constant alpha, 2 blend by pixel alpha, 7 custom.
  std::int32_t AlphaMode = 0;
  bool OwnsMemory = false;  // the planes lie in one block owned by this buffer
  TPixFmt Format = PFMT_unknown;
};

// Raised for internal consistency failures of the image library. The
// message reads "<text> (<unit source path>, line <n>)".
class EAssertionFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Builds the message and throws EAssertionFailed.
[[noreturn]] void AssertionFailure(const char *Text, const char *Unit, int Line);

// Where the planes of a Width x Height picture in Format lie in its one
// block: strides, offsets from the block's start, and the block's size.
// Planes is 0 (and everything else 0) for an empty size or format 0.
struct TPlaneLayout {
  std::int64_t Strides[4] = {0, 0, 0, 0};
  std::int64_t Offsets[4] = {0, 0, 0, 0};
  std::int64_t Block = 0;
  int Planes = 0;
};
TPlaneLayout PlaneLayout(int Width, int Height, TPixFmt Format, bool Align);

// Allocates every plane of Format (0 keeps the buffer's format) in one block
// for a picture of Width x Height; with Align every stride is rounded up to
// a multiple of 16. The previous block is not freed (call FreePicture
// first). A zero or negative size, or format 0, allocates nothing and the
// buffer keeps no planes. The bytes of the planes are not cleared. Always
// answers true; memory exhaustion throws std::bad_alloc with the buffer
// unchanged apart from its format.
bool AllocPicture(TPictureBuffer &Buffer, int Width, int Height, TPixFmt Format, bool Align);

// Frees the block when the buffer owns it and zeroes planes, strides, size
// and OwnsMemory; MasterAlpha, AlphaMode and Format stay.
void FreePicture(TPictureBuffer &Buffer);

// Copies Rows rows of Bytes bytes each; the rows of Source lie SourceStride
// bytes apart, those of Dest DestStride bytes apart.
void CopyRows(const std::uint8_t *Source, std::ptrdiff_t SourceStride, std::uint8_t *Dest, std::ptrdiff_t DestStride,
              std::size_t Bytes, int Rows);

// Address of sample (X, Y) of Plane (only its low two bits count), or
// nullptr when the plane is absent. No range check.
std::uint8_t *PixelPtr(const TPictureBuffer &Buffer, int Plane, int X, int Y);

// Describes the pixels of Bitmap as a "BGRA32" buffer that does not own them.
// A null Bitmap raises the assertion failure of line 1576.
void WrapBitmap32(const TBitmap32 *Bitmap, TPictureBuffer &Buffer);

// The rectangle (0, 0, Width, Height) of the picture.
struct TPictureRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TPictureRect &, const TPictureRect &) = default;
};
TPictureRect PictureBounds(const TPictureBuffer &Buffer);

// Zeroes the whole record (does not free anything).
void ClearPicture(TPictureBuffer &Buffer);

// True when the picture carries alpha: packed and palette formats with
// alpha always, planar formats with alpha when their alpha plane exists.
bool HasAlpha(const TPictureBuffer &Buffer);

}  // namespace qor
