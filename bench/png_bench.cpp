// PNG writing benchmark: our writer at several levels against libpng with
// every default (per-row filter search, zlib level 6), the way most
// programs write PNG, on photographs of about 1024 x 768. The encoders
// alternate, picture by picture, so that a busy machine slows both alike;
// the report gives the median time per picture, the ratio to libpng and
// the total size against libpng's.

#include "PhotoTestSupport.h"
#include "U_PngWriter.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace qor;

namespace {

using TBytes = std::vector<std::uint8_t>;

void AppendData(png_structp Png, png_bytep Src, png_size_t Count) {
  auto *Data = static_cast<TBytes *>(png_get_io_ptr(Png));
  Data->insert(Data->end(), Src, Src + Count);
}
void NoFlush(png_structp) {}

// libpng as the writer used it before: rows handed over as B, G, R, A with
// the fourth byte dropped as filler, nothing else set.
TBytes LibpngDefault(const TBitmap32 &Picture) {
  TBytes Data;
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = png_create_info_struct(Png);
  png_set_write_fn(Png, &Data, AppendData, NoFlush);
  png_set_IHDR(Png, Info, png_uint_32(Picture.Width()), png_uint_32(Picture.Height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(Png, Info);
  png_set_bgr(Png);
  png_set_filler(Png, 0, PNG_FILLER_AFTER);
  for (int Y = 0; Y < Picture.Height(); ++Y)
    png_write_row(Png, reinterpret_cast<png_const_bytep>(Picture.ScanLine(Y)));
  png_write_end(Png, Info);
  png_destroy_write_struct(&Png, &Info);
  return Data;
}

struct TEncoder {
  std::string Label;
  std::function<TBytes(const TBitmap32 &)> Encode;
  std::vector<double> Ms;
  std::size_t Bytes = 0;
};

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V[V.size() / 2];
}

}  // namespace

int main() {
  struct TPhoto {
    const char *Name;
    int Denominator;
  };
  const TPhoto Photos[] = {{"IMG-20191006-WA0002.jpg", 1}, {"building.jpg", 1},
                           {"IMG_20200827_231612.jpg", 4}, {"flower.png.im_q85_444.jpg", 2},
                           {"issue70.jpg", 4}};
  std::vector<TBitmap32> Pictures;
  for (const TPhoto &P : Photos) {
    TBitmap32 Picture;
    if (!test::DecodeJpegPhoto(test::CorpusPhoto(P.Name), P.Denominator, Picture)) {
      std::fprintf(stderr, "cannot decode %s\n", P.Name);
      return 2;
    }
    Picture.ResetAlpha();
    Pictures.push_back(std::move(Picture));
  }
  std::vector<TEncoder> Encoders;
  Encoders.push_back({"libpng defaults", LibpngDefault, {}, 0});
  for (int Level : {PngLevelDefault, PngLevelFastest, 2, 4, 6, PngLevelSmallest})
    Encoders.push_back({"ours, level " + std::to_string(Level) +
                            (Level == PngLevelDefault ? " (default)" : ""),
                        [Level](const TBitmap32 &Picture) {
                          TBytes Data;
                          if (!EncodePng(Picture, Data, nullptr, Level)) std::exit(3);
                          return Data;
                        },
                        {},
                        0});
  const int Rounds = 5;
  for (int Round = 0; Round < Rounds; ++Round)
    for (const TBitmap32 &Picture : Pictures)
      for (TEncoder &E : Encoders) {
        const auto Start = std::chrono::steady_clock::now();
        const TBytes Data = E.Encode(Picture);
        E.Ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
        if (Round == 0) E.Bytes += Data.size();
      }
  std::printf("PNG writing benchmark: %zu photographs of about 1024 x 768, %d rounds, encoders alternating\n",
              Pictures.size(), Rounds);
  std::printf("%-24s %12s %8s %12s %8s\n", "encoder", "ms/picture", "speed", "bytes", "size");
  const double Reference = Median(Encoders[0].Ms);
  for (const TEncoder &E : Encoders)
    std::printf("%-24s %12.1f %7.1fx %12zu %7.1f%%\n", E.Label.c_str(), Median(E.Ms), Reference / Median(E.Ms),
                E.Bytes, 100.0 * double(E.Bytes) / double(Encoders[0].Bytes));
  return 0;
}
