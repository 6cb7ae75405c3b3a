#include "U_JpegWriter.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "U_FileLayer.h"

extern "C" {
#include <jpeglib.h>
}

namespace qor {

namespace {

// JPEG frames carry 16-bit sizes, and libjpeg refuses more than 65500.
constexpr int MaxJpegEdge = 65500;

// libjpeg's default error_exit ends the process; ours jumps back to the
// encoder, which then answers false.
struct TErrorManager {
  jpeg_error_mgr Pub;  // first member: libjpeg hands us a pointer to it
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];  // libjpeg's text of the error
};

void ErrorExit(j_common_ptr Info) {
  auto *Err = reinterpret_cast<TErrorManager *>(Info->err);
  Info->err->format_message(Info, Err->Message);
  std::longjmp(Err->Jump, 1);
}

void OutputMessage(j_common_ptr) {}

// Only plain data lives in this frame, since errors jump back into it. The
// library allocates the output with malloc; the caller copies and frees it.
bool Compress(const TBitmap32 &Bitmap, int Quality, unsigned char *&Out,
              unsigned long &OutSize, char (&Message)[JMSG_LENGTH_MAX]) {
  jpeg_compress_struct Info;
  TErrorManager Err;
  Err.Message[0] = 0;
  std::memset(&Info, 0, sizeof Info);
  Info.err = jpeg_std_error(&Err.Pub);
  Err.Pub.error_exit = ErrorExit;
  Err.Pub.output_message = OutputMessage;
  if (setjmp(Err.Jump)) {
    jpeg_destroy_compress(&Info);
    std::memcpy(Message, Err.Message, sizeof Message);
    return false;
  }
  jpeg_create_compress(&Info);
  jpeg_mem_dest(&Info, &Out, &OutSize);
  Info.image_width = JDIMENSION(Bitmap.Width());
  Info.image_height = JDIMENSION(Bitmap.Height());
  // The bitmap's bytes are B, G, R, A; libjpeg-turbo reads that order
  // directly and ignores the fourth byte.
  Info.input_components = 4;
  Info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&Info);
  jpeg_set_quality(&Info, Quality, TRUE);
  jpeg_start_compress(&Info, TRUE);
  while (Info.next_scanline < Info.image_height) {
    JSAMPROW Row = const_cast<JSAMPROW>(
        reinterpret_cast<const JSAMPLE *>(Bitmap.ScanLine(int(Info.next_scanline))));
    jpeg_write_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_compress(&Info);
  jpeg_destroy_compress(&Info);
  return true;
}

}  // namespace

bool EncodeJpeg(const TBitmap32 &Bitmap, std::vector<std::uint8_t> &Data, int Quality,
                std::string *Reason) {
  Data.clear();
  const auto Fail = [&](const std::string &Why) {
    if (Reason) *Reason = Why;
    return false;
  };
  if (Bitmap.Empty()) return Fail("the picture is empty");
  if (Bitmap.Width() > MaxJpegEdge || Bitmap.Height() > MaxJpegEdge)
    return Fail("JPEG pictures are at most 65500 pixels wide and high");
  Quality = Quality < 1 ? 1 : Quality > 100 ? 100 : Quality;
  unsigned char *Out = nullptr;
  unsigned long OutSize = 0;
  char Message[JMSG_LENGTH_MAX] = {};
  const bool Done = Compress(Bitmap, Quality, Out, OutSize, Message);
  if (!Done) {
    std::free(Out);
    return Fail(std::string("the JPEG encoder failed: ") + Message);
  }
  bool Copied = false;
  if (Done && Out) {
    try {
      Data.assign(Out, Out + OutSize);
      Copied = true;
    } catch (const std::bad_alloc &) {
      Data.clear();
    }
  }
  std::free(Out);
  return Copied || Fail("out of memory for the encoded picture");
}

bool SaveJpegToFile(const TBitmap32 &Bitmap, const std::string &FileName, int Quality,
                    std::string *Reason) {
  std::vector<std::uint8_t> Data;
  std::string Why;
  const bool Saved = EncodeJpeg(Bitmap, Data, Quality, &Why) &&
                     WriteFileAtomic(FileName, Data.data(), Data.size(), Why);
  if (!Saved && Reason) *Reason = Why;
  return Saved;
}

}  // namespace qor
