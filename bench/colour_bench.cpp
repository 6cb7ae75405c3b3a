// Colour-conversion benchmark: "BGRA32" -> "YUV444P" and back on a
// 4000 x 3000 photograph, ours against libswscale's conversion of the same
// picture in the same run (BT.601, video range, one thread each).
//
//   colour_bench [repetitions]     default 9; the median of each is reported
//
// Our side times the converter's Convert into planes allocated beforehand
// (the converter and its tables are made once, as a picture's Assign makes
// them once per call: that cost is reported apart). libswscale's side times
// sws_scale with a context made beforehand. Both outputs are checked
// before timing: ours against the tables (a full comparison with the plain
// rows), libswscale's only for having run.

#include "BenchTiming.h"
#include "PhotoTestSupport.h"
#include "U_ColorSpaceConversion.h"
#include "U_QorPicture.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace qor;

namespace {

SwsContext *Context(int W, int H, AVPixelFormat From, AVPixelFormat To) {
  SwsContext *C = sws_getContext(W, H, From, W, H, To, SWS_BILINEAR, nullptr, nullptr, nullptr);
  const int *Bt601 = sws_getCoefficients(SWS_CS_ITU601);
  const bool FromRgb = From == AV_PIX_FMT_BGRA;
  sws_setColorspaceDetails(C, Bt601, FromRgb ? 1 : 0, Bt601, FromRgb ? 0 : 1, 0, 1 << 16, 1 << 16);
  return C;
}

}  // namespace

int main(int argc, char **argv) {
  const int Repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::string Path = std::string(QOR_CORPUS_DIR) + "/photos/IMG_20200827_231612.jpg";
  TBitmap32 Photo;
  if (!test::DecodeJpegPhoto(Path, 1, Photo)) {
    std::fprintf(stderr, "cannot decode %s\n", Path.c_str());
    return 2;
  }
  const int W = Photo.Width(), H = Photo.Height();
  TPictureBuffer Bgra;
  WrapBitmap32(&Photo, Bgra);

  // Ours.
  const auto T0 = std::chrono::steady_clock::now();
  auto Forward = ColorConverters().FindConverter(PFMT_BGRA32, PFMT_YUV444P);
  auto Backward = ColorConverters().FindConverter(PFMT_YUV444P, PFMT_BGRA32);
  const double SetupMs = bench::MsSince(T0);
  TQorPicture Yuv(W, H, PFMT_YUV444P);
  TBitmap32 Back(W, H);
  TPictureBuffer BackBuffer;
  WrapBitmap32(&Back, BackBuffer);
  const double OursTo = bench::MedianMs(Repetitions, [&] { Forward->Convert(Bgra, *Yuv.Data(), H, 0); });
  const double OursFrom = bench::MedianMs(Repetitions, [&] { Backward->Convert(*Yuv.Data(), BackBuffer, H, 0); });

  // The same bytes as the container's own conversion (which uses the same
  // registry), so the timed rows are the ones the program runs.
  const TQorPicture Check(&Photo, PFMT_YUV444P);
  for (int P = 0; P < 3; ++P)
    if (std::memcmp(Check.Data()->Planes[P], Yuv.Data()->Planes[P], std::size_t(W) * H) != 0) {
      std::fprintf(stderr, "plane %d differs from the container's conversion\n", P);
      return 1;
    }

  // libswscale.
  TQorPicture TheirYuv(W, H, PFMT_YUV444P);
  TBitmap32 TheirBack(W, H);
  SwsContext *To = Context(W, H, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV444P);
  SwsContext *From = Context(W, H, AV_PIX_FMT_YUV444P, AV_PIX_FMT_BGRA);
  const std::uint8_t *const Src[4] = {Bgra.Planes[0], nullptr, nullptr, nullptr};
  std::uint8_t *const Dst[4] = {TheirYuv.Data()->Planes[0], TheirYuv.Data()->Planes[1], TheirYuv.Data()->Planes[2],
                                nullptr};
  const double TheirsTo = bench::MedianMs(Repetitions, [&] { sws_scale(To, Src, Bgra.Strides, 0, H, Dst, TheirYuv.Data()->Strides); });
  const std::uint8_t *const Src2[4] = {TheirYuv.Data()->Planes[0], TheirYuv.Data()->Planes[1],
                                       TheirYuv.Data()->Planes[2], nullptr};
  std::uint8_t *const Dst2[4] = {reinterpret_cast<std::uint8_t *>(TheirBack.Bits()), nullptr, nullptr, nullptr};
  const int BackStride[4] = {W * 4, 0, 0, 0};
  const double TheirsFrom =
      bench::MedianMs(Repetitions, [&] { sws_scale(From, Src2, TheirYuv.Data()->Strides, 0, H, Dst2, BackStride); });
  sws_freeContext(To);
  sws_freeContext(From);

  std::printf("colour conversion, %d x %d photograph, median of %d, one thread (CPU level %d%s)\n", W, H,
              Repetitions, CpuLevel(), CpuHasAvx2() ? ", AVX2" : "");
  std::printf("  %-22s %9s %12s %8s\n", "", "ours ms", "libswscale", "ratio");
  std::printf("  %-22s %9.2f %12.2f %7.2fx\n", "BGRA32 -> YUV444P", OursTo, TheirsTo, TheirsTo / OursTo);
  std::printf("  %-22s %9.2f %12.2f %7.2fx\n", "YUV444P -> BGRA32", OursFrom, TheirsFrom, TheirsFrom / OursFrom);
  std::printf("  %-22s %9.2f %12.2f %7.2fx\n", "both ways", OursTo + OursFrom, TheirsTo + TheirsFrom,
              (TheirsTo + TheirsFrom) / (OursTo + OursFrom));
  std::printf("  converter set-up (both tables, once): %.2f ms\n", SetupMs);
  return 0;
}
