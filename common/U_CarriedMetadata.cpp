#include "U_CarriedMetadata.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

// exiv2 0.27 still spells its owning pointers std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "U_PngChunk_p.h"

namespace qor {

namespace {

// exiv2 writes its warnings to standard error unless told otherwise, and
// its XMP toolkit must be set up once before use.
void StartExiv2() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
  });
}

std::string ExceptionText(const std::exception &E) {
  std::string Text = E.what();
  std::replace(Text.begin(), Text.end(), '\n', ' ');
  return Text;
}

// PNG: an 8-byte signature, then chunks of a 4-byte big-endian length, a
// 4-byte type, the data and a 4-byte CRC over type and data.
constexpr std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t BigEndian32(const std::uint8_t *P) {
  return (std::uint32_t(P[0]) << 24) | (std::uint32_t(P[1]) << 16) | (std::uint32_t(P[2]) << 8) | P[3];
}

bool IsPng(const std::vector<std::uint8_t> &Data) {
  return Data.size() >= 8 && std::memcmp(Data.data(), PngSignature, 8) == 0;
}

// The chunks of a PNG of Size bytes, which Fetch(Pos, Count, Scratch)
// gives: a pointer to Count bytes from Pos (the data's own, or read into
// Scratch), or null when they cannot be had. Calls Visit(type, chunk
// start, data length) for every whole chunk, up to IEND or the end
// of the data; Visit answers false to stop. Only the chunk headers are
// fetched here: a visitor that wants a chunk's data takes it through
// IntactChunk.
template <typename TFetch, typename TVisit>
void WalkPngChunks(std::uint64_t Size, TFetch Fetch, TVisit Visit) {
  std::uint64_t Pos = 8;
  std::vector<std::uint8_t> Scratch;
  while (Size >= Pos && Size - Pos >= 12) {
    const std::uint8_t *Head = Fetch(Pos, 8, Scratch);
    if (!Head) return;
    const std::uint32_t Length = BigEndian32(Head);
    if (Length > Size - Pos - 12) return;
    const std::string Type(reinterpret_cast<const char *>(Head + 4), 4);
    if (!Visit(Type, Pos, Length)) return;
    if (Type == "IEND") return;
    Pos += 12 + std::uint64_t(Length);
  }
}

// The data of the chunk starting at Pos (Length bytes), when it can be
// fetched and its CRC holds; null otherwise.
template <typename TFetch>
const std::uint8_t *IntactChunk(TFetch &Fetch, std::uint64_t Pos, std::uint32_t Length,
                                std::vector<std::uint8_t> &Scratch) {
  // Type, data and CRC.
  const std::uint8_t *Chunk = Fetch(Pos + 4, std::size_t(Length) + 8, Scratch);
  if (!Chunk || libdeflate_crc32(0, Chunk, std::size_t(Length) + 4) != BigEndian32(Chunk + 4 + Length))
    return nullptr;
  return Chunk + 4;
}

// Text chunks whose keyword names a block that exiv2 reads itself (EXIF,
// IPTC, XMP, a profile, or the description it takes as the comment): they
// reach the output through exiv2, not as they are.
bool ExivReadsKeyword(const std::string &Keyword) {
  return Keyword.rfind("Raw profile type ", 0) == 0 || Keyword == "XML:com.adobe.xmp" ||
         Keyword == "Description";
}

// The text chunks of a PNG file, whole and with their CRC holding, up to
// IEND or the end of the file. The file is read chunk header by chunk
// header: the picture data is skipped, not read.
std::vector<TPngTextChunk> PngTextChunks(const std::string &FileName) {
  std::vector<TPngTextChunk> Texts;
  std::ifstream In(FileName, std::ios::binary);
  if (!In.seekg(0, std::ios::end)) return Texts;
  const std::streamoff End = In.tellg();
  if (End < 8) return Texts;
  auto Fetch = [&](std::uint64_t Pos, std::size_t Count,
                   std::vector<std::uint8_t> &Scratch) -> const std::uint8_t * {
    Scratch.resize(Count);
    if (!In.seekg(std::streamoff(Pos)) ||
        !In.read(reinterpret_cast<char *>(Scratch.data()), std::streamsize(Count)))
      return nullptr;
    return Scratch.data();
  };
  std::vector<std::uint8_t> Scratch;
  const auto Visit = [&](const std::string &Type, std::uint64_t Pos, std::uint32_t Length) {
    if (Type != "tEXt" && Type != "zTXt" && Type != "iTXt") return true;
    const std::uint8_t *Begin = IntactChunk(Fetch, Pos, Length, Scratch);
    if (!Begin) return true;
    const std::uint8_t *Stop = Begin + Length;
    const std::string Keyword(Begin, std::find(Begin, Stop, 0));
    if (!ExivReadsKeyword(Keyword)) Texts.push_back({Type, std::vector<std::uint8_t>(Begin, Stop)});
    return true;
  };
  WalkPngChunks(std::uint64_t(End), Fetch, Visit);
  return Texts;
}

// Puts the chunks before the first IDAT, where every reader looks for them.
bool InsertPngChunks(std::vector<std::uint8_t> &Png, const std::vector<TPngTextChunk> &Chunks) {
  std::size_t At = 0;
  auto Fetch = [&](std::uint64_t Pos, std::size_t, std::vector<std::uint8_t> &) { return Png.data() + Pos; };
  std::vector<std::uint8_t> Scratch;
  WalkPngChunks(Png.size(), Fetch, [&](const std::string &Type, std::uint64_t Pos, std::uint32_t Length) {
    if (Type != "IDAT" || !IntactChunk(Fetch, Pos, Length, Scratch)) return true;
    At = std::size_t(Pos);
    return false;
  });
  if (At == 0) return false;
  std::vector<std::uint8_t> Block;
  for (const TPngTextChunk &Chunk : Chunks)
    AppendPngChunk(Block, Chunk.Type.c_str(), {{Chunk.Data.data(), Chunk.Data.size()}});
  Png.insert(Png.begin() + std::ptrdiff_t(At), Block.begin(), Block.end());
  return true;
}

// The iCCP chunk of a colour profile: the profile's name, the compression
// method (0, zlib) and the profile packed by zlib. The name must not be
// empty; readers built on libpng drop a profile without one.
TPngTextChunk IccpChunk(const std::vector<std::uint8_t> &Profile) {
  static constexpr char Name[] = "ICC profile";
  TPngTextChunk Chunk{"iCCP", std::vector<std::uint8_t>(Name, Name + sizeof Name)};  // with its NUL
  Chunk.Data.push_back(0);
  libdeflate_compressor *Packer = libdeflate_alloc_compressor(9);
  if (!Packer) throw std::bad_alloc();
  const std::size_t Head = Chunk.Data.size();
  Chunk.Data.resize(Head + libdeflate_zlib_compress_bound(Packer, Profile.size()));
  const std::size_t Packed = libdeflate_zlib_compress(Packer, Profile.data(), Profile.size(),
                                                      Chunk.Data.data() + Head, Chunk.Data.size() - Head);
  libdeflate_free_compressor(Packer);
  if (Packed == 0 || Head + Packed > 0x7FFFFFFF) throw std::runtime_error("the colour profile is too large for a PNG");
  Chunk.Data.resize(Head + Packed);
  return Chunk;
}

std::vector<std::uint8_t> EncodeExif(const Exiv2::ExifData &Exif, Exiv2::ByteOrder Order) {
  if (Exif.empty()) return {};
  Exiv2::Blob Blob;
  Exiv2::ExifParser::encode(Blob, nullptr, 0, Order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : Order,
                            Exif);
  return Blob;
}

// Moves a block that a TIFF keeps as an IFD0 tag into its own place (when
// that place is still empty) and drops the tag.
void TakeTag(Exiv2::ExifData &Exif, const char *Key, std::vector<std::uint8_t> &Into) {
  const auto It = Exif.findKey(Exiv2::ExifKey(Key));
  if (It == Exif.end()) return;
  if (Into.empty()) {
    Into.resize(It->size());
    if (!Into.empty()) It->copy(Into.data(), Exiv2::invalidByteOrder);
  }
  Exif.erase(It);
}

void SetIfPresent(Exiv2::ExifData &Exif, const char *Key, std::uint32_t Value) {
  const auto It = Exif.findKey(Exiv2::ExifKey(Key));
  if (It != Exif.end()) It->setValue(std::to_string(Value));
}

void SetIfPresent(Exiv2::XmpData &Xmp, const char *Key, std::uint32_t Value) {
  const auto It = Xmp.findKey(Exiv2::XmpKey(Key));
  if (It != Xmp.end()) It->setValue(std::to_string(Value));
}

void EraseGroup(Exiv2::ExifData &Exif, const std::string &Group) {
  for (auto It = Exif.begin(); It != Exif.end();)
    It = It->groupName() == Group ? Exif.erase(It) : std::next(It);
}

void AdaptExif(std::vector<std::uint8_t> &Blob, int Width, int Height, bool Upright,
               TMetadataStrip Strip) {
  Exiv2::ExifData Exif;
  const Exiv2::ByteOrder Order = Exiv2::ExifParser::decode(Exif, Blob.data(), std::uint32_t(Blob.size()));
  SetIfPresent(Exif, "Exif.Photo.PixelXDimension", std::uint32_t(Width));
  SetIfPresent(Exif, "Exif.Photo.PixelYDimension", std::uint32_t(Height));
  // Tags of the first IFD that describe how a TIFF stores its pixels
  // (size, samples, compression, strips, tiles): they belong to the input
  // file, and the output's own header says how its pixels are stored.
  static const std::uint16_t StorageTags[] = {
      0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x010A, 0x0111, 0x0115,
      0x0116, 0x0117, 0x011C, 0x013D, 0x0140, 0x0142, 0x0143, 0x0144, 0x0145, 0x014A,
      0x0152, 0x0153, 0x015B, 0x0201, 0x0202, 0x0212};
  for (auto It = Exif.begin(); It != Exif.end();)
    It = It->groupName() == "Image" &&
                 std::find(std::begin(StorageTags), std::end(StorageTags), It->tag()) !=
                     std::end(StorageTags)
             ? Exif.erase(It)
             : std::next(It);
  if (Upright) SetIfPresent(Exif, "Exif.Image.Orientation", 1);
  // An entry of no TIFF type (some writers leave them) cannot be written
  // back in a form that readers accept.
  for (auto It = Exif.begin(); It != Exif.end();)
    It = It->typeId() < Exiv2::unsignedByte || It->typeId() > Exiv2::tiffIfd ? Exif.erase(It)
                                                                          : std::next(It);
  Exiv2::ExifThumb(Exif).erase();
  EraseGroup(Exif, "Thumbnail");
  if (Strip == TMetadataStrip::msGps) {
    EraseGroup(Exif, "GPSInfo");
    const auto It = Exif.findKey(Exiv2::ExifKey("Exif.Image.GPSTag"));
    if (It != Exif.end()) Exif.erase(It);
  }
  Blob = EncodeExif(Exif, Order);
}

void AdaptXmp(std::string &Packet, int Width, int Height, bool Upright, TMetadataStrip Strip) {
  Exiv2::XmpData Xmp;
  if (Exiv2::XmpParser::decode(Xmp, Packet) != 0) {
    // Unparsed, the packet can only be kept whole or dropped; it is dropped
    // when it may name a place.
    if (Strip == TMetadataStrip::msGps && Packet.find("GPS") != std::string::npos) Packet.clear();
    return;
  }
  SetIfPresent(Xmp, "Xmp.exif.PixelXDimension", std::uint32_t(Width));
  SetIfPresent(Xmp, "Xmp.exif.PixelYDimension", std::uint32_t(Height));
  SetIfPresent(Xmp, "Xmp.tiff.ImageWidth", std::uint32_t(Width));
  SetIfPresent(Xmp, "Xmp.tiff.ImageLength", std::uint32_t(Height));
  if (Upright) SetIfPresent(Xmp, "Xmp.tiff.Orientation", 1);
  if (Strip == TMetadataStrip::msGps)
    for (auto It = Xmp.begin(); It != Xmp.end();)
      It = It->groupName() == "exif" && It->tagName().rfind("GPS", 0) == 0 ? Xmp.erase(It)
                                                                            : std::next(It);
  std::string Encoded;
  if (Exiv2::XmpParser::encode(Encoded, Xmp, Exiv2::XmpParser::useCompactFormat) == 0)
    Packet = Encoded;
  else if (Strip == TMetadataStrip::msGps)
    Packet.clear();
}

}  // namespace

bool ReadCarriedMetadata(const std::string &FileName, TCarriedMetadata &Meta, std::string &Why) {
  Meta = TCarriedMetadata();
  StartExiv2();
  try {
    if (!std::ifstream(FileName, std::ios::binary)) {
      Why = "cannot be opened to read its metadata";
      return false;
    }
    if (Exiv2::ImageFactory::getType(FileName) == Exiv2::ImageType::none) return true;
    Exiv2::Image::AutoPtr Image = Exiv2::ImageFactory::open(FileName);
    Image->readMetadata();
    Exiv2::ExifData Exif = Image->exifData();
    TCarriedMetadata Read;
    if (Image->iccProfileDefined()) {
      const Exiv2::DataBuf *Icc = Image->iccProfile();
      Read.Icc.assign(Icc->pData_, Icc->pData_ + Icc->size_);
    }
    Read.Xmp = Image->xmpPacket();
    Exiv2::IptcData Iptc = Image->iptcData();
    // A TIFF keeps its profile, XMP and IPTC as tags of the first IFD.
    TakeTag(Exif, "Exif.Image.InterColorProfile", Read.Icc);
    std::vector<std::uint8_t> Block;
    TakeTag(Exif, "Exif.Image.XMLPacket", Block);
    if (Read.Xmp.empty()) Read.Xmp.assign(Block.begin(), Block.end());
    Block.clear();
    TakeTag(Exif, "Exif.Image.IPTCNAA", Block);
    if (Iptc.empty() && !Block.empty())
      Exiv2::IptcParser::decode(Iptc, Block.data(), std::uint32_t(Block.size()));
    TakeTag(Exif, "Exif.Image.ImageResources", Block);
    const auto Orientation = Exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (Orientation != Exif.end() && Orientation->count() > 0) {
      const long Value = Orientation->toLong();
      if (Value >= 1 && Value <= 8) Read.Orientation = int(Value);
    }
    Read.Exif = EncodeExif(Exif, Image->byteOrder());
    if (!Iptc.empty()) {
      const Exiv2::DataBuf Encoded = Exiv2::IptcParser::encode(Iptc);
      Read.Iptc.assign(Encoded.pData_, Encoded.pData_ + Encoded.size_);
    }
    if (Image->imageType() == Exiv2::ImageType::png)
      Read.PngTexts = PngTextChunks(FileName);
    else
      Read.Comment = Image->comment();
    Meta = std::move(Read);
    return true;
  } catch (const std::bad_alloc &) {
    throw;
  } catch (const std::exception &E) {
    Why = "its metadata cannot be read: " + ExceptionText(E);
    return false;
  }
}

void AdaptCarriedMetadata(TCarriedMetadata &Meta, int Width, int Height, bool Upright,
                          TMetadataStrip Strip) {
  if (Strip == TMetadataStrip::msAll) {
    const int Orientation = Meta.Orientation;
    Meta = TCarriedMetadata();
    Meta.Orientation = Orientation;
    return;
  }
  StartExiv2();
  // A block that exiv2 cannot take apart is not carried: half of it could
  // not be told from damage, and the location could not be stripped.
  try {
    if (!Meta.Exif.empty()) AdaptExif(Meta.Exif, Width, Height, Upright, Strip);
  } catch (const Exiv2::AnyError &) {
    Meta.Exif.clear();
  }
  // ImageMagick copies EXIF fields into text chunks named after them.
  if (Strip == TMetadataStrip::msGps)
    std::erase_if(Meta.PngTexts, [](const TPngTextChunk &Chunk) {
      return Chunk.Data.size() >= 8 && std::memcmp(Chunk.Data.data(), "exif:GPS", 8) == 0;
    });
  try {
    if (!Meta.Xmp.empty()) AdaptXmp(Meta.Xmp, Width, Height, Upright, Strip);
  } catch (const Exiv2::AnyError &) {
    if (Strip == TMetadataStrip::msGps) Meta.Xmp.clear();
  }
}

bool EmbedCarriedMetadata(std::vector<std::uint8_t> &Encoded, const TCarriedMetadata &Meta,
                          std::string &Why) {
  if (Meta.Empty()) return true;
  StartExiv2();
  try {
    Exiv2::Image::AutoPtr Image = Exiv2::ImageFactory::open(Encoded.data(), long(Encoded.size()));
    Image->clearMetadata();
    // exiv2 would write a PNG's profile without a name; that chunk is
    // written here instead.
    const bool Png = IsPng(Encoded);
    std::vector<TPngTextChunk> PngChunks;
    if (Png && !Meta.Icc.empty()) PngChunks.push_back(IccpChunk(Meta.Icc));
    if (Png) PngChunks.insert(PngChunks.end(), Meta.PngTexts.begin(), Meta.PngTexts.end());
    if (!Meta.Exif.empty()) {
      Exiv2::ExifData Exif;
      Exiv2::ExifParser::decode(Exif, Meta.Exif.data(), std::uint32_t(Meta.Exif.size()));
      Image->setExifData(Exif);
    }
    if (!Meta.Icc.empty() && !Png) {
      Exiv2::DataBuf Icc(Meta.Icc.data(), long(Meta.Icc.size()));
      Image->setIccProfile(Icc, false);
    }
    if (!Meta.Xmp.empty()) {
      // The packet goes in as it is: setXmpPacket would refuse one that the
      // XMP toolkit cannot parse, though other readers take it.
      Image->xmpPacket() = Meta.Xmp;
      Image->writeXmpFromPacket(true);
    }
    if (!Meta.Iptc.empty()) {
      Exiv2::IptcData Iptc;
      Exiv2::IptcParser::decode(Iptc, Meta.Iptc.data(), std::uint32_t(Meta.Iptc.size()));
      Image->setIptcData(Iptc);
    }
    if (!Meta.Comment.empty()) Image->setComment(Meta.Comment);
    Image->writeMetadata();
    Exiv2::BasicIo &Io = Image->io();
    std::vector<std::uint8_t> Written(std::size_t(Io.size()));
    if (Io.open() != 0) throw std::runtime_error("the written picture cannot be read back");
    Io.seek(0, Exiv2::BasicIo::beg);
    const long Read = Io.read(Written.data(), long(Written.size()));
    Io.close();
    if (Read != long(Written.size())) throw std::runtime_error("the written picture cannot be read back");
    if (!PngChunks.empty() && !InsertPngChunks(Written, PngChunks))
      throw std::runtime_error("the PNG written has no image data");
    Encoded = std::move(Written);
    return true;
  } catch (const std::bad_alloc &) {
    throw;
  } catch (const Exiv2::AnyError &E) {
    Why = "the metadata cannot be written: " + ExceptionText(E) + " (exiv2 error " + std::to_string(E.code()) + ")";
    return false;
  } catch (const std::exception &E) {
    Why = "the metadata cannot be written: " + ExceptionText(E);
    return false;
  }
}

}  // namespace qor

#pragma GCC diagnostic pop
