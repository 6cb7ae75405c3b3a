// The metadata qor-carve carries from an input into its output: the file
// read through exiv2 (with our own walk of PNG text chunks), adapted to a
// new size and embedded into a small JPEG and PNG, over arbitrary bytes.
// exiv2 reads files by name, so each input is written to a file of this
// process first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "U_Bitmap32.h"
#include "U_CarriedMetadata.h"
#include "U_JpegWriter.h"
#include "U_PngWriter.h"

namespace {

const std::string &InputPath() {
  static const std::string Path = [] {
    const char *Folder = std::getenv("TMPDIR");
    return std::string(Folder && *Folder ? Folder : "/tmp") + "/qor-fuzz-carried-" +
           std::to_string(getpid());
  }();
  return Path;
}

// The outputs the metadata goes into: a JPEG and a PNG of 6 x 4 pixels.
const std::vector<std::uint8_t> &Output(bool Png) {
  static const auto Make = [](bool AsPng) {
    qor::TBitmap32 Bitmap(6, 4);
    Bitmap.Clear(qor::Color32(200, 120, 40));
    std::vector<std::uint8_t> Data;
    if (!(AsPng ? qor::EncodePng(Bitmap, Data) : qor::EncodeJpeg(Bitmap, Data))) std::abort();
    return Data;
  };
  static const std::vector<std::uint8_t> Jpeg = Make(false), PngData = Make(true);
  return Png ? PngData : Jpeg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  std::FILE *File = std::fopen(InputPath().c_str(), "wb");
  if (!File) std::abort();
  if (Size && std::fwrite(Data, 1, Size, File) != Size) std::abort();
  std::fclose(File);
  qor::TCarriedMetadata Meta;
  std::string Why;
  const bool Read = qor::ReadCarriedMetadata(InputPath(), Meta, Why);
  std::remove(InputPath().c_str());
  if (!Read) return 0;
  // The input's size picks the strip mode and whether the pixels were
  // turned upright, so each seed meets every variant as it is mutated.
  const auto Strip = static_cast<qor::TMetadataStrip>(Size % 3);
  qor::AdaptCarriedMetadata(Meta, 6, 4, (Size / 3) % 2 != 0, Strip);
  for (const bool Png : {false, true}) {
    std::vector<std::uint8_t> Encoded = Output(Png);
    (void)qor::EmbedCarriedMetadata(Encoded, Meta, Why);
  }
  return 0;
}
