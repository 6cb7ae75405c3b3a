#include "QORIJL2Loader.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <new>

#include "U_FileLayer.h"
#include "ijl2/ijl2.h"

namespace qor {

namespace {

// Files the metadata read copies into memory: more than 64 bytes (smaller
// ones cannot hold a JPEG header worth asking) and less than 64 MiB.
constexpr std::int64_t MinMetaFileSize = 64;
constexpr std::int64_t MaxMetaFileSize = std::int64_t(64) << 20;

// Directories with more entries than this are not read (a real one holds a
// few dozen; more means the offset points into other data).
constexpr std::uint32_t MaxExifEntries = 128;

// The binding's record, released on every path out of an operation.
class TIjlRecord {
 public:
  TIjlRecord() : FProps{} {}
  ~TIjlRecord() { ijlFree(&FProps); }
  TIjlRecord(const TIjlRecord &) = delete;
  TIjlRecord &operator=(const TIjlRecord &) = delete;
  TIjlProperties *operator->() { return &FProps; }
  TIjlProperties *Get() { return &FProps; }

 private:
  TIjlProperties FProps;
};

// Byte access for the EXIF reader: bounded by the stream's size, in the
// byte order the TIFF header chose.
class TExifStream {
 public:
  explicit TExifStream(std::istream &Stream) : FStream(Stream) {
    FStream.clear();
    FStream.seekg(0, std::ios::end);
    const auto End = FStream.tellg();
    FSize = End < 0 ? 0 : std::int64_t(End);
    FStream.seekg(0);
  }

  std::int64_t Size() const { return FSize; }
  // Where entry values end: the end of the file, or of the EXIF segment
  // once SetValueEnd told where that lies at the most.
  std::int64_t ValueEnd() const { return std::min(FSize, FValueEnd); }
  void SetValueEnd(std::int64_t End) { FValueEnd = End; }
  std::int64_t Tell() {
    const auto P = FStream.tellg();
    return P < 0 ? FSize : std::int64_t(P);
  }
  bool Seek(std::int64_t Pos) {
    if (Pos < 0 || Pos > FSize) return false;
    FStream.clear();
    FStream.seekg(Pos);
    return bool(FStream);
  }
  // Reads up to Count bytes; answers how many were read.
  std::size_t Read(std::uint8_t *Dst, std::size_t Count) {
    FStream.read(reinterpret_cast<char *>(Dst), std::streamsize(Count));
    const auto Got = FStream.gcount();
    return Got < 0 ? 0 : std::size_t(Got);
  }
  bool Exact(std::uint8_t *Dst, std::size_t Count) { return Read(Dst, Count) == Count; }
  std::uint32_t Value(const std::uint8_t *P, int Bytes) const {
    std::uint32_t V = 0;
    for (int I = 0; I < Bytes; ++I)
      V = FBigEndian ? (V << 8) | P[I] : V | (std::uint32_t(P[I]) << (8 * I));
    return V;
  }
  bool U16(std::uint32_t &V) {
    std::uint8_t B[2];
    if (!Exact(B, 2)) return false;
    V = Value(B, 2);
    return true;
  }
  bool U32(std::uint32_t &V) {
    std::uint8_t B[4];
    if (!Exact(B, 4)) return false;
    V = Value(B, 4);
    return true;
  }
  void SetBigEndian(bool Big) { FBigEndian = Big; }

 private:
  std::istream &FStream;
  std::int64_t FSize = 0;
  std::int64_t FValueEnd = std::numeric_limits<std::int64_t>::max();
  bool FBigEndian = false;
};

struct TDirectory {
  bool HasExifPointer = false;
  std::uint32_t ExifOffset = 0;
  std::uint32_t NextOffset = 0;
};

std::string Hex(std::uint32_t V) {
  static const char Digits[] = "0123456789abcdef";
  std::string S;
  do {
    S.insert(S.begin(), Digits[V & 15]);
    V >>= 4;
  } while (V);
  return S;
}

// Text of one entry's value. Values that do not fit in the entry's 4-byte
// field lie at Base + offset; a count beyond the end of the stream, or of
// the segment, yields only what is present.
std::string EntryValue(TExifStream &S, std::int64_t Base, std::uint32_t Type,
                       std::uint32_t Count, const std::uint8_t Field[4]) {
  std::string Text;
  const std::uint32_t Offset = S.Value(Field, 4);
  switch (Type) {
    case 2: {
      std::string Raw;
      if (Count > 4) {
        const std::int64_t Avail = S.ValueEnd() - (Base + Offset);
        if (Avail > 0 && S.Seek(Base + Offset)) {
          Raw.resize(std::size_t(std::min<std::int64_t>(Count, Avail)));
          Raw.resize(S.Read(reinterpret_cast<std::uint8_t *>(Raw.data()), Raw.size()));
        }
      } else {
        Raw.assign(reinterpret_cast<const char *>(Field), Count);
      }
      for (char C : Raw)
        if (std::uint8_t(C) > 31) Text += C;
      break;
    }
    case 3:
    case 4: {
      const int Bytes = Type == 3 ? 2 : 4;
      const bool InField = Type == 3 ? Count <= 2 : Count == 1;
      if (InField) {
        for (std::uint32_t I = 0; I < Count; ++I) {
          if (!Text.empty()) Text += ',';
          Text += std::to_string(S.Value(Field + I * Bytes, Bytes));
        }
      } else if (S.Seek(Base + Offset)) {
        const std::int64_t Avail = (S.ValueEnd() - (Base + Offset)) / Bytes;
        const std::int64_t Values = std::min<std::int64_t>(Count, std::max<std::int64_t>(Avail, 0));
        std::uint8_t B[4];
        for (std::int64_t I = 0; I < Values && S.Exact(B, std::size_t(Bytes)); ++I) {
          if (!Text.empty()) Text += ',';
          Text += std::to_string(S.Value(B, Bytes));
        }
      }
      break;
    }
    default:
      break;
  }
  return Text;
}

// Reads the directory at D, which counts from the value base of a file that
// begins with the APP1 segment (position 12); callers add the adjustment
// for a leading APP0 segment.
TDirectory ReadDirectory(TExifStream &S, std::int64_t Base, std::int64_t D,
                         std::vector<std::string> &Lines) {
  TDirectory Dir;
  if (D == 0 || D + 12 >= S.Size() || !S.Seek(D + 12)) return Dir;
  std::uint32_t Count;
  if (!S.U16(Count) || Count > MaxExifEntries) return Dir;
  for (std::uint32_t I = 0; I < Count; ++I) {
    const std::int64_t Start = S.Tell();
    std::uint8_t Entry[12];
    if (!S.Exact(Entry, 12)) return Dir;
    const std::uint32_t Tag = S.Value(Entry, 2);
    const std::uint32_t Type = S.Value(Entry + 2, 2);
    const std::uint32_t ValueCount = S.Value(Entry + 4, 4);
    if (Tag == 0x8769) {
      Dir.HasExifPointer = true;
      Dir.ExifOffset = S.Value(Entry + 8, 4);
    } else {
      std::string Line(1, '$');
      Line += Hex(Tag);
      Line += '=';
      Line += EntryValue(S, Base, Type, ValueCount, Entry + 8);
      Lines.push_back(std::move(Line));
    }
    if (!S.Seek(Start + 12)) return Dir;
  }
  std::uint32_t Next;
  if (S.U32(Next)) Dir.NextOffset = Next;
  return Dir;
}

// Prepares Props to read FileName and reads the picture's parameters
// (size, components, thumbnail); false with the library's reason noted.
bool ReadFileParams(TIjlRecord &Props, const std::string &FileName) {
  ijlInit(Props.Get());
  Props->InputFileName = FileName.c_str();
  const int Read = ijlRead(Props.Get(), ijlFileReadParams);
  if (Read < 0) NoteLoadFailure(ijlErrorStr(Read));
  return Read >= 0;
}

}  // namespace

bool ReadExifLines(std::istream &Stream, std::vector<std::string> &Lines) {
  TExifStream S(Stream);
  std::uint8_t B[4];
  if (!S.Exact(B, 2) || B[0] != 0xFF || B[1] != 0xD8) return false;
  if (!S.Exact(B, 2) || B[0] != 0xFF) return false;
  // Directory offsets count from the value base of a file whose first
  // segment is APP1 (SOI 2 + marker 2 + length 2 + "Exif" 4 + 2 zero bytes
  // = 12). A JFIF APP0 segment of the usual length adds its marker (2) and
  // its 16 bytes: 18.
  std::int64_t Adjustment = 0;
  if (B[1] == 0xE0) {
    if (!S.Seek(S.Tell() + 16) || !S.Exact(B, 2) || B[0] != 0xFF || B[1] != 0xE1) return false;
    Adjustment = 18;
  } else if (B[1] != 0xE1) {
    return false;
  }
  if (!S.Seek(S.Tell() + 2) || !S.Exact(B, 4)) return false;
  std::string Signature;
  for (std::uint8_t C : B)
    if (C > 31) Signature += char(C);
  if (Signature != "Exif") return false;
  if (!S.Exact(B, 2) || B[0] != 0 || B[1] != 0) return false;

  const std::int64_t Base = S.Tell();
  // The segment's length field (8 bytes before the value base) counts at
  // most 65535 bytes, so no value of the segment lies beyond that; reading
  // further would let a single count turn the rest of a large file into
  // text, for each of up to 3 x 128 entries.
  S.SetValueEnd(Base - 8 + 65535);
  if (!S.Exact(B, 2)) return false;
  S.SetBigEndian(B[0] == 'M' && B[1] == 'M');
  std::uint32_t Magic, Offset0;
  if (!S.U16(Magic) || Magic != 42 || !S.U32(Offset0)) return false;

  const TDirectory Dir0 = ReadDirectory(S, Base, Adjustment + Offset0, Lines);
  if (!Dir0.HasExifPointer || Dir0.NextOffset == 0) return false;
  ReadDirectory(S, Base, Adjustment + Dir0.ExifOffset, Lines);
  ReadDirectory(S, Base, Adjustment + Dir0.NextOffset, Lines);
  return true;
}

bool TQORIJL2Loader::CanLoad(const std::string &FileName) {
  const std::string Ext = AsciiUpper(LoaderFileExt(FileName));
  return Ext == ".JPG" || Ext == ".JPEG";
}

TLoadResult TQORIJL2Loader::SaveToStream(const TBitmap32 &, const TSaveOptions &,
                                         std::ostream &) {
  return lrFailed;
}

TLoadResult TQORIJL2Loader::SaveToFile(const TBitmap32 &, const std::string &,
                                       const TSaveOptions &) {
  return lrFailed;
}

TLoadResult TQORIJL2Loader::LoadReserved(void *, void *, void *) { return lrFailed; }

TLoadResult TQORIJL2Loader::LoadImage(TBitmap32 *Bitmap, const std::string &FileName,
                                      TLoadMode Mode) {
  LoaderTrace("QORIJL2Loader: Loading \"" + FileName + "\" (" + LoadModeName(Mode) + ")");
  if (!IjlLibraryLoaded()) return lrNotHandled;
  TIjlRecord Props;
  if (!ReadFileParams(Props, FileName)) return lrFailed;
  if (Mode > LM_EXCLUSIVE_THUMBNAIL || !Bitmap) return lrFailed;

  const std::int64_t W = Props->PictureWidth;
  const std::int64_t H = Props->PictureHeight;
  int Code;
  std::int64_t OutW, OutH;
  int Channels = 4;
  int Color = ijlColorRGBA;
  switch (Mode) {
    case LM_FULLVIEW:
      OutW = W;
      OutH = H;
      Code = ijlBufferReadWhole;
      break;
    case LM_PREVIEW:
    case LM_EXCLUSIVE_PREVIEW: {
      // Pixel counts, not edges, decide; a 65500 x 65500 picture needs more
      // than 32 bits.
      const std::int64_t N = W * H;
      const std::int64_t A = std::int64_t(PreviewWidth) * PreviewHeight;
      int Divisor = 1;
      Code = ijlFileReadWhole;
      if (N > 64 * A) {
        Divisor = 8;
        Code = ijlFileReadOneEighth;
      } else if (N > 16 * A) {
        Divisor = 4;
        Code = ijlFileReadOneQuarter;
      } else if (N > 4 * A) {
        Divisor = 2;
        Code = ijlFileReadOneHalf;
      }
      OutW = W / Divisor;
      OutH = H / Divisor;
      const int Stored = Props->PictureChannels;
      if (Stored != 1 && Stored != 3 && Stored != 4) {
        // Unconverted components, as many per pixel as the file has. More
        // than four would not fit in the bitmap's four bytes per pixel.
        if (Stored > 4) {
          NoteLoadFailure(std::to_string(Stored) + " colour components; a pixel holds at most 4");
          return lrFailed;
        }
        Channels = Stored;
        Color = ijlColorOther;
        Props->InputColor = ijlColorOther;
      }
      break;
    }
    default:
      OutW = Props->ThumbnailWidth;
      OutH = Props->ThumbnailHeight;
      Code = ijlBufferReadThumbnail;
      break;
  }
  const std::string Size = std::to_string(OutW) + " x " + std::to_string(OutH) + " pixels";
  if (!WithinDecodeLimit(OutW, OutH)) return lrFailed;
  try {
    Bitmap->SetSize(int(OutW), int(OutH));
  } catch (const std::bad_alloc &) {
    NoteLoadFailure("out of memory for " + Size);
    return lrFailed;
  }
  Props->OutputBits = reinterpret_cast<std::uint8_t *>(Bitmap->Bits());
  Props->OutputWidth = Bitmap->Width();
  Props->OutputHeight = Bitmap->Height();
  Props->OutputPadBytes = 0;
  Props->OutputChannels = Channels;
  Props->OutputColor = Color;
  if (const int Read = ijlRead(Props.Get(), Code); Read < 0) {
    LoaderTrace("QORIJL2Loader: Loading failed");
    NoteLoadFailure(ijlErrorStr(Read));
    return lrFailed;
  }
  return lrDone;
}

TLoadResult TQORIJL2Loader::ReadPictureSize(const std::string &FileName, int &Width,
                                            int &Height) {
  if (!IjlLibraryLoaded()) return lrNotHandled;
  TIjlRecord Props;
  if (!ReadFileParams(Props, FileName)) return lrFailed;
  // What the full-view decode refuses before its first row: components
  // that make no colour it converts, and a picture beyond the limit.
  if (Props->PictureColor == ijlColorOther) {
    NoteLoadFailure(ijlErrorStr(ijlErrBadData));
    return lrFailed;
  }
  if (!WithinDecodeLimit(Props->PictureWidth, Props->PictureHeight)) return lrFailed;
  Width = Props->PictureWidth;
  Height = Props->PictureHeight;
  return lrDone;
}

TLoadResult TQORIJL2Loader::LoadMetaData(TQORMetaData &Meta, const std::string &FileName,
                                         TMetaDataType &Kinds) {
  TQORImageLoader::LoadMetaData(Meta, FileName, Kinds);
  TLoadResult Result = lrFailed;
  // Only regular files are opened; anything else counts as a file that
  // cannot be opened.
  if ((Kinds.Contains(mtImage) || Kinds.Contains(mtOrientation)) && !LoaderFileExists(FileName))
    return lrNotHandled;
  if (Kinds.Contains(mtImage)) {
    if (!IjlLibraryLoaded()) return lrNotHandled;
    TIjlRecord Props;
    if (ijlInit(Props.Get()) < 0) return lrFailed;
    std::ifstream File(FileName, std::ios::binary);
    if (!File) return lrNotHandled;
    File.seekg(0, std::ios::end);
    const std::int64_t Size = File.tellg();
    if (Size <= MinMetaFileSize || Size >= MaxMetaFileSize) return lrFailed;
    std::vector<std::uint8_t> Data(static_cast<std::size_t>(Size));
    File.seekg(0);
    if (!File.read(reinterpret_cast<char *>(Data.data()), std::streamsize(Size)))
      return lrNotHandled;
    Props->InputBytes = Data.data();
    Props->InputSize = Data.size();
    if (ijlRead(Props.Get(), ijlBufferReadParams) >= 0) {
      Meta.ImageData.Width = Props->PictureWidth;
      Meta.ImageData.Height = Props->PictureHeight;
      Kinds.Exclude(mtImage);
    }
    Result = lrPartial;
  }
  if (Kinds.Contains(mtOrientation)) {
    std::ifstream File(FileName, std::ios::binary);
    if (!File) return lrNotHandled;
    std::vector<std::string> Lines;
    if (ReadExifLines(File, Lines)) {
      for (const std::string &Line : Lines) {
        if (Line.rfind("$112=", 0) != 0) continue;
        const std::string Value = Line.substr(5);
        if (Value == "1" || Value == "3" || Value == "6" || Value == "8")
          Meta.ExifData.Orientation = Value[0] - '0';
        break;
      }
      Kinds.Exclude(mtOrientation);
    }
  }
  return Result;
}

}  // namespace qor
