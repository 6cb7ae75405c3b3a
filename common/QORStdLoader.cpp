#include "QORStdLoader.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <sstream>

#include "U_FileLayer.h"
#include "U_MagickLibrary.h"
#include "U_PngFilter_p.h"
#include "QORMetaStream.h"

namespace qor {

namespace {

// ---------------------------------------------------------------------------
// Recognising a format by content is two steps. The signature names the
// format (PNG's eight bytes, "8BPS", "P6 "); the header check then tells
// whether the picture the header describes fits in the bytes that follow
// it, reading only inside Data, and answers why not ("" when it fits). A
// file whose signature names a format and whose header check fails is a
// damaged file of that format, not an unknown one. Targa, RLA and Dr. Halo
// CUT have no signature; a plausible header is all that names them.

using TWhy = std::string;

std::string Claims(std::uint64_t W, std::uint64_t H, std::size_t Size) {
  return "the header claims " + std::to_string(W) + " x " + std::to_string(H) +
         " pixels; the file holds " + std::to_string(Size) + " bytes";
}

std::string EndsInHeader(std::size_t HeaderSize, std::size_t Size) {
  return "the file ends inside the " + std::to_string(HeaderSize) + "-byte header (" +
         std::to_string(Size) + " bytes)";
}

std::uint32_t Le16(const std::uint8_t *P) { return std::uint32_t(P[0]) | std::uint32_t(P[1]) << 8; }
std::uint32_t Le32(const std::uint8_t *P) { return Le16(P) | Le16(P + 2) << 16; }
std::uint32_t Be16(const std::uint8_t *P) { return std::uint32_t(P[0]) << 8 | P[1]; }
std::uint32_t Be32(const std::uint8_t *P) { return Be16(P) << 16 | Be16(P + 2); }

// Targa has no signature; the 18-byte header must describe a picture type
// the format defines, with consistent palette and pixel sizes, and the data
// must be able to hold it. Run-length packets cover at most 128 pixels and
// cost a count byte plus at least one pixel.
bool IsTarga(const std::uint8_t *D, std::size_t Size) {
  if (Size < 18) return false;
  const unsigned IdLength = D[0], MapType = D[1], Type = D[2];
  const std::uint64_t MapLength = Le16(D + 5);
  const unsigned MapBits = D[7];
  const std::uint64_t W = Le16(D + 12), H = Le16(D + 14);
  const unsigned Bits = D[16], Descriptor = D[17];
  if (MapType > 1 || W == 0 || H == 0 || (Descriptor & 0xC0) != 0) return false;
  const unsigned Base = Type & ~8u;
  if (Type != Base && Type != (Base | 8)) return false;
  switch (Base) {
    case 1:  // colour-mapped
      if (MapType != 1 || (Bits != 8 && Bits != 16)) return false;
      break;
    case 2:  // true colour
      if (Bits != 15 && Bits != 16 && Bits != 24 && Bits != 32) return false;
      break;
    case 3:  // grey
      if (Bits != 8 && Bits != 16) return false;
      break;
    default:
      return false;
  }
  if (MapType == 1 && (MapLength == 0 || (MapBits != 15 && MapBits != 16 && MapBits != 24 &&
                                          MapBits != 32)))
    return false;
  const std::uint64_t PixelBytes = (Bits + 7) / 8;
  const std::uint64_t Start = 18 + IdLength + (MapType ? MapLength * ((MapBits + 7) / 8) : 0);
  const std::uint64_t Pixels = W * H;
  const std::uint64_t Least =
      (Type & 8) ? (Pixels + 127) / 128 * (1 + PixelBytes) : Pixels * PixelBytes;
  return Start + Least <= Size;
}

bool SigTiff(const std::uint8_t *D, std::size_t Size) {
  if (Size < 4) return false;
  return (D[0] == 'I' && D[1] == 'I' && (D[2] == 42 || D[2] == 43) && D[3] == 0) ||
         (D[0] == 'M' && D[1] == 'M' && D[2] == 0 && (D[3] == 42 || D[3] == 43));
}
TWhy CheckTiff(const std::uint8_t *, std::size_t Size) { return Size < 8 ? EndsInHeader(8, Size) : ""; }
bool IsTiff(const std::uint8_t *D, std::size_t Size) {
  return SigTiff(D, Size) && CheckTiff(D, Size).empty();
}

// The binary EPS header: C5 D0 D3 C6, then the offsets and lengths of the
// PostScript, metafile and TIFF sections (little-endian).
constexpr std::size_t EpsHeaderSize = 30;
bool SigEps(const std::uint8_t *D, std::size_t Size) {
  return Size >= 4 && D[0] == 0xC5 && D[1] == 0xD0 && D[2] == 0xD3 && D[3] == 0xC6;
}
TWhy CheckEps(const std::uint8_t *, std::size_t Size) {
  return Size < EpsHeaderSize ? EndsInHeader(EpsHeaderSize, Size) : "";
}

// PCX: manufacturer 10, a known version, run-length or plain, 1 to 8 bits
// in 1 to 4 planes. Runs cost two bytes for at most 63 bytes of scan line.
// The signature: manufacturer 10, a known version, an encoding byte of 0
// or 1.
bool SigPcx(const std::uint8_t *D, std::size_t Size) {
  return Size >= 3 && D[0] == 0x0A && (D[1] == 0 || (D[1] >= 2 && D[1] <= 5)) && D[2] <= 1;
}
TWhy CheckPcx(const std::uint8_t *D, std::size_t Size) {
  if (Size < 128) return EndsInHeader(128, Size);
  const unsigned Encoding = D[2], Bits = D[3], Planes = D[65];
  if ((Bits != 1 && Bits != 2 && Bits != 4 && Bits != 8) || Planes < 1 || Planes > 4)
    return std::to_string(Bits) + " bits in " + std::to_string(Planes) + " planes is no PCX layout";
  const std::uint32_t X0 = Le16(D + 4), Y0 = Le16(D + 6), X1 = Le16(D + 8), Y1 = Le16(D + 10);
  if (X1 < X0 || Y1 < Y0) return "the picture window ends before it starts";
  const std::uint64_t W = X1 - X0 + 1, H = Y1 - Y0 + 1;
  const std::uint64_t LineBytes = Le16(D + 66);
  if (LineBytes == 0 || LineBytes * 8 < W * Bits)
    return "a scan line of " + std::to_string(LineBytes) + " bytes cannot hold " +
           std::to_string(W) + " pixels";
  const std::uint64_t Raw = LineBytes * Planes * H;
  const std::uint64_t Least = Encoding ? (Raw + 62) / 63 * 2 : Raw;
  return 128 + Least <= Size ? "" : Claims(W, H, Size);
}

// Alias/Wavefront RLA: a 740-byte big-endian header with the picture's
// active window and channel counts, followed by one 32-bit offset per row,
// each pointing past that table and inside the file.
constexpr std::size_t RlaHeaderSize = 740;
bool IsRla(const std::uint8_t *D, std::size_t Size) {
  if (Size < RlaHeaderSize) return false;
  const auto S16 = [&](std::size_t At) { return std::int16_t(Be16(D + At)); };
  const int Left = S16(8), Right = S16(10), Bottom = S16(12), Top = S16(14);
  const int Channels = S16(20), Mattes = S16(22);
  if (Right < Left || Top < Bottom || Channels < 1 || Channels > 4 || Mattes < 0 || Mattes > 1)
    return false;
  const std::uint64_t Rows = std::uint64_t(Top - Bottom + 1);
  const std::uint64_t TableEnd = RlaHeaderSize + Rows * 4;
  if (TableEnd > Size) return false;
  for (std::uint64_t I = 0; I < Rows; ++I) {
    const std::uint64_t Offset = Be32(D + RlaHeaderSize + 4 * I);
    if (Offset < TableEnd || Offset >= Size) return false;
  }
  return true;
}

// SGI: magic 474, 1 or 2 bytes per sample, 1 to 4 channels. Verbatim data
// holds every sample. Run-length data starts with a table of row offsets
// and one of row lengths (32 bits each, one per row and channel), and every
// row must lie inside the file: ImageMagick would fill missing rows
// silently.
constexpr std::size_t SgiHeaderSize = 512;
bool SigSgi(const std::uint8_t *D, std::size_t Size) { return Size >= 2 && Be16(D) == 474; }
TWhy CheckSgi(const std::uint8_t *D, std::size_t Size) {
  if (Size < SgiHeaderSize) return EndsInHeader(SgiHeaderSize, Size);
  const unsigned Storage = D[2], Bpc = D[3], Dimension = Be16(D + 4);
  const std::uint64_t X = Be16(D + 6), Y = Be16(D + 8);
  const std::uint64_t Z = Dimension < 3 ? 1 : Be16(D + 10);
  if (Storage > 1 || (Bpc != 1 && Bpc != 2) || Dimension < 1 || Dimension > 3)
    return "the header's storage, sample size or dimension is none the format defines";
  if (X == 0 || (Dimension > 1 && Y == 0) || Z < 1 || Z > 4)
    return "the header claims " + std::to_string(X) + " x " + std::to_string(Y) + " pixels in " +
           std::to_string(Z) + " channels";
  const std::uint64_t Rows = (Dimension == 1 ? 1 : Y) * Z;
  if (!Storage) return SgiHeaderSize + X * Rows * Bpc <= Size ? "" : Claims(X, Y, Size);
  if (SgiHeaderSize + Rows * 8 > Size) return "the file ends inside the table of rows";
  const std::uint8_t *Starts = D + SgiHeaderSize, *Lengths = Starts + Rows * 4;
  for (std::uint64_t I = 0; I < Rows; ++I)
    if (std::uint64_t(Be32(Starts + 4 * I)) + Be32(Lengths + 4 * I) > Size)
      return "row " + std::to_string(I) + " lies past the end of the file";
  return "";
}

// Photoshop: "8BPS", version 1 (PSD) or 2 (PSB), six zero bytes, channel
// count, height, width, depth and colour mode; then three sections that
// carry their lengths (colour data, resources, layers) and the composite
// picture, which must be complete: ImageMagick would pad a cut one.
// Plain data holds every row; run-length data starts with a table of row
// byte counts (16 bits, 32 in PSB) whose sum must fit in the rest.
bool SigPsd(const std::uint8_t *D, std::size_t Size) {
  return Size >= 4 && std::memcmp(D, "8BPS", 4) == 0;
}
TWhy CheckPsd(const std::uint8_t *D, std::size_t Size) {
  if (Size < 26) return EndsInHeader(26, Size);
  const unsigned Version = Be16(D + 4);
  if (Version != 1 && Version != 2) return "version " + std::to_string(Version) + " is neither PSD nor PSB";
  for (int I = 6; I < 12; ++I)
    if (D[I] != 0) return "the header's reserved bytes are not zero";
  const std::uint64_t Channels = Be16(D + 12), H = Be32(D + 14), W = Be32(D + 18);
  const unsigned Depth = Be16(D + 22), Mode = Be16(D + 24);
  const std::uint64_t MaxEdge = Version == 1 ? 30000 : 300000;
  if (Channels < 1 || Channels > 56 || H == 0 || W == 0 || H > MaxEdge || W > MaxEdge)
    return "the header claims " + std::to_string(W) + " x " + std::to_string(H) + " pixels in " +
           std::to_string(Channels) + " channels, beyond the format's limits";
  if (Depth != 1 && Depth != 8 && Depth != 16 && Depth != 32)
    return std::to_string(Depth) + " bits per sample is no Photoshop depth";
  if (Mode > 4 && (Mode < 7 || Mode > 9)) return "colour mode " + std::to_string(Mode) + " is not read";
  std::uint64_t Pos = 26;
  for (int Section = 0; Section < 3; ++Section) {
    const bool Long = Section == 2 && Version == 2;
    if (Pos + (Long ? 8 : 4) > Size) return "the file ends before the picture data";
    const std::uint64_t Length =
        Long ? std::uint64_t(Be32(D + Pos)) << 32 | Be32(D + Pos + 4) : Be32(D + Pos);
    Pos += (Long ? 8 : 4) + Length;
    if (Pos > Size) return "a section claims more bytes than the file holds";
  }
  if (Pos + 2 > Size) return "the file ends before the picture data";
  const unsigned Compression = Be16(D + Pos);
  Pos += 2;
  const std::uint64_t Rows = Channels * H;
  switch (Compression) {
    case 0:
      return Pos + Rows * ((W * Depth + 7) / 8) <= Size ? "" : Claims(W, H, Size);
    case 1: {
      const std::uint64_t CountBytes = Version == 1 ? 2 : 4;
      if (Pos + Rows * CountBytes > Size) return "the file ends inside the table of row lengths";
      std::uint64_t Data = 0;
      for (std::uint64_t I = 0; I < Rows; ++I)
        Data += CountBytes == 2 ? Be16(D + Pos + 2 * I) : Be32(D + Pos + 4 * I);
      return Pos + Rows * CountBytes + Data <= Size ? "" : "the rows claim more bytes than the file holds";
    }
    case 2:
    case 3:
      return Pos < Size ? "" : "the file ends before the picture data";
    default:
      return "compression " + std::to_string(Compression) + " is none the format defines";
  }
}

// PNM: "P1" to "P6", then width, height and (except for bit maps) the
// largest sample value as decimal tokens with "#" comments between them.
// Binary data holds every sample; plain text needs at least a character
// per bit-map pixel and two (digit and separator) per other sample.
bool PnmSpace(std::uint8_t C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }
bool SigPnm(const std::uint8_t *D, std::size_t Size) {
  return Size >= 3 && D[0] == 'P' && D[1] >= '1' && D[1] <= '6' && (PnmSpace(D[2]) || D[2] == '#');
}
TWhy CheckPnm(const std::uint8_t *D, std::size_t Size) {
  const int Kind = D[1] - '0';
  const auto Space = PnmSpace;
  const bool BitMap = Kind == 1 || Kind == 4;
  std::uint64_t Values[3] = {0, 0, 0};
  const int Needed = BitMap ? 2 : 3;
  std::size_t Pos = 2;
  for (int I = 0; I < Needed; ++I) {
    while (Pos < Size && (Space(D[Pos]) || D[Pos] == '#')) {
      if (D[Pos] == '#')
        while (Pos < Size && D[Pos] != '\n' && D[Pos] != '\r') ++Pos;
      else
        ++Pos;
    }
    if (Pos >= Size) return "the file ends inside the header";
    if (D[Pos] < '0' || D[Pos] > '9') return "the header holds something other than numbers";
    while (Pos < Size && D[Pos] >= '0' && D[Pos] <= '9') {
      Values[I] = Values[I] * 10 + std::uint64_t(D[Pos++] - '0');
      if (Values[I] > 0xFFFFFFFF) return "a number of the header is too large";
    }
  }
  const std::uint64_t W = Values[0], H = Values[1], MaxValue = Values[2];
  if (W == 0 || H == 0) return Claims(W, H, Size);
  if (!BitMap && (MaxValue == 0 || MaxValue > 65535))
    return "the largest sample value " + std::to_string(MaxValue) + " is not in 1..65535";
  const std::uint64_t Channels = (Kind == 3 || Kind == 6) ? 3 : 1;
  std::uint64_t Least;
  switch (Kind) {
    case 4: Least = (W + 7) / 8 * H; break;
    case 5:
    case 6: Least = W * H * Channels * (MaxValue > 255 ? 2 : 1); break;
    case 1: Least = W * H; break;
    default: Least = W * H * Channels * 2 - 1; break;
  }
  return Pos + 1 + Least <= Size ? "" : Claims(W, H, Size);
}

// Dr. Halo CUT has no signature: width, height, a zero word, then rows
// that each start with their byte count and end with a zero count byte.
// A row codes at most 127 pixels in two bytes, so each row needs its count
// (2), its end (1) and two bytes per 127 pixels.
bool IsHaloCut(const std::uint8_t *D, std::size_t Size) {
  if (Size < 9) return false;
  const std::uint64_t W = Le16(D), H = Le16(D + 2);
  if (W == 0 || H == 0 || Le16(D + 4) != 0) return false;
  const std::uint64_t FirstRow = Le16(D + 6);
  if (FirstRow < 1 || 8 + FirstRow > Size || D[8 + FirstRow - 1] != 0) return false;
  return 6 + H * (3 + (W + 126) / 127 * 2) <= Size;
}

bool SigPng(const std::uint8_t *D, std::size_t Size) {
  return Size >= 4 && D[0] == 0x89 && D[1] == 'P' && D[2] == 'N' && D[3] == 'G';
}

bool SigGif(const std::uint8_t *D, std::size_t Size) {
  return Size >= 6 && (std::memcmp(D, "GIF87a", 6) == 0 || std::memcmp(D, "GIF89a", 6) == 0);
}

// Icon: reserved 0, type 1, at least one 16-byte directory entry.
bool SigIcon(const std::uint8_t *D, std::size_t Size) {
  return Size >= 4 && Le16(D) == 0 && Le16(D + 2) == 1;
}
TWhy CheckIcon(const std::uint8_t *D, std::size_t Size) {
  if (Size < 6) return EndsInHeader(6, Size);
  const std::uint64_t Count = Le16(D + 4);
  if (Count == 0) return "the icon directory is empty";
  return 6 + Count * 16 <= Size ? "" : "the icon directory claims " + std::to_string(Count) +
                                           " pictures; the file holds " + std::to_string(Size) +
                                           " bytes";
}

bool SigBitmap(const std::uint8_t *D, std::size_t Size) {
  return Size >= 2 && D[0] == 'B' && D[1] == 'M';
}
TWhy CheckBitmap(const std::uint8_t *, std::size_t Size) {
  return Size < 26 ? EndsInHeader(26, Size) : "";
}

// Kodak Photo-CD: "PCD_IPI" at 2048.
bool SigPhotoCd(const std::uint8_t *D, std::size_t Size) {
  return Size >= 2048 + 7 && std::memcmp(D + 2048, "PCD_IPI", 7) == 0;
}

TWhy Fits(const std::uint8_t *, std::size_t) { return ""; }

// ---------------------------------------------------------------------------
// ImageMagick

// The library, loaded on first need; a library that cannot be loaded fails
// the load with the reason.
const TMagickLibrary *LoadedMagick() {
  std::string Why;
  const TMagickLibrary *M = MagickLibrary(&Why);
  if (!M) NoteLoadFailure(Why);
  return M;
}

// Only called once the library is loaded.
const TMagickLibrary &Magick() { return *MagickLibrary(); }

// A record of the library's, made by Acquire and freed by Destroy; empty
// (P null) when the library cannot be loaded.
template <typename T, auto Acquire, auto Destroy>
struct TMagickRecord {
  T *P = MagickLibrary() ? (Magick().*Acquire)() : nullptr;
  TMagickRecord() = default;
  TMagickRecord(const TMagickRecord &) = delete;
  TMagickRecord &operator=(const TMagickRecord &) = delete;
  ~TMagickRecord() {
    if (P) (Magick().*Destroy)(P);
  }
};
using TMagickInfo =
    TMagickRecord<MagickCore::ImageInfo, &TMagickLibrary::AcquireImageInfo, &TMagickLibrary::DestroyImageInfo>;
using TMagickException = TMagickRecord<MagickCore::ExceptionInfo, &TMagickLibrary::AcquireExceptionInfo,
                                       &TMagickLibrary::DestroyExceptionInfo>;

// Pictures come only from the library, so one held means it is loaded.
struct TMagickList {
  MagickCore::Image *P = nullptr;
  TMagickList() = default;
  TMagickList(const TMagickList &) = delete;
  TMagickList &operator=(const TMagickList &) = delete;
  ~TMagickList() { Reset(nullptr); }
  void Reset(MagickCore::Image *Next) {
    if (P) Magick().DestroyImageList(P);
    P = Next;
  }
};

// A reading of data in the named format: ImageMagick set up, and told the
// format, whether only the first picture is wanted and, for raw samples,
// their geometry.
struct TMagickReading {
  bool Loaded = LoadedMagick() != nullptr;
  TMagickInfo Info;
  TMagickException Error;
  TMagickReading(const char *Format, bool FirstOnly, const char *RawSize) {
    if (!Ready()) return;
    Magick().CopyMagickString(Info.P->magick, Format, MaxTextExtent);
    if (FirstOnly) {
      Info.P->scene = 0;
      Info.P->number_scenes = 1;
    }
    if (RawSize) {
      Magick().CloneString(&Info.P->size, RawSize);
      Info.P->depth = 8;
    }
  }
  bool Ready() const { return Loaded && Info.P && Error.P; }
};

// An error, or a warning that the data is corrupt (ImageMagick's word for
// data that ends early or does not add up), fails a read; other warnings
// (unknown tags and the like) do not. A failure notes ImageMagick's reason.
bool MagickSucceeded(const MagickCore::Image *Out, const TMagickException &Error,
                     const char *Format) {
  const auto Severity = Error.P->severity;
  if (Out && Severity < MagickCore::ErrorException && Severity != MagickCore::CorruptImageWarning)
    return true;
  std::string Why = std::string("damaged ") + Format + " file";
  if (Error.P->reason) (Why += ": ") += Error.P->reason;
  if (Error.P->description) ((Why += " (") += Error.P->description) += ")";
  NoteLoadFailure(Why);
  return false;
}

// The pictures of Data without their pixels: ImageMagick reads the headers
// only (its "ping"). The first picture above the decode limit is refused.
bool MagickPing(const std::uint8_t *Data, std::size_t Size, const char *Format, bool FirstOnly,
                const char *RawSize, TMagickList &Out) {
  TMagickReading Reading(Format, FirstOnly, RawSize);
  if (!Reading.Ready()) return false;
  Out.Reset(Magick().PingBlob(Reading.Info.P, Data, Size, Reading.Error.P));
  return MagickSucceeded(Out.P, Reading.Error, Format) &&
         WithinDecodeLimit(std::int64_t(Out.P->columns), std::int64_t(Out.P->rows));
}

// Decodes Data with the named ImageMagick format.
bool MagickRead(const std::uint8_t *Data, std::size_t Size, const char *Format, bool FirstOnly,
                const char *RawSize, TMagickList &Out) {
  TMagickReading Reading(Format, FirstOnly, RawSize);
  if (!Reading.Ready()) return false;
  // The picture's size from its header first: one above the limit is
  // refused before its pixels are decoded. A header ImageMagick cannot
  // read is left to the decode, which says why.
  {
    TMagickList Header;
    TMagickException PingError;
    Header.Reset(Magick().PingBlob(Reading.Info.P, Data, Size, PingError.P));
    if (Header.P && !WithinDecodeLimit(std::int64_t(Header.P->columns), std::int64_t(Header.P->rows)))
      return false;
  }
  Out.Reset(Magick().BlobToImage(Reading.Info.P, Data, Size, Reading.Error.P));
  return MagickSucceeded(Out.P, Reading.Error, Format);
}

// How 16-bit samples become 8-bit ones.
enum class TSampleScale {
  Rounded,    // v / 257 to nearest
  HighByte,   // v >> 8
};

// The picture's samples as B, G, R, A bytes. ImageMagick keeps samples in
// 16 bits, which are rounded to 8 unless told otherwise. Pictures in ink or
// other colour models are turned into sRGB first; grey pictures export
// their grey into B, G and R; pictures without alpha export 255.
bool MagickToBitmap(MagickCore::Image *Image, TBitmap32 &Bitmap,
                    TSampleScale Scale = TSampleScale::Rounded) {
  const std::uint64_t W = Image->columns, H = Image->rows;
  if (W == 0 || H == 0 || W > 0x7FFFFFFF || H > 0x7FFFFFFF ||
      !FitsDecodeLimit(std::int64_t(W), std::int64_t(H)))
    return false;
  switch (Image->colorspace) {
    case MagickCore::UndefinedColorspace:
    case MagickCore::RGBColorspace:
    case MagickCore::sRGBColorspace:
    case MagickCore::GRAYColorspace:
    case MagickCore::LinearGRAYColorspace:
    case MagickCore::TransparentColorspace:
      break;
    default:
      if (!Magick().TransformImageColorspace(Image, MagickCore::sRGBColorspace)) return false;
  }
  Bitmap.SetSize(int(W), int(H));
  TMagickException Error;
  if (Scale == TSampleScale::Rounded)
    return Magick().ExportImagePixels(Image, 0, 0, W, H, "BGRA", MagickCore::CharPixel, Bitmap.Bits(),
                                      Error.P) != MagickCore::MagickFalse;
  std::vector<std::uint16_t> Row(std::size_t(W) * 4);
  for (std::uint64_t Y = 0; Y < H; ++Y) {
    if (!Magick().ExportImagePixels(Image, 0, ssize_t(Y), W, 1, "BGRA", MagickCore::ShortPixel, Row.data(),
                                    Error.P))
      return false;
    auto *Dst = reinterpret_cast<std::uint8_t *>(Bitmap.ScanLine(int(Y)));
    for (std::size_t I = 0; I < Row.size(); ++I) Dst[I] = std::uint8_t(Row[I] >> 8);
  }
  return true;
}

void FlipRows(TBitmap32 &Bitmap) {
  for (int Top = 0, Bottom = Bitmap.Height() - 1; Top < Bottom; ++Top, --Bottom)
    std::swap_ranges(Bitmap.ScanLine(Top), Bitmap.ScanLine(Top) + Bitmap.Width(),
                     Bitmap.ScanLine(Bottom));
}

void MirrorColumns(TBitmap32 &Bitmap) {
  for (int Y = 0; Y < Bitmap.Height(); ++Y)
    std::reverse(Bitmap.ScanLine(Y), Bitmap.ScanLine(Y) + Bitmap.Width());
}

// A Targa file may store its rows from the bottom and its columns from the
// right. ImageMagick delivers them as stored and reports the storage order
// as the picture's orientation; turn them into top-left order.
void ApplyStorageOrder(MagickCore::OrientationType Orientation, TBitmap32 &Bitmap) {
  if (Orientation == MagickCore::BottomLeftOrientation ||
      Orientation == MagickCore::BottomRightOrientation)
    FlipRows(Bitmap);
  if (Orientation == MagickCore::TopRightOrientation ||
      Orientation == MagickCore::BottomRightOrientation)
    MirrorColumns(Bitmap);
}

// Uncompressed 16-bit grey with 8 alpha bits is grey and alpha bytes,
// which ImageMagick's Targa reader takes for 5-5-5 colour. The pixel data
// is handed over as raw grey-and-alpha samples instead, and the storage
// order applied from the header.
bool TargaGreyAlpha(const std::uint8_t *D) { return D[2] == 3 && D[16] == 16 && (D[17] & 0x0F) == 8; }

bool DecodeTarga(const std::uint8_t *D, std::size_t Size, TBitmap32 &Bitmap) {
  const unsigned Descriptor = D[17];
  if (TargaGreyAlpha(D)) {
    const std::size_t W = Le16(D + 12), H = Le16(D + 14);
    const std::size_t Start = 18 + D[0] + (D[1] ? Le16(D + 5) * ((D[7] + 7u) / 8) : 0);
    const std::string Geometry = std::to_string(W) + "x" + std::to_string(H);
    TMagickList List;
    if (!MagickRead(D + Start, W * H * 2, "GRAYA", true, Geometry.c_str(), List)) return false;
    if (!MagickToBitmap(List.P, Bitmap)) return false;
    const bool FromTop = (Descriptor & 0x20) != 0, FromRight = (Descriptor & 0x10) != 0;
    if (!FromTop) FlipRows(Bitmap);
    if (FromRight) MirrorColumns(Bitmap);
    return true;
  }
  TMagickList List;
  if (!MagickRead(D, Size, "TGA", true, nullptr, List) || !MagickToBitmap(List.P, Bitmap))
    return false;
  ApplyStorageOrder(List.P->orientation, Bitmap);
  // The descriptor's low four bits count the alpha bits of a pixel. With
  // none the picture is opaque; ImageMagick may still report an alpha
  // channel (from the extension area of a version 2 file) without filling
  // it, so it is set here.
  if ((Descriptor & 0x0F) == 0) Bitmap.ResetAlpha();
  return true;
}

// TIFF colour maps hold 16-bit values, which the format's reference library
// (libtiff) and other decoders bring to 8 bits by keeping the high byte;
// palette pictures are exported the same way.
// The photometric interpretation (tag 262) of a classic TIFF's first
// picture; -1 when the directory cannot be read or has none.
int TiffPhotometric(const std::uint8_t *D, std::size_t Size) {
  if (Size < 8 || D[2] + D[3] != 42) return -1;
  const bool Little = D[0] == 'I';
  const auto U16 = [&](std::size_t At) { return Little ? Le16(D + At) : Be16(D + At); };
  const auto U32 = [&](std::size_t At) { return Little ? Le32(D + At) : Be32(D + At); };
  const std::uint64_t Ifd = U32(4);
  if (Ifd + 2 > Size) return -1;
  const std::uint64_t Count = U16(std::size_t(Ifd));
  for (std::uint64_t I = 0; I < Count; ++I) {
    const std::uint64_t Entry = Ifd + 2 + 12 * I;
    if (Entry + 12 > Size) return -1;
    if (U16(std::size_t(Entry)) == 262 && U16(std::size_t(Entry) + 2) == 3)
      return int(U16(std::size_t(Entry) + 8));
  }
  return -1;
}

bool DecodeTiff(const std::uint8_t *D, std::size_t Size, TBitmap32 &Bitmap) {
  TMagickList List;
  if (!MagickRead(D, Size, "TIFF", true, nullptr, List)) return false;
  const char *Photometric = Magick().GetImageProperty(List.P, "tiff:photometric");
  const bool Palette = Photometric && std::strcmp(Photometric, "palette") == 0;
  // A colour-mapped picture whose map cannot be read (a cut file) comes
  // back from ImageMagick as grey, with only a warning: that is no load.
  if (!Palette && TiffPhotometric(D, Size) == 3) return false;
  return MagickToBitmap(List.P, Bitmap, Palette ? TSampleScale::HighByte : TSampleScale::Rounded);
}

// One-bit single-plane PCX pictures: ImageMagick ignores the header palette
// and paints set bits black and clear bits white. The header's first two
// palette entries give the colours of clear and set bits; when they are
// equal (many writers leave them zero) clear bits are black and set bits
// white.
void RecolourMonoPcx(const std::uint8_t *D, TBitmap32 &Bitmap) {
  TColor32 Clear = Color32(D[16], D[17], D[18]);
  TColor32 Set = Color32(D[19], D[20], D[21]);
  if (Clear == Set) {
    Clear = Color32(0, 0, 0);
    Set = Color32(255, 255, 255);
  }
  TColor32 *P = Bitmap.Bits();
  for (std::size_t I = 0, N = std::size_t(Bitmap.Width()) * Bitmap.Height(); I < N; ++I)
    P[I] = (P[I] & 0xFFFFFF) == 0 ? Set : Clear;
}

bool DecodePcx(const std::uint8_t *D, std::size_t Size, TBitmap32 &Bitmap) {
  TMagickList List;
  if (!MagickRead(D, Size, "PCX", true, nullptr, List) || !MagickToBitmap(List.P, Bitmap))
    return false;
  if (D[3] == 1 && D[65] == 1) RecolourMonoPcx(D, Bitmap);
  return true;
}

// The TIFF preview section of a binary EPS header.
bool EpsPreview(const std::uint8_t *D, std::size_t Size, const std::uint8_t *&Tiff,
                std::size_t &TiffSize) {
  const std::uint64_t Offset = Le32(D + 20), Length = Le32(D + 24);
  if (Length == 0 || Offset + Length > Size || !IsTiff(D + Offset, std::size_t(Length)))
    return false;
  Tiff = D + Offset;
  TiffSize = std::size_t(Length);
  return true;
}

bool DecodeEps(const std::uint8_t *D, std::size_t Size, TBitmap32 &Bitmap) {
  const std::uint8_t *Tiff;
  std::size_t TiffSize;
  return EpsPreview(D, Size, Tiff, TiffSize) && DecodeTiff(Tiff, TiffSize, Bitmap);
}

// GIF: the first frame as shown, on the full logical screen.
bool DecodeGif(const std::uint8_t *D, std::size_t Size, TBitmap32 &Bitmap) {
  TMagickList List;
  if (!MagickRead(D, Size, "GIF", true, nullptr, List)) return false;
  TMagickException Error;
  TMagickList Shown;
  Shown.Reset(Magick().CoalesceImages(List.P, Error.P));
  return Shown.P && MagickToBitmap(Shown.P, Bitmap);
}

// Icon: the largest of its images (the first of equal ones).
bool DecodeIcon(const std::uint8_t *D, std::size_t Size, TBitmap32 &Bitmap) {
  TMagickList List;
  if (!MagickRead(D, Size, "ICO", false, nullptr, List)) return false;
  MagickCore::Image *Best = List.P;
  for (MagickCore::Image *I = List.P; I; I = I->next)
    if (std::uint64_t(I->columns) * I->rows > std::uint64_t(Best->columns) * Best->rows) Best = I;
  return MagickToBitmap(Best, Bitmap);
}

bool DecodeWithMagick(const std::uint8_t *D, std::size_t Size, const char *Format,
                      TBitmap32 &Bitmap) {
  TMagickList List;
  return MagickRead(D, Size, Format, true, nullptr, List) && MagickToBitmap(List.P, Bitmap);
}

// Photo-CD: ImageMagick reads a scene number as the resolution to decode
// (the first is 1/16 of the base picture); without one it decodes the base
// picture of 768 x 512.
bool DecodePhotoCd(const std::uint8_t *D, std::size_t Size, TBitmap32 &Bitmap) {
  TMagickList List;
  return MagickRead(D, Size, "PCD", false, nullptr, List) && MagickToBitmap(List.P, Bitmap);
}

// ---------------------------------------------------------------------------
// PNG through libpng

struct TPngSource {
  const std::uint8_t *Data;
  std::size_t Size;
  std::size_t Pos;
};

void PngReadData(png_structp Png, png_bytep Dst, png_size_t Count) {
  auto *Src = static_cast<TPngSource *>(png_get_io_ptr(Png));
  if (Count > Src->Size - Src->Pos) png_error(Png, "data ends early");
  std::memcpy(Dst, Src->Data + Src->Pos, Count);
  Src->Pos += Count;
}

// libpng's text is the reason; it is kept before the jump back.
void PngError(png_structp Png, png_const_charp Text) {
  try {
    NoteLoadFailure(std::string("damaged PNG file: ") + (Text ? Text : "libpng failed"));
  } catch (...) {
  }
  png_longjmp(Png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// The decoded rows, one byte per sample (two, big-endian, for 16-bit
// samples), kept in the caller's frame because errors jump out of ReadPng.
struct TPngPicture {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  int BitDepth = 0;
  int ColorType = 0;
  std::size_t RowBytes = 0;
  std::vector<std::uint8_t> Pixels;
  std::vector<png_bytep> Rows;
  std::vector<png_color> Palette;
  std::vector<std::uint8_t> PaletteAlpha;  // the tRNS alpha of palette entries
  bool HasTransparentColor = false;        // tRNS of a grey or RGB picture
  png_color_16 TransparentColor{};
};

bool AllocatePngRows(TPngPicture &Picture) noexcept {
  try {
    Picture.Pixels.resize(Picture.RowBytes * Picture.Height);
    Picture.Rows.resize(Picture.Height);
  } catch (const std::bad_alloc &) {
    return false;
  }
  for (std::uint32_t Y = 0; Y < Picture.Height; ++Y)
    Picture.Rows[Y] = Picture.Pixels.data() + std::size_t(Y) * Picture.RowBytes;
  return true;
}

bool CopyPngTables(png_structp Png, png_infop Info, TPngPicture &Picture) noexcept {
  try {
    png_colorp Palette = nullptr;
    int PaletteSize = 0;
    if (png_get_PLTE(Png, Info, &Palette, &PaletteSize) && Palette)
      Picture.Palette.assign(Palette, Palette + PaletteSize);
    png_bytep Alpha = nullptr;
    int AlphaCount = 0;
    png_color_16p Color = nullptr;
    if (png_get_tRNS(Png, Info, &Alpha, &AlphaCount, &Color)) {
      if (Picture.ColorType == PNG_COLOR_TYPE_PALETTE && Alpha)
        Picture.PaletteAlpha.assign(Alpha, Alpha + AlphaCount);
      else if (Color) {
        Picture.HasTransparentColor = true;
        Picture.TransparentColor = *Color;
      }
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

// libpng unpacks and de-interlaces; the samples are converted below. Only
// plain data lives in this frame, since errors jump back into it. With
// HeaderOnly the read stops after the chunks before the picture data and
// the checks of the picture's size, with nothing allocated for its rows.
bool ReadPng(const std::uint8_t *Data, std::size_t Size, TPngPicture &Picture,
             bool HeaderOnly = false) {
  TPngSource Source{Data, Size, 0};
  png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!Png) return false;
  png_infop Info = png_create_info_struct(Png);
  if (!Info) {
    png_destroy_read_struct(&Png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(Png))) {
    png_destroy_read_struct(&Png, &Info, nullptr);
    return false;
  }
  png_set_read_fn(Png, &Source, PngReadData);
  png_read_info(Png, Info);
  png_uint_32 W, H;
  int Depth, Type, Interlace;
  png_get_IHDR(Png, Info, &W, &H, &Depth, &Type, &Interlace, nullptr, nullptr);
  Picture.Width = W;
  Picture.Height = H;
  Picture.BitDepth = Depth;
  Picture.ColorType = Type;
  const int Channels = png_get_channels(Png, Info);
  // Before anything is allocated: deflate turns at most 1032 bytes into
  // one byte of data (258-byte matches coded in 2 bits), so the compressed
  // file must hold at least its filtered rows / 1032 bytes.
  const std::uint64_t StoredRow = (std::uint64_t(W) * Channels * Depth + 7) / 8;
  if (!WithinDecodeLimit(W, H)) png_error(Png, "picture above the limit");
  if (StoredRow * H > (std::uint64_t(Size) + 1) * 1032)
    png_error(Png, "picture larger than its data");
  if (HeaderOnly) {
    png_destroy_read_struct(&Png, &Info, nullptr);
    return true;
  }
  if (!CopyPngTables(Png, Info, Picture)) png_error(Png, "out of memory");
  if (Depth < 8) png_set_packing(Png);
  if (Interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(Png);
  png_read_update_info(Png, Info);
  Picture.RowBytes = png_get_rowbytes(Png, Info);
  if (!AllocatePngRows(Picture)) png_error(Png, "out of memory");
  png_read_image(Png, Picture.Rows.data());
  png_destroy_read_struct(&Png, &Info, nullptr);
  return true;
}

// A sample in 8 bits: 16-bit samples rounded (v * 255 / 65535 to nearest),
// 1-, 2- and 4-bit grey scaled by 255, 85 and 17.
std::uint8_t PngSample8(std::uint32_t V, int Depth) {
  switch (Depth) {
    case 16: return std::uint8_t((V * 255 + 32767) / 65535);
    case 4: return std::uint8_t(V * 17);
    case 2: return std::uint8_t(V * 85);
    case 1: return std::uint8_t(V * 255);
    default: return std::uint8_t(V);
  }
}

// The fast path for the commonest PNG pictures, photographs as programs
// write them: 8-bit RGB or RGBA, not interlaced, without a palette or a
// transparency chunk. The chunks are walked here, every CRC checked, the
// IDAT data inflated at once by libdeflate (several times faster than
// zlib's streaming inflate) and the rows unfiltered in place. Anything
// else, and any data this path does not take exactly as it stands (a bad
// CRC, an unknown critical chunk, a zlib stream that does not end where
// the rows do, a bad filter type), answers false and goes through libpng,
// which then gives its own pixels or its own failure: so both paths
// deliver the same.
constexpr std::uint32_t PngUserLimit = 1000000;  // libpng's default width and height limit

// Undoes the filter of one row in place. Prev is the row above, unfiltered
// (zeros above the first row). Without a left neighbour A and C are 0, so
// Average adds B / 2 and Paeth adds B.
bool UnfilterRow(int Filter, std::uint8_t *Cur, const std::uint8_t *Prev, std::size_t RowBytes,
                 std::size_t Bpp) {
  switch (Filter) {
    case 0:
      return true;
    case 1:
      for (std::size_t X = Bpp; X < RowBytes; ++X) Cur[X] = std::uint8_t(Cur[X] + Cur[X - Bpp]);
      return true;
    case 2:
      for (std::size_t X = 0; X < RowBytes; ++X) Cur[X] = std::uint8_t(Cur[X] + Prev[X]);
      return true;
    case 3:
      for (std::size_t X = 0; X < Bpp; ++X) Cur[X] = std::uint8_t(Cur[X] + (Prev[X] >> 1));
      for (std::size_t X = Bpp; X < RowBytes; ++X)
        Cur[X] = std::uint8_t(Cur[X] + ((Cur[X - Bpp] + Prev[X]) >> 1));
      return true;
    case 4:
      for (std::size_t X = 0; X < Bpp; ++X) Cur[X] = std::uint8_t(Cur[X] + Prev[X]);
      for (std::size_t X = Bpp; X < RowBytes; ++X)
        Cur[X] = std::uint8_t(Cur[X] + PaethPredictor(Cur[X - Bpp], Prev[X], Prev[X - Bpp]));
      return true;
    default:
      return false;
  }
}

struct TDecompressorFree {
  void operator()(libdeflate_decompressor *D) const { libdeflate_free_decompressor(D); }
};

bool DecodePngFast(const std::uint8_t *D, std::size_t Size, TBitmap32 &Bitmap) {
  static const std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  if (Size < 8 + 25 || std::memcmp(D, Signature, 8) != 0) return false;
  // Each chunk: length, type, data, CRC of type and data.
  std::size_t Pos = 8;
  const auto NextChunk = [&](std::uint32_t &Type, const std::uint8_t *&Body, std::size_t &Length) {
    if (Size - Pos < 12) return false;
    Length = Be32(D + Pos);
    if (Length > 0x7FFFFFFF || Size - Pos - 12 < Length) return false;
    Type = Be32(D + Pos + 4);
    Body = D + Pos + 8;
    if (libdeflate_crc32(0, D + Pos + 4, Length + 4) != Be32(Body + Length)) return false;
    Pos += 12 + Length;
    return true;
  };
  constexpr std::uint32_t Ihdr = 0x49484452, Idat = 0x49444154, Trns = 0x74524E53;
  std::uint32_t Type;
  const std::uint8_t *Body;
  std::size_t Length;
  if (!NextChunk(Type, Body, Length) || Type != Ihdr || Length != 13) return false;
  const std::uint32_t W = Be32(Body), H = Be32(Body + 4);
  const unsigned Depth = Body[8], ColorType = Body[9];
  if (W == 0 || H == 0 || W > PngUserLimit || H > PngUserLimit || Depth != 8 ||
      (ColorType != 2 && ColorType != 6) || Body[10] != 0 || Body[11] != 0 || Body[12] != 0)
    return false;
  const std::size_t Bpp = ColorType == 6 ? 4 : 3;
  const std::size_t RowBytes = Bpp * W;
  // The limits ReadPng applies, before anything is allocated; a picture
  // above the decode limit is left to ReadPng, which refuses it with the
  // reason.
  if (!FitsDecodeLimit(W, H) || std::uint64_t(RowBytes) * H > (std::uint64_t(Size) + 1) * 1032)
    return false;
  // Ancillary chunks (lower-case first letter) up to the first IDAT; a
  // critical one (a palette, say) or tRNS is left to libpng.
  while (NextChunk(Type, Body, Length) && Type != Idat)
    if ((Type & 0x20000000) == 0 || Type == Trns) return false;
  if (Type != Idat) return false;
  // The consecutive IDAT chunks hold one zlib stream.
  std::vector<std::uint8_t> Stream(Body, Body + Length);
  while (NextChunk(Type, Body, Length) && Type == Idat) Stream.insert(Stream.end(), Body, Body + Length);
  std::unique_ptr<libdeflate_decompressor, TDecompressorFree> Inflater(libdeflate_alloc_decompressor());
  if (!Inflater) return false;
  std::vector<std::uint8_t> Raw((RowBytes + 1) * H);
  if (libdeflate_zlib_decompress(Inflater.get(), Stream.data(), Stream.size(), Raw.data(), Raw.size(),
                                 nullptr) != LIBDEFLATE_SUCCESS)
    return false;
  Stream = {};
  const std::vector<std::uint8_t> Zeros(RowBytes, 0);
  for (std::uint32_t Y = 0; Y < H; ++Y) {
    std::uint8_t *Row = Raw.data() + std::size_t(Y) * (RowBytes + 1);
    const std::uint8_t *Prev = Y ? Row - RowBytes : Zeros.data();
    if (!UnfilterRow(Row[0], Row + 1, Prev, RowBytes, Bpp)) return false;
  }
  Bitmap.SetSize(int(W), int(H));
  for (std::uint32_t Y = 0; Y < H; ++Y) {
    const std::uint8_t *S = Raw.data() + std::size_t(Y) * (RowBytes + 1) + 1;
    TColor32 *Dst = Bitmap.ScanLine(int(Y));
    if (Bpp == 4)
      for (std::uint32_t X = 0; X < W; ++X, S += 4) Dst[X] = Color32(S[0], S[1], S[2], S[3]);
    else
      for (std::uint32_t X = 0; X < W; ++X, S += 3) Dst[X] = Color32(S[0], S[1], S[2], 255);
  }
  return true;
}

bool DecodePng(const std::uint8_t *Data, std::size_t Size, TBitmap32 &Bitmap) {
  if (DecodePngFast(Data, Size, Bitmap)) return true;
  TPngPicture Picture;
  if (!ReadPng(Data, Size, Picture)) return false;
  const int Depth = Picture.BitDepth;
  const int Type = Picture.ColorType;
  const auto Sample = [&](const std::uint8_t *Row, std::size_t Index) -> std::uint32_t {
    return Depth == 16 ? std::uint32_t(Row[2 * Index]) << 8 | Row[2 * Index + 1] : Row[Index];
  };
  Bitmap.SetSize(int(Picture.Width), int(Picture.Height));
  const bool HasAlpha = Type == PNG_COLOR_TYPE_GRAY_ALPHA || Type == PNG_COLOR_TYPE_RGB_ALPHA;
  for (std::uint32_t Y = 0; Y < Picture.Height; ++Y) {
    const std::uint8_t *Row = Picture.Rows[Y];
    TColor32 *Dst = Bitmap.ScanLine(int(Y));
    for (std::uint32_t X = 0; X < Picture.Width; ++X) {
      std::uint8_t R, G, B, A = 255;
      switch (Type) {
        case PNG_COLOR_TYPE_PALETTE: {
          const std::uint32_t Index = Row[X];
          const png_color C = Index < Picture.Palette.size() ? Picture.Palette[Index] : png_color{};
          R = C.red;
          G = C.green;
          B = C.blue;
          break;
        }
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_GRAY_ALPHA: {
          const std::size_t At = std::size_t(X) * (HasAlpha ? 2 : 1);
          R = G = B = PngSample8(Sample(Row, At), Depth);
          if (HasAlpha) A = PngSample8(Sample(Row, At + 1), Depth);
          break;
        }
        default: {
          const std::size_t At = std::size_t(X) * (HasAlpha ? 4 : 3);
          R = PngSample8(Sample(Row, At), Depth);
          G = PngSample8(Sample(Row, At + 1), Depth);
          B = PngSample8(Sample(Row, At + 2), Depth);
          if (HasAlpha) A = PngSample8(Sample(Row, At + 3), Depth);
          break;
        }
      }
      Dst[X] = Color32(R, G, B, A);
    }
  }

  // One transparent colour: a tRNS colour of a grey or RGB picture, or a
  // palette whose tRNS entries are all fully transparent or fully opaque
  // (the first fully transparent entry gives the colour). Every pixel of
  // that colour loses its alpha; the colour bytes stay.
  bool HasColor = false;
  TColor32 Transparent = 0;
  if (Type == PNG_COLOR_TYPE_PALETTE && !Picture.PaletteAlpha.empty()) {
    const auto &Alpha = Picture.PaletteAlpha;
    const bool BitTransparency =
        std::all_of(Alpha.begin(), Alpha.end(), [](std::uint8_t V) { return V == 0 || V == 255; });
    const auto First = std::find(Alpha.begin(), Alpha.end(), std::uint8_t(0));
    const std::size_t Index = std::size_t(First - Alpha.begin());
    if (BitTransparency && First != Alpha.end() && Index < Picture.Palette.size()) {
      const png_color C = Picture.Palette[Index];
      Transparent = Color32(C.red, C.green, C.blue);
      HasColor = true;
    }
  } else if (Picture.HasTransparentColor && !HasAlpha) {
    const png_color_16 &C = Picture.TransparentColor;
    if (Type == PNG_COLOR_TYPE_GRAY) {
      const std::uint8_t G = PngSample8(C.gray, Depth);
      Transparent = Color32(G, G, G);
    } else {
      Transparent = Color32(PngSample8(C.red, Depth), PngSample8(C.green, Depth),
                            PngSample8(C.blue, Depth));
    }
    HasColor = true;
  }
  if (HasColor) {
    TColor32 *P = Bitmap.Bits();
    for (std::size_t I = 0, N = std::size_t(Bitmap.Width()) * Bitmap.Height(); I < N; ++I)
      if (P[I] == Transparent) P[I] &= 0x00FFFFFF;
  }
  return true;
}

// The fast path for uncompressed 24- and 32-bit Windows bitmaps (the
// commonest: what most programs write), rows read straight from the data:
// B, G, R and, for 32 bits, a fourth byte that the bitmap does not keep
// (alpha becomes 255, as on the ImageMagick path). Rows are stored from the
// bottom unless the height is negative, each padded to 4 bytes. Other
// kinds (palettes, bit fields, run-length, OS/2 headers) and data that
// does not hold every row go to ImageMagick.
// The header of a bitmap the fast path takes: uncompressed 24 or 32 bits in
// one plane, with every row inside the data. False for any other.
struct TPlainBitmap {
  std::uint32_t Offset = 0;
  std::int32_t Width = 0;
  std::uint64_t Height = 0;
  bool TopDown = false;
  unsigned Bits = 0;
  std::size_t Stride = 0;
};
bool PlainBitmapHeader(const std::uint8_t *D, std::size_t Size, TPlainBitmap &B) {
  if (Size < 54) return false;
  // ImageMagick fails a file shorter than its header says (a corrupt-picture
  // warning); so does this path, by leaving it to ImageMagick.
  const std::uint32_t FileSize = Le32(D + 2);
  if (FileSize > Size) return false;
  const std::uint32_t Offset = Le32(D + 10), HeaderSize = Le32(D + 14);
  if (HeaderSize != 40 && HeaderSize != 56 && HeaderSize != 108 && HeaderSize != 124) return false;
  if (14 + std::uint64_t(HeaderSize) > Size || Offset < 14 + HeaderSize) return false;
  const std::int32_t W = std::int32_t(Le32(D + 18)), SignedH = std::int32_t(Le32(D + 22));
  const unsigned Planes = Le16(D + 26), Bits = Le16(D + 28);
  const std::uint32_t Compression = Le32(D + 30);
  if (Planes != 1 || (Bits != 24 && Bits != 32) || Compression != 0) return false;
  if (W <= 0 || SignedH == 0 || SignedH == INT32_MIN) return false;
  B.TopDown = SignedH < 0;
  B.Height = std::uint64_t(B.TopDown ? -std::int64_t(SignedH) : SignedH);
  B.Width = W;
  B.Offset = Offset;
  B.Bits = Bits;
  B.Stride = (std::size_t(W) * Bits + 31) / 32 * 4;
  // In 64 bits: W below 2^31 and H at most 2^31 keep the product in range.
  return Offset + std::uint64_t(B.Stride) * B.Height <= Size;
}

bool DecodeBitmapFast(const std::uint8_t *D, std::size_t Size, TBitmap32 &Bitmap) {
  TPlainBitmap B;
  if (!PlainBitmapHeader(D, Size, B)) return false;
  const std::int32_t W = B.Width;
  const std::uint64_t H = B.Height;
  // Above the decode limit: ImageMagick's header read refuses it with the
  // reason.
  if (!FitsDecodeLimit(W, std::int64_t(H))) return false;
  const std::size_t Step = B.Bits / 8;
  Bitmap.SetSize(W, int(H));
  for (std::uint64_t Y = 0; Y < H; ++Y) {
    const std::uint8_t *S = D + B.Offset + B.Stride * (B.TopDown ? Y : H - 1 - Y);
    TColor32 *Dst = Bitmap.ScanLine(int(Y));
    for (std::int32_t X = 0; X < W; ++X, S += Step) Dst[X] = Color32(S[2], S[1], S[0], 255);
  }
  return true;
}

bool DecodeBitmap(const std::uint8_t *D, std::size_t Size, TBitmap32 &Bitmap) {
  if (DecodeBitmapFast(D, Size, Bitmap)) return true;
  if (!DecodeWithMagick(D, Size, "BMP", Bitmap)) return false;
  Bitmap.ResetAlpha();
  return true;
}

// ImageMagick's name of each format handed to it (an EPS file hands over
// its TIFF preview).
const char *MagickName(TStdFormat Format) {
  switch (Format) {
    case TStdFormat::sfTarga: return "TGA";
    case TStdFormat::sfTiff:
    case TStdFormat::sfEps: return "TIFF";
    case TStdFormat::sfPcx: return "PCX";
    case TStdFormat::sfRla: return "RLA";
    case TStdFormat::sfSgi: return "SGI";
    case TStdFormat::sfPsd: return "PSD";
    case TStdFormat::sfPnm: return "PNM";
    case TStdFormat::sfPhotoCd: return "PCD";
    case TStdFormat::sfHaloCut: return "CUT";
    case TStdFormat::sfPng: return "PNG";
    case TStdFormat::sfGif: return "GIF";
    case TStdFormat::sfIcon: return "ICO";
    case TStdFormat::sfBitmap: return "BMP";
    case TStdFormat::sfNone: break;
  }
  return "";
}

bool DecodeAs(TStdFormat Format, const std::uint8_t *D, std::size_t Size, TBitmap32 &Bitmap) {
  switch (Format) {
    case TStdFormat::sfTarga: return DecodeTarga(D, Size, Bitmap);
    case TStdFormat::sfTiff: return DecodeTiff(D, Size, Bitmap);
    case TStdFormat::sfEps: return DecodeEps(D, Size, Bitmap);
    case TStdFormat::sfPcx: return DecodePcx(D, Size, Bitmap);
    case TStdFormat::sfPhotoCd: return DecodePhotoCd(D, Size, Bitmap);
    case TStdFormat::sfPng: return DecodePng(D, Size, Bitmap);
    case TStdFormat::sfGif: return DecodeGif(D, Size, Bitmap);
    case TStdFormat::sfIcon: return DecodeIcon(D, Size, Bitmap);
    case TStdFormat::sfBitmap: return DecodeBitmap(D, Size, Bitmap);
    case TStdFormat::sfNone: return false;
    default: return DecodeWithMagick(D, Size, MagickName(Format), Bitmap);
  }
}

// The width and height of the picture DecodeAs delivers, read from the
// headers as its decoders read them, without the pixels.
bool SizeAs(TStdFormat Format, const std::uint8_t *D, std::size_t Size, std::int64_t &W,
            std::int64_t &H) {
  TMagickList List;
  const MagickCore::Image *Picture = nullptr;
  switch (Format) {
    case TStdFormat::sfNone: return false;
    case TStdFormat::sfPng: {
      TPngPicture Png;
      if (!ReadPng(D, Size, Png, true)) return false;
      W = Png.Width;
      H = Png.Height;
      break;
    }
    case TStdFormat::sfEps: {
      const std::uint8_t *Tiff;
      std::size_t TiffSize;
      if (!EpsPreview(D, Size, Tiff, TiffSize) ||
          !MagickPing(Tiff, TiffSize, MagickName(Format), true, nullptr, List))
        return false;
      Picture = List.P;
      break;
    }
    case TStdFormat::sfIcon:
    case TStdFormat::sfPhotoCd:
      // Every image of the file is read; an icon gives its largest, a
      // Photo-CD its first.
      if (!MagickPing(D, Size, MagickName(Format), false, nullptr, List)) return false;
      Picture = List.P;
      if (Format == TStdFormat::sfIcon)
        for (const MagickCore::Image *I = List.P; I; I = I->next)
          if (std::uint64_t(I->columns) * I->rows > std::uint64_t(Picture->columns) * Picture->rows)
            Picture = I;
      break;
    default:
      if (Format == TStdFormat::sfTarga && TargaGreyAlpha(D)) {
        W = Le16(D + 12);
        H = Le16(D + 14);
        break;
      }
      // A plain bitmap is decoded by the fast path, which also takes a file
      // longer than its header says; ImageMagick's header read would refuse
      // that one (a corrupt-picture warning).
      if (TPlainBitmap B; Format == TStdFormat::sfBitmap && PlainBitmapHeader(D, Size, B)) {
        W = B.Width;
        H = std::int64_t(B.Height);
        break;
      }
      if (!MagickPing(D, Size, MagickName(Format), true, nullptr, List)) return false;
      Picture = List.P;
  }
  if (Picture) {
    W = std::int64_t(Picture->columns);
    H = std::int64_t(Picture->rows);
    // A GIF's first frame as shown is the size CoalesceImages gives it:
    // the logical screen, or where that is not set, the frame with its
    // offset.
    if (Format == TStdFormat::sfGif) {
      const MagickCore::RectangleInfo &Page = Picture->page;
      W = Page.width ? std::int64_t(Page.width) : W + std::max<std::int64_t>(Page.x, 0);
      H = Page.height ? std::int64_t(Page.height) : H + std::max<std::int64_t>(Page.y, 0);
    }
  }
  return W > 0 && H > 0 && W <= INT_MAX && H <= INT_MAX && WithinDecodeLimit(W, H);
}

// Files above this size are not read into memory.
constexpr std::uint64_t MaxStdFileSize = std::uint64_t(1) << 30;

const char *const TakenExtensions[] = {".BMP", ".PNG", ".TIF", ".GIF", ".ICO", ".RPF", ".BGA",
                                       ".PIC", ".SGI", ".CUT", ".PAL", ".PSD", ".EPS"};

}  // namespace

namespace {

// The formats in the order they are tried: a format is taken when its
// signature and its header check both pass. Named is false for the
// formats without a signature, whose "signature" is the whole check.
// A signature reads no more than the first SignatureBytes bytes of the
// data, whatever its size says, so that the head of a file and the file's
// size are enough to ask it (ReadStdFile).
struct TFormatRule {
  TStdFormat Format;
  bool Named;
  bool (*Signature)(const std::uint8_t *, std::size_t);
  TWhy (*Check)(const std::uint8_t *, std::size_t);
};
const TFormatRule FormatRules[] = {
    {TStdFormat::sfTarga, false, IsTarga, Fits},   {TStdFormat::sfTiff, true, SigTiff, CheckTiff},
    {TStdFormat::sfEps, true, SigEps, CheckEps},   {TStdFormat::sfPcx, true, SigPcx, CheckPcx},
    {TStdFormat::sfRla, false, IsRla, Fits},       {TStdFormat::sfSgi, true, SigSgi, CheckSgi},
    {TStdFormat::sfPsd, true, SigPsd, CheckPsd},   {TStdFormat::sfPnm, true, SigPnm, CheckPnm},
    {TStdFormat::sfPhotoCd, true, SigPhotoCd, Fits},
    {TStdFormat::sfHaloCut, false, IsHaloCut, Fits},
    {TStdFormat::sfPng, true, SigPng, Fits},       {TStdFormat::sfGif, true, SigGif, Fits},
    {TStdFormat::sfIcon, true, SigIcon, CheckIcon}, {TStdFormat::sfBitmap, true, SigBitmap, CheckBitmap},
};

// Why no format was taken: the first format whose signature the data
// carries is a damaged file of that format; without one the content is
// no picture format known here.
std::string UndecodableReason(const std::uint8_t *Data, std::size_t Size) {
  if (!Data || Size == 0) return "the file is empty";
  for (const TFormatRule &Rule : FormatRules)
    if (Rule.Named && Rule.Signature(Data, Size))
      return std::string("damaged ") + StdFormatName(Rule.Format) + " file: " +
             Rule.Check(Data, Size);
  return NoStdFormatReason;
}

// The longest stretch from the start of the data that a signature reads:
// RLA's header and its table of one 32-bit offset per row, of at most
// 65536 rows (the window's edges are 16-bit numbers). Dr. Halo CUT's first
// row and Photo-CD's "PCD_IPI" at 2048 lie within it.
constexpr std::size_t SignatureBytes = RlaHeaderSize + 4 * 65536;
static_assert(SignatureBytes >= 8 + 65535 && SignatureBytes >= 2048 + 7);

// Whether the head of a file of FileSize bytes carries the signature of a
// format known here. Head holds the first SignatureBytes bytes of the file.
bool SignedAsStdFormat(const std::uint8_t *Head, std::uint64_t FileSize) {
  const std::size_t Size = std::size_t(std::min<std::uint64_t>(FileSize, SIZE_MAX));
  return std::any_of(std::begin(FormatRules), std::end(FormatRules),
                     [&](const TFormatRule &Rule) { return Rule.Signature(Head, Size); });
}

enum class TFileRead { Read, Unreadable, NoFormat };

// Reads FileName into Data for the content tests and the decoders. The
// head the signatures look at comes first; the rest is read only when the
// head carries the signature of a format known here, so that a large file
// of other content costs no more than its head. Unreadable (the reason
// noted, and the log line of a failed read) when the file is no regular
// file, cannot be read or is larger than MaxStdFileSize; NoFormat (the
// reason noted) when its head names no format.
TFileRead ReadStdFile(const std::string &FileName, std::vector<std::uint8_t> &Data) {
  const auto Fail = [&](const std::string &Log, const std::string &Why) {
    LoaderLog(6, "Exception: " + Log);
    NoteLoadFailure(Why);
    return TFileRead::Unreadable;
  };
  try {
    // Only regular files are opened: a pipe would wait for a writer.
    if (!LoaderFileExists(FileName))
      return Fail("Cannot open file \"" + FileName + "\". Not a regular file", "not a regular file");
    std::ifstream File(FileName, std::ios::binary);
    if (!File)
      return Fail("Cannot open file \"" + FileName + "\". " + std::strerror(errno),
                  std::string("cannot open the file: ") + std::strerror(errno));
    File.seekg(0, std::ios::end);
    const std::streamoff Size = File.tellg();
    if (Size < 0 || std::uint64_t(Size) > MaxStdFileSize)
      return Fail("Cannot read file \"" + FileName + "\"",
                  Size < 0 ? "cannot read the file"
                           : "the file is larger than the 1 GiB the standard loader reads");
    File.seekg(0);
    const auto ReadUpTo = [&](std::size_t End) {
      const std::size_t From = Data.size();
      Data.resize(End);
      return bool(File.read(reinterpret_cast<char *>(Data.data() + From), std::streamsize(End - From)));
    };
    if (!ReadUpTo(std::size_t(std::min<std::uint64_t>(std::uint64_t(Size), SignatureBytes))))
      return Fail("Cannot read file \"" + FileName + "\"", "cannot read the file");
    if (Data.size() < std::uint64_t(Size)) {
      if (!SignedAsStdFormat(Data.data(), std::uint64_t(Size))) {
        NoteLoadFailure(NoStdFormatReason);
        return TFileRead::NoFormat;
      }
      if (!ReadUpTo(std::size_t(Size)))
        return Fail("Cannot read file \"" + FileName + "\"", "cannot read the file");
    }
    return TFileRead::Read;
  } catch (const std::exception &E) {
    return Fail(E.what(), E.what());
  }
}

// Runs Work on the format the content test finds in Data: lrDone when it
// succeeds, otherwise lrFailed with the reason noted (a decoder's own
// where it gave one). Nothing escapes.
template <class TWork>
TLoadResult WithStdFormat(const std::uint8_t *Data, std::size_t Size, TWork &&Work) {
  try {
    const TStdFormat Format = DetectStdFormat(Data, Size);
    if (Format == TStdFormat::sfNone) {
      NoteLoadFailure(UndecodableReason(Data, Size));
      return lrFailed;
    }
    if (!Work(Format)) {
      // The decoders say why where they can; this is the last word.
      NoteLoadFailure(std::string("damaged ") + StdFormatName(Format) + " file");
      return lrFailed;
    }
    return lrDone;
  } catch (const std::bad_alloc &) {
    NoteLoadFailure("out of memory while decoding");
    return lrFailed;
  } catch (const std::exception &E) {
    NoteLoadFailure(E.what());
    return lrFailed;
  } catch (...) {
    NoteLoadFailure("the decoder failed");
    return lrFailed;
  }
}

}  // namespace

const char *const NoStdFormatReason =
    "its content is no picture format the standard loader recognises";

TStdFormat DetectStdFormat(const std::uint8_t *Data, std::size_t Size) {
  if (!Data) return TStdFormat::sfNone;
  for (const TFormatRule &Rule : FormatRules)
    if (Rule.Signature(Data, Size) && Rule.Check(Data, Size).empty()) return Rule.Format;
  return TStdFormat::sfNone;
}

const char *StdFormatName(TStdFormat Format) {
  switch (Format) {
    case TStdFormat::sfTarga: return "Targa";
    case TStdFormat::sfTiff: return "TIFF";
    case TStdFormat::sfEps: return "EPS";
    case TStdFormat::sfPcx: return "PCX";
    case TStdFormat::sfRla: return "RLA";
    case TStdFormat::sfSgi: return "SGI";
    case TStdFormat::sfPsd: return "PSD";
    case TStdFormat::sfPnm: return "PNM";
    case TStdFormat::sfPhotoCd: return "PhotoCD";
    case TStdFormat::sfHaloCut: return "HaloCUT";
    case TStdFormat::sfPng: return "PNG";
    case TStdFormat::sfGif: return "GIF";
    case TStdFormat::sfIcon: return "ICO";
    case TStdFormat::sfBitmap: return "BMP";
    case TStdFormat::sfNone: break;
  }
  return "none";
}

TLoadResult TQORStdLoader::Decode(const std::uint8_t *Data, std::size_t Size, TBitmap32 &Bitmap) {
  const TLoadResult Result = WithStdFormat(
      Data, Size, [&](TStdFormat Format) { return DecodeAs(Format, Data, Size, Bitmap); });
  if (Result == lrDone) Bitmap.ResamplerName = "TNearestResampler";
  return Result;
}

TLoadResult TQORStdLoader::ReadSize(const std::uint8_t *Data, std::size_t Size, int &Width,
                                    int &Height) {
  std::int64_t W = 0, H = 0;
  const TLoadResult Result = WithStdFormat(
      Data, Size, [&](TStdFormat Format) { return SizeAs(Format, Data, Size, W, H); });
  Width = Result == lrDone ? int(W) : 0;
  Height = Result == lrDone ? int(H) : 0;
  return Result;
}

bool TQORStdLoader::CanLoad(const std::string &FileName) {
  const std::string Ext = AsciiUpper(LoaderFileExt(FileName));
  return std::find(std::begin(TakenExtensions), std::end(TakenExtensions), Ext) !=
         std::end(TakenExtensions);
}

TLoadResult TQORStdLoader::LoadImage(TBitmap32 *Bitmap, const std::string &FileName,
                                     TLoadMode Mode) {
  LoaderTrace("QORStdLoader: Loading \"" + FileName + "\" (" + LoadModeName(Mode) + ")");
  if (!Bitmap) return lrFailed;
  std::vector<std::uint8_t> Data;
  const TFileRead Read = ReadStdFile(FileName, Data);
  const TLoadResult Result = Read == TFileRead::Read ? Decode(Data, *Bitmap) : lrFailed;
  if (Result != lrDone && Read != TFileRead::Unreadable) LoaderTrace("QORiemLoader: Loading failed");
  return Result;
}

TLoadResult TQORStdLoader::ReadPictureSize(const std::string &FileName, int &Width, int &Height) {
  std::vector<std::uint8_t> Data;
  if (ReadStdFile(FileName, Data) != TFileRead::Read) return lrFailed;
  return ReadSize(Data.data(), Data.size(), Width, Height);
}

TLoadResult TQORStdLoader::LoadMetaData(TQORMetaData &Meta, const std::string &FileName,
                                        TMetaDataType &Kinds) {
  TQORImageLoader::LoadMetaData(Meta, FileName, Kinds);
  TLoadResult Result = lrDone;
  if (Kinds.Contains(mtQOR)) {
    ReadMetaDataStream(FileName, Meta);
    Result = lrPartial;
    Kinds.Exclude(mtQOR);
  }
  if (Kinds.Contains(mtXMP)) {
    if (Meta.XmpData.ReadFromFile(FileName)) Kinds.Exclude(mtXMP);
    Result = lrPartial;
  }
  if (Kinds.Contains(mtIPTC)) {
    if (Meta.IptcData.ReadFromFile(FileName)) Kinds.Exclude(mtIPTC);
    Result = lrPartial;
  }
  return Result;
}

TLoadResult TQORStdLoader::ReadMetaData(TQORMetaData *Meta, const std::string &FileName,
                                        TMetaDataType &Kinds) {
  if (!Meta) return lrNotHandled;
  try {
    return LoadMetaData(*Meta, FileName, Kinds);
  } catch (...) {
    return lrNotHandled;
  }
}

TLoadResult TQORStdLoader::SaveToStream(const TBitmap32 &Bitmap, const TSaveOptions &,
                                        std::ostream &Stream) {
  if (Bitmap.Empty()) return lrFailed;
  try {
    // A 24-bit bitmap (ImageMagick's BMP3) of the picture's colours.
    const TMagickLibrary *M = MagickLibrary();
    if (!M) return lrFailed;
    TMagickException Error;
    TMagickInfo Info;
    if (!Error.P || !Info.P) return lrFailed;
    MagickCore::Image *Image = M->ConstituteImage(std::size_t(Bitmap.Width()), std::size_t(Bitmap.Height()),
                                                  "BGRA", MagickCore::CharPixel, Bitmap.Bits(), Error.P);
    if (!Image) return lrFailed;
    const std::unique_ptr<MagickCore::Image, decltype(M->DestroyImage)> Owned(Image, M->DestroyImage);
    using MagickCore::Quantum;  // of the opacity constant
    if (Image->matte) M->SetImageOpacity(Image, OpaqueOpacity);
    Image->matte = MagickCore::MagickFalse;
    Info.P->type = MagickCore::TrueColorType;
    M->SetImageType(Image, MagickCore::TrueColorType);
    M->CopyMagickString(Image->magick, "BMP3", MaxTextExtent);
    M->CopyMagickString(Info.P->magick, "BMP3", MaxTextExtent);
    std::size_t Length = 0;
    void *Data = M->ImageToBlob(Info.P, Image, &Length, Error.P);
    if (!Data) return lrFailed;
    Stream.write(static_cast<const char *>(Data), std::streamsize(Length));
    M->RelinquishMagickMemory(Data);
    return Stream ? lrDone : lrFailed;
  } catch (...) {
    return lrFailed;
  }
}

TLoadResult TQORStdLoader::SaveToFile(const TBitmap32 &Bitmap, const std::string &FileName,
                                      const TSaveOptions &Options) {
  try {
    const std::filesystem::path Folder = std::filesystem::path(FileName).parent_path();
    std::error_code Ec;
    if (!Folder.empty() && !std::filesystem::is_directory(Folder, Ec)) {
      std::filesystem::create_directories(Folder, Ec);
      if (Ec || !std::filesystem::is_directory(Folder, Ec)) return lrFailed;
    }
    std::ostringstream Memory;
    if (SaveToStream(Bitmap, Options, Memory) != lrDone) return lrFailed;
    const std::string Bytes = Memory.str();
    std::string Reason;
    return WriteFileAtomic(FileName, Bytes.data(), Bytes.size(), Reason) ? lrDone : lrFailed;
  } catch (...) {
    return lrFailed;
  }
}

}  // namespace qor
