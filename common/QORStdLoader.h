#pragma once
// TQORStdLoader: the loader for every picture format but JPEG. It takes a
// file by its extension and then decodes it by content: small header
// checks of ours recognise Targa, TIFF, Encapsulated PostScript (through
// the TIFF preview of its binary header), PCX, Alias/Wavefront RLA, SGI,
// Photoshop, PNM, Photo-CD and Dr. Halo CUT in that order and hand the data
// to ImageMagick with the format named; otherwise a PNG signature sends it
// to libpng (with the loader's own transparency rules), GIF (first frame)
// and icon files (largest image) go to ImageMagick, and a Windows bitmap is
// the last resort. It also reads the program's own metadata stream, XMP and
// IPTC for any file, and writes a bitmap out as a Windows bitmap.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "QORImageLoader.h"

namespace qor {

// What the content test recognised.
enum class TStdFormat {
  sfNone,
  sfTarga,
  sfTiff,
  sfEps,      // binary EPS header with a TIFF preview section
  sfPcx,
  sfRla,
  sfSgi,
  sfPsd,
  sfPnm,      // portable pixel, grey and bit maps
  sfPhotoCd,
  sfHaloCut,
  sfPng,
  sfGif,
  sfIcon,
  sfBitmap,   // Windows bitmap ("BM")
};

// The first format whose header check accepts Data, in the order above.
// Each check also asks whether the data can hold the picture its header
// announces, so absurd sizes in a small file are refused here.
TStdFormat DetectStdFormat(const std::uint8_t *Data, std::size_t Size);
// The reason a failed load leaves when the data carries the signature of
// no format the standard loader knows (a damaged file of a known format
// says which format and why instead).
extern const char *const NoStdFormatReason;
const char *StdFormatName(TStdFormat Format);

class TQORStdLoader : public TQORImageLoader {
 public:
  // mtSystem (base), then mtQOR (always counted as read), mtXMP and mtIPTC
  // (each counted as read only when its read succeeded). lrDone when only
  // mtSystem or nothing was requested, lrPartial once any of the other three
  // was attempted.
  TLoadResult LoadMetaData(TQORMetaData &Meta, const std::string &FileName,
                           TMetaDataType &Kinds) override;
  // True for ".BMP", ".PNG", ".TIF", ".GIF", ".ICO", ".RPF", ".BGA", ".PIC",
  // ".SGI", ".CUT", ".PAL", ".PSD" and ".EPS" in any case.
  bool CanLoad(const std::string &FileName) override;
  // Writes Bitmap as a 24-bit Windows bitmap (alpha dropped): lrDone or
  // lrFailed.
  TLoadResult SaveToStream(const TBitmap32 &Bitmap, const TSaveOptions &Options,
                           std::ostream &Stream) override;
  // The same into a file, creating its missing folders first; lrFailed
  // (nothing written) when a folder or the file cannot be made.
  TLoadResult SaveToFile(const TBitmap32 &Bitmap, const std::string &FileName,
                         const TSaveOptions &Options) override;
  // Reads metadata for every file, whatever its extension: lrNotHandled
  // without a container or when the read throws, else LoadMetaData's answer.
  TLoadResult ReadMetaData(TQORMetaData *Meta, const std::string &FileName,
                           TMetaDataType &Kinds) override;
  // Reads the file and decodes it (the mode only names the load in the
  // trace): lrDone or lrFailed. The head of the file that the content test
  // needs is read first, and the rest only when the head carries the
  // signature of a format known here, so a large file of other content
  // costs no more than its head.
  TLoadResult LoadImage(TBitmap32 *Bitmap, const std::string &FileName,
                        TLoadMode Mode) override;
  // The size LoadImage would deliver, from the headers (ImageMagick's
  // ping, libpng's header read): lrDone or lrFailed.
  TLoadResult ReadPictureSize(const std::string &FileName, int &Width, int &Height) override;

  // Decodes a file's bytes into Bitmap: lrDone, or lrFailed for data no
  // decoder takes, corrupt or truncated data, or a picture larger than
  // the decode limit (DecodePixelLimit; on every path, the fast ones
  // included). Formats decoded by ImageMagick keep the alpha it delivers;
  // a Windows bitmap is opaque; a PNG follows its transparency
  // mode: one transparent colour clears the alpha of exactly the pixels of
  // that colour, grey+alpha and RGBA give their alpha, anything else (a
  // palette with partial transparency included) stays opaque. Sets the
  // bitmap's resampler to "TNearestResampler" on success.
  static TLoadResult Decode(const std::uint8_t *Data, std::size_t Size, TBitmap32 &Bitmap);
  static TLoadResult Decode(const std::vector<std::uint8_t> &Data, TBitmap32 &Bitmap) {
    return Decode(Data.data(), Data.size(), Bitmap);
  }
  // The width and height Decode would deliver for the same bytes, read from
  // the headers without decoding the pixels: lrDone, or lrFailed with the
  // reason noted where the headers show that Decode would fail (no format,
  // a damaged header, a picture beyond the decode limit or larger than its
  // data). Damaged pixel data is not noticed.
  static TLoadResult ReadSize(const std::uint8_t *Data, std::size_t Size, int &Width, int &Height);
};

}  // namespace qor
