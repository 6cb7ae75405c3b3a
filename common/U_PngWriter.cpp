#include "U_PngWriter.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "U_FileLayer.h"
#include "U_PngChunk_p.h"
#include "U_PngFilter_p.h"
#include "U_QorMP.h"

namespace qor {

namespace {

// One row of the bitmap (bytes B, G, R, A) in PNG's sample order: R, G, B
// and, with alpha, A.
void PngOrderRow(const TColor32 *Src, int Width, bool WithAlpha, std::uint8_t *Dst) {
  const auto *S = reinterpret_cast<const std::uint8_t *>(Src);
  if (WithAlpha) {
    for (int X = 0; X < Width; ++X, S += 4, Dst += 4) {
      Dst[0] = S[2];
      Dst[1] = S[1];
      Dst[2] = S[0];
      Dst[3] = S[3];
    }
  } else {
    for (int X = 0; X < Width; ++X, S += 4, Dst += 3) {
      Dst[0] = S[2];
      Dst[1] = S[1];
      Dst[2] = S[0];
    }
  }
}

// The rows as deflate takes them: each a filter-type byte and the filtered
// samples. Level 0 stores them unfiltered (type 0), since nothing would be
// packed anyway; every other level uses Paeth (type 4). Above the first
// row, Paeth of the first pixel's bytes (no left neighbour: A = C = 0)
// predicts B, the byte above; on the first row (B = C = 0) it predicts A.
struct TRows {
  const TBitmap32 &Bitmap;
  bool WithAlpha, Paeth;
  std::size_t Bpp = WithAlpha ? 4 : 3;
  std::size_t RowBytes = Bpp * std::size_t(Bitmap.Width());
  std::size_t FilteredBytes() const { return (RowBytes + 1) * std::size_t(Bitmap.Height()); }
  // Rows From to To - 1, into their place in Filtered.
  void Filter(int From, int To, std::uint8_t *Filtered) const {
    std::vector<std::uint8_t> Rows(2 * RowBytes, 0);
    std::uint8_t *Prev = Rows.data(), *Cur = Rows.data() + RowBytes;
    if (Paeth && From > 0) PngOrderRow(Bitmap.ScanLine(From - 1), Bitmap.Width(), WithAlpha, Prev);
    for (int Y = From; Y < To; ++Y) {
      std::uint8_t *Out = Filtered + std::size_t(Y) * (RowBytes + 1);
      if (!Paeth) {
        Out[0] = 0;
        PngOrderRow(Bitmap.ScanLine(Y), Bitmap.Width(), WithAlpha, Out + 1);
        continue;
      }
      PngOrderRow(Bitmap.ScanLine(Y), Bitmap.Width(), WithAlpha, Cur);
      *Out++ = 4;
      for (std::size_t X = 0; X < Bpp; ++X) Out[X] = std::uint8_t(Cur[X] - Prev[X]);
      PaethFilterRow(Cur, Prev, Bpp, RowBytes, Out);
      std::swap(Prev, Cur);
    }
  }
};

struct TCompressorFree {
  void operator()(libdeflate_compressor *C) const { libdeflate_free_compressor(C); }
};

std::atomic<bool> HelperAllowed{true};

// Whether a second processor may help: allowed, and the process may run on
// two or more.
bool HelperAvailable() {
  static const bool TwoOrMore = AvailableProcessors() >= 2;
  return TwoOrMore && HelperAllowed.load(std::memory_order_relaxed);
}

// The zlib stream of the filtered rows, in one or two pieces (which the
// IDAT chunks carry one after the other) and the buffers that hold them.
// No pieces when it cannot be made.
struct TZlibStream {
  std::unique_ptr<std::uint8_t[]> Whole;
  std::vector<std::uint8_t> Head;
  std::vector<TByteRun> Pieces;
  std::size_t Size() const {
    std::size_t Sum = 0;
    for (const auto &Piece : Pieces) Sum += Piece.second;
    return Sum;
  }
};

// Data as raw deflate blocks, none of them final, ending on a byte
// boundary, after Skip bytes left for the caller; false when zlib fails.
bool ZlibBlocks(const std::uint8_t *Data, std::size_t Size, int Level, std::size_t Skip,
                std::vector<std::uint8_t> &Out) {
  z_stream Z{};
  // The largest hash table: faster and a little smaller on photographs.
  if (deflateInit2(&Z, Level, Z_DEFLATED, -15, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  bool Done = false;
  try {
    Out.resize(Skip + deflateBound(&Z, uLong(Size)) + 16);
    Z.next_in = const_cast<Bytef *>(Data);
    Z.avail_in = uInt(Size);
    Z.next_out = Out.data() + Skip;
    Z.avail_out = uInt(Out.size() - Skip);
    Done = deflate(&Z, Z_SYNC_FLUSH) == Z_OK && Z.avail_in == 0 && Z.avail_out > 0;
    Out.resize(Skip + Z.total_out);
  } catch (const std::bad_alloc &) {
    Done = false;
  }
  deflateEnd(&Z);
  return Done;
}

// At the default level, a large picture is filtered and packed in two
// parts, on two processors when there are: the upper rows packed by zlib
// (its blocks end with a sync flush, so the stream goes on), meanwhile the
// rest by libdeflate (ending the stream); the parts are joined into one
// stream under one checksum. The lower part is packed without looking back
// into the upper one, which costs a few hundred bytes. zlib takes 1.8 times
// as long as libdeflate on photographs, so it gets the smaller part. The
// bytes are the same whether a helper thread packs the upper part or this
// thread packs both.
constexpr std::size_t SplitFromBytes = std::size_t(1) << 19;
constexpr int ZlibShareOf100 = 35;

//
// Output buffers take the compressors' bounds, a little more than the rows,
// but are left uninitialised: only the part the stream fills is ever
// touched (a photograph packs to about a third).
void Deflate(const TRows &Rows, int Level, TZlibStream &Stream) {
  const std::size_t Size = Rows.FilteredBytes();
  const int Height = Rows.Bitmap.Height();
  const int Split = int(std::int64_t(Height) * ZlibShareOf100 / 100);
  const std::unique_ptr<std::uint8_t[]> Filtered(new std::uint8_t[Size]);
  if (Level != PngLevelDefault || Size < SplitFromBytes || Split < 1) {
    // The whole stream by libdeflate at once.
    Rows.Filter(0, Height, Filtered.get());
    std::unique_ptr<libdeflate_compressor, TCompressorFree> Compressor(libdeflate_alloc_compressor(Level));
    if (!Compressor) return;
    const std::size_t Bound = libdeflate_zlib_compress_bound(Compressor.get(), Size);
    Stream.Whole.reset(new std::uint8_t[Bound]);
    const std::size_t Packed =
        libdeflate_zlib_compress(Compressor.get(), Filtered.get(), Size, Stream.Whole.get(), Bound);
    if (Packed > 0) Stream.Pieces.emplace_back(Stream.Whole.get(), Packed);
    return;
  }
  const std::size_t First = std::size_t(Split) * (Rows.RowBytes + 1), Rest = Size - First;
  bool HeadDone = false;
  std::uint32_t HeadAdler = 1;
  const auto PackHead = [&] {
    try {
      Rows.Filter(0, Split, Filtered.get());
      HeadAdler = libdeflate_adler32(1, Filtered.get(), First);
      // Room for the zlib header of the fastest levels.
      HeadDone = ZlibBlocks(Filtered.get(), First, Level, 2, Stream.Head);
    } catch (const std::bad_alloc &) {
      HeadDone = false;
    }
  };
  std::thread Helper;
  if (HelperAvailable()) {
    try {
      Helper = std::thread(PackHead);
    } catch (const std::system_error &) {
    }
  }
  struct TJoin {
    std::thread &T;
    ~TJoin() {
      if (T.joinable()) T.join();
    }
  } Join{Helper};
  if (!Helper.joinable()) PackHead();
  Rows.Filter(Split, Height, Filtered.get());
  std::unique_ptr<libdeflate_compressor, TCompressorFree> Compressor(libdeflate_alloc_compressor(Level));
  if (!Compressor) return;
  // The lower part's blocks, then room for the checksum of all the rows.
  const std::size_t Bound = libdeflate_deflate_compress_bound(Compressor.get(), Rest) + 4;
  Stream.Whole.reset(new std::uint8_t[Bound]);
  std::uint8_t *Tail = Stream.Whole.get();
  const std::size_t TailSize = libdeflate_deflate_compress(Compressor.get(), Filtered.get() + First, Rest, Tail, Bound - 4);
  const std::uint32_t TailAdler = libdeflate_adler32(1, Filtered.get() + First, Rest);
  if (Helper.joinable()) Helper.join();
  if (!HeadDone || TailSize == 0) return;
  Stream.Head[0] = 0x78;
  Stream.Head[1] = 0x01;
  const std::uint32_t Adler = std::uint32_t(adler32_combine(HeadAdler, TailAdler, z_off_t(Rest)));
  for (int I = 0; I < 4; ++I) Tail[TailSize + std::size_t(I)] = std::uint8_t(Adler >> (24 - 8 * I));
  Stream.Pieces.emplace_back(Stream.Head.data(), Stream.Head.size());
  Stream.Pieces.emplace_back(Tail, TailSize + 4);
}

// libpng's text is kept (in the caller's plain buffer, since the jump
// skips destructors) before the jump back to the encoder.
struct TPngSink {
  std::vector<std::uint8_t> *Data;
  char Message[160];
};

void PngError(png_structp Png, png_const_charp Text) {
  auto *Sink = static_cast<TPngSink *>(png_get_io_ptr(Png));
  if (Sink) std::snprintf(Sink->Message, sizeof Sink->Message, "%s", Text ? Text : "");
  png_longjmp(Png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

void PngWriteData(png_structp Png, png_bytep Src, png_size_t Count) {
  auto *Data = static_cast<TPngSink *>(png_get_io_ptr(Png))->Data;
  bool Stored = true;
  try {
    Data->insert(Data->end(), Src, Src + Count);
  } catch (const std::bad_alloc &) {
    Stored = false;
  }
  if (!Stored) png_error(Png, "out of memory");
}

void PngFlush(png_structp) {}

// libpng writes the signature and the header. Only plain data lives in
// this frame, since errors jump back into it.
bool WriteHeader(const TBitmap32 &Bitmap, bool WithAlpha, TPngSink &Sink) {
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!Png) return false;
  png_infop Info = png_create_info_struct(Png);
  if (!Info) {
    png_destroy_write_struct(&Png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(Png))) {
    png_destroy_write_struct(&Png, &Info);
    return false;
  }
  png_set_write_fn(Png, &Sink, PngWriteData, PngFlush);
  png_set_IHDR(Png, Info, png_uint_32(Bitmap.Width()), png_uint_32(Bitmap.Height()), 8,
               WithAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(Png, Info);
  png_destroy_write_struct(&Png, &Info);
  return true;
}

// A chunk's length is below 2^31; the stream is cut into IDAT chunks of at
// most this many bytes, which readers join again.
constexpr std::size_t IdatChunkBytes = std::size_t(1) << 24;

// The stream in IDAT chunks, a chunk taking the pieces as they come, and
// the end chunk.
void WriteData(const TZlibStream &Stream, std::vector<std::uint8_t> &Data) {
  std::size_t Piece = 0, At = 0;
  std::vector<TByteRun> Parts;
  for (std::size_t Left = Stream.Size(); Left > 0;) {
    const std::size_t Length = std::min(Left, IdatChunkBytes);
    Parts.clear();
    for (std::size_t Need = Length; Need > 0;) {
      const auto &[Bytes, Size] = Stream.Pieces[Piece];
      const std::size_t Take = std::min(Need, Size - At);
      Parts.emplace_back(Bytes + At, Take);
      Need -= Take;
      At += Take;
      if (At == Size) {
        ++Piece;
        At = 0;
      }
    }
    AppendPngChunk(Data, "IDAT", Parts);
    Left -= Length;
  }
  AppendPngChunk(Data, "IEND", {});
}

bool HasAlpha(const TBitmap32 &Bitmap) {
  // Blocks of pixels ANDed together, so the scan is vectorised; the answer
  // still comes at the first block holding a pixel that is not opaque.
  constexpr std::size_t Block = 256;
  const TColor32 *P = Bitmap.Bits();
  const std::size_t N = std::size_t(Bitmap.Width()) * Bitmap.Height();
  std::size_t I = 0;
  for (; I + Block <= N; I += Block) {
    TColor32 All = ~TColor32(0);
    for (std::size_t K = 0; K < Block; ++K) All &= P[I + K];
    if ((All >> 24) != 255) return true;
  }
  for (; I < N; ++I)
    if ((P[I] >> 24) != 255) return true;
  return false;
}

}  // namespace

bool EncodePng(const TBitmap32 &Bitmap, std::vector<std::uint8_t> &Data, std::string *Reason,
               int Level) {
  Data.clear();
  if (Bitmap.Empty()) {
    if (Reason) *Reason = "the picture is empty";
    return false;
  }
  Level = std::clamp(Level, PngLevelFastest, PngLevelSmallest);
  const bool WithAlpha = HasAlpha(Bitmap);
  bool Written = false;
  TPngSink Sink{&Data, "out of memory"};
  try {
    TZlibStream Stream;
    Deflate(TRows{Bitmap, WithAlpha, Level > 0}, Level, Stream);
    const std::size_t StreamSize = Stream.Size();
    if (StreamSize > 0) {
      Data.reserve(StreamSize + (StreamSize / IdatChunkBytes + 2) * 12 + 64);
      Sink.Message[0] = 0;
      Written = WriteHeader(Bitmap, WithAlpha, Sink);
      if (Written) WriteData(Stream, Data);
    }
  } catch (const std::bad_alloc &) {
    Written = false;
  }
  if (!Written) {
    Data.clear();
    if (Reason) *Reason = std::string("the PNG encoder failed: ") + Sink.Message;
  }
  return Written;
}

void AllowPngHelperThread(bool Allowed) { HelperAllowed.store(Allowed, std::memory_order_relaxed); }

bool SavePngToFile(const TBitmap32 &Bitmap, const std::string &FileName, std::string *Reason,
                   int Level) {
  std::vector<std::uint8_t> Data;
  std::string Why;
  const bool Saved = EncodePng(Bitmap, Data, &Why, Level) &&
                     WriteFileAtomic(FileName, Data.data(), Data.size(), Why);
  if (!Saved && Reason) *Reason = Why;
  return Saved;
}

}  // namespace qor
