// Resampling benchmark: ResizeBitmap32 with the Lanczos scaler (9) against
// libswscale's SWS_LANCZOS on the same BGRA pictures, in one run.
//
//   resample_bench [runs]     prints the median time of each job (default
//                             11 runs, the three sides taking turns, each
//                             timed run right after an untimed one of its
//                             own) and the ratios libswscale / ours
//
// Jobs: the 4000 x 3000 corpus photograph reduced to 800 x 600, and its
// 800 x 600 reduction enlarged to 1600 x 1200; ours on one and on two
// threads. libswscale's side times sws_getContext + sws_scale +
// sws_freeContext, as ResizeBitmap32's own side builds its tables on every
// call; its pictures are described as BGRA, the bitmap's byte order.
// The 800 x 600 source fits a processor's second-level cache: timed right
// after another side has read it, a side would start with it there (on
// the calling thread's processor only), so every side first runs untimed.
//
// The last column is what two processors of this machine give at best: the
// one-thread job, twice the time, against two whole one-thread jobs run at
// once on two workers, each into its own picture. The two share nothing but
// the source they read, so a split job cannot beat it; on a machine whose
// processors share a core, or whose host gives only one of them full speed
// at a time, it falls well below 2.

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "BenchTiming.h"
#include "PhotoTestSupport.h"
#include "U_AllResamplers.h"
#include "U_QorMP.h"

using namespace qor;

namespace {

void Swscale(const TBitmap32 &Source, TBitmap32 &Dest) {
  SwsContext *C = sws_getContext(Source.Width(), Source.Height(), AV_PIX_FMT_BGRA, Dest.Width(), Dest.Height(),
                                 AV_PIX_FMT_BGRA, SWS_LANCZOS, nullptr, nullptr, nullptr);
  if (!C) std::exit(2);
  const std::uint8_t *SP[4] = {reinterpret_cast<const std::uint8_t *>(Source.Bits())};
  const int SS[4] = {Source.Width() * 4};
  std::uint8_t *DP[4] = {reinterpret_cast<std::uint8_t *>(Dest.Bits())};
  const int DS[4] = {Dest.Width() * 4};
  sws_scale(C, SP, SS, 0, Source.Height(), DP, DS);
  sws_freeContext(C);
}

// Two whole one-thread jobs at once, one per worker.
struct TPair {
  const TBitmap32 *Source;
  TBitmap32 *Dest[2];
};

void PairSlice(void *Data, void *, int Index, int) {
  auto &P = *static_cast<TPair *>(Data);
  (void)ResizeBitmap32(*P.Source, *P.Dest[Index], 9, nullptr, 1);
}

}  // namespace

int main(int argc, char **argv) {
  const int Runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  TBitmap32 Photo;
  if (!test::DecodeJpegPhoto(test::CorpusPhoto("IMG_20200827_231612.jpg"), 1, Photo)) {
    std::fprintf(stderr, "cannot decode the photograph\n");
    return 2;
  }
  TBitmap32 Small(800, 600);
  if (!ResizeBitmap32(Photo, Small, 9, nullptr, 1)) return 2;

  struct TJob {
    const char *Name;
    const TBitmap32 *Source;
    int W, H;
  } Jobs[] = {{"4000x3000 -> 800x600", &Photo, 800, 600}, {"800x600 -> 1600x1200", &Small, 1600, 1200}};
  TQorMP Workers;
  const bool Pairs = Workers.Start();
  std::printf("%-22s %12s %12s %12s %10s %10s %10s %12s\n", "job", "swscale ms", "ours 1t ms", "ours 2t ms",
              "sws/1t", "sws/2t", "1t/2t", "machine 2/1");
  for (const TJob &J : Jobs) {
    TBitmap32 Dest(J.W, J.H), Other(J.W, J.H);
    TPair Pair{J.Source, {&Dest, &Other}};
    std::vector<std::function<void()>> Sides = {
        [&] { Swscale(*J.Source, Dest); }, [&] { (void)ResizeBitmap32(*J.Source, Dest, 9, nullptr, 1); },
        [&] { (void)ResizeBitmap32(*J.Source, Dest, 9, nullptr, 2); }};
    if (Pairs) Sides.push_back([&] { Workers.RunSlices(2, PairSlice, &Pair); });
    const std::vector<double> Ms = bench::AlternatingMediansMs(Runs, Sides, true);
    const double Sws = Ms[0], One = Ms[1], Two = Ms[2];
    std::printf("%-22s %12.2f %12.2f %12.2f %10.2f %10.2f %10.2f", J.Name, Sws, One, Two, Sws / One, Sws / Two,
                One / Two);
    if (Pairs)
      std::printf(" %12.2f\n", 2 * One / Ms[3]);
    else
      std::printf(" %12s\n", "-");
  }
  return 0;
}
