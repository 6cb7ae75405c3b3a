#include "U_PngWriter.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>

#include "U_FileLayer.h"

namespace qor {

namespace {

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

// Only plain data lives in this frame, since errors jump back into it.
bool Compress(const TBitmap32 &Bitmap, bool WithAlpha, TPngSink &Sink) {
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
  // The bitmap's bytes are B, G, R, A: libpng swaps to R, G, B and, for an
  // opaque picture, drops the fourth byte as filler.
  png_set_bgr(Png);
  if (!WithAlpha) png_set_filler(Png, 0, PNG_FILLER_AFTER);
  for (int Y = 0; Y < Bitmap.Height(); ++Y)
    png_write_row(Png, reinterpret_cast<png_const_bytep>(Bitmap.ScanLine(Y)));
  png_write_end(Png, Info);
  png_destroy_write_struct(&Png, &Info);
  return true;
}

}  // namespace

bool EncodePng(const TBitmap32 &Bitmap, std::vector<std::uint8_t> &Data, std::string *Reason) {
  Data.clear();
  if (Bitmap.Empty()) {
    if (Reason) *Reason = "the picture is empty";
    return false;
  }
  bool WithAlpha = false;
  const TColor32 *P = Bitmap.Bits();
  for (std::size_t I = 0, N = std::size_t(Bitmap.Width()) * Bitmap.Height(); I < N; ++I)
    if ((P[I] >> 24) != 255) {
      WithAlpha = true;
      break;
    }
  TPngSink Sink{&Data, {}};
  if (!Compress(Bitmap, WithAlpha, Sink)) {
    Data.clear();
    if (Reason) *Reason = std::string("the PNG encoder failed: ") + Sink.Message;
    return false;
  }
  return true;
}

bool SavePngToFile(const TBitmap32 &Bitmap, const std::string &FileName, std::string *Reason) {
  std::vector<std::uint8_t> Data;
  std::string Why;
  const bool Saved =
      EncodePng(Bitmap, Data, &Why) && WriteFileAtomic(FileName, Data.data(), Data.size(), Why);
  if (!Saved && Reason) *Reason = Why;
  return Saved;
}

}  // namespace qor
