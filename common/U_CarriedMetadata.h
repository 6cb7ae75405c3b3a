#pragma once
// What a photograph carries besides its pixels, read from its file and
// written again into a JPEG or PNG output, so that a carved or converted
// picture keeps its camera data, colour profile, captions and ratings.
//
// The blocks are read and written by exiv2; the program only decides what
// changes on the way:
//   - the EXIF pixel dimensions (and the XMP copies of them) become the
//     output's, where the input had them; the tags with which a TIFF
//     describes its own storage (size, samples, compression, strips) are
//     dropped, since the output's header describes its own;
//   - the orientation (EXIF and XMP) becomes 1 when the pixels were turned
//     upright, since the output's rows are then shown as stored;
//   - the embedded EXIF thumbnail is dropped: it would show the picture
//     before carving;
//   - the colour profile goes through byte for byte;
//   - PNG text chunks (tEXt, zTXt, iTXt) of a PNG input go unchanged into a
//     PNG output; other outputs have no place for them.
// Stripping drops either everything or only the location (the EXIF GPS
// directory, the XMP exif:GPS properties and the "exif:GPS..." text chunks
// that ImageMagick writes into PNG files).

#include <cstdint>
#include <string>
#include <vector>

namespace qor {

enum class TMetadataStrip { msNone, msGps, msAll };

// One PNG text chunk as stored: its type ("tEXt", "zTXt" or "iTXt") and its
// data, compressed or not as it was.
struct TPngTextChunk {
  std::string Type;
  std::vector<std::uint8_t> Data;
};

struct TCarriedMetadata {
  // The EXIF TIFF structure (byte-order mark, IFDs), as it follows the
  // "Exif\0\0" header of a JPEG APP1 segment or fills a PNG eXIf chunk.
  std::vector<std::uint8_t> Exif;
  // The ICC colour profile, whole.
  std::vector<std::uint8_t> Icc;
  // The XMP packet, UTF-8.
  std::string Xmp;
  // IPTC-IIM datasets (record 2 and others), as exiv2 encodes them.
  std::vector<std::uint8_t> Iptc;
  // The JPEG comment (COM segment).
  std::string Comment;
  std::vector<TPngTextChunk> PngTexts;
  // The EXIF orientation of the input (1 to 8), 0 when it has none.
  int Orientation = 0;

  bool Empty() const {
    return Exif.empty() && Icc.empty() && Xmp.empty() && Iptc.empty() && Comment.empty() &&
           PngTexts.empty();
  }
};

// Reads what FileName carries. A file of a kind exiv2 does not know (PPM,
// PCX, SGI...) carries nothing and is no failure. Answers false, with Meta
// empty and Why holding one line, when the file cannot be read or its
// metadata is damaged beyond exiv2's reading.
[[nodiscard]] bool ReadCarriedMetadata(const std::string &FileName, TCarriedMetadata &Meta,
                                       std::string &Why);

// Makes Meta fit an output of Width x Height pixels: dimensions, thumbnail,
// orientation (set to 1 when Upright, else left as it is) and stripping, as
// described above. An XMP packet that exiv2 cannot parse goes through
// unchanged, except when the location is stripped and the packet mentions
// GPS: then it is dropped whole.
void AdaptCarriedMetadata(TCarriedMetadata &Meta, int Width, int Height, bool Upright,
                          TMetadataStrip Strip);

// Writes Meta into Encoded, the bytes of a JPEG or PNG file as the writers
// produce them. Nothing to carry leaves the bytes untouched. Answers false,
// with Encoded unchanged and Why holding one line, when exiv2 refuses.
[[nodiscard]] bool EmbedCarriedMetadata(std::vector<std::uint8_t> &Encoded,
                                        const TCarriedMetadata &Meta, std::string &Why);

}  // namespace qor
