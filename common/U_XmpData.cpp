#include "U_XmpData.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "QORMetaData.h"
#include "U_FileLayer.h"

namespace qor {

namespace {

// "http://ns.adobe.com/xap/1.0/" and its terminating zero: how XMP marks its
// APP1 segment in a JPEG (29 bytes).
constexpr std::string_view XmpApp1Signature{"http://ns.adobe.com/xap/1.0/\0", 29};
// The length field (2 bytes) plus the signature precede the packet.
constexpr int XmpPacketOffset = 2 + int(XmpApp1Signature.size());

constexpr std::string_view PhotoshopSignature{"Photoshop 3.0\0", 14};
constexpr std::uint16_t IptcResourceId = 0x0404;
constexpr std::uint8_t IptcTagMarker = 0x1C;
constexpr std::uint8_t IptcApplicationRecord = 2;

// A sidecar larger than this is not an XMP sidecar; it is refused rather
// than loaded into memory.
constexpr std::uintmax_t MaxSidecarSize = 64u << 20;

void TerminalBeep() {
  if (isatty(STDERR_FILENO)) {
    [[maybe_unused]] ssize_t Written = write(STDERR_FILENO, "\a", 1);
  }
}

bool ReadBytes(std::istream &Stream, char *Buffer, std::streamsize Count) {
  Stream.read(Buffer, Count);
  return Stream.gcount() == Count;
}

bool ReadBigEndian16(std::istream &Stream, int &Value) {
  unsigned char Bytes[2];
  if (!ReadBytes(Stream, reinterpret_cast<char *>(Bytes), 2)) return false;
  Value = (Bytes[0] << 8) | Bytes[1];
  return true;
}

// Opens a regular file for binary reading. Directories, devices and pipes
// are refused: opening a pipe would wait for a writer.
bool OpenRegularFile(const std::string &FileName, std::ifstream &Stream) {
  if (TargetKind(FileName) != TTargetKind::Regular) return false;
  Stream.open(FileName, std::ios::binary);
  return Stream.is_open();
}

bool EqualsIgnoringCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() && AsciiLower(std::string(A)) == AsciiLower(std::string(B));
}

// Qualified XML names are "prefix:local"; an unqualified name has an empty
// prefix.
std::string_view NamePrefix(std::string_view Name) {
  const auto Colon = Name.find(':');
  return Colon == std::string_view::npos ? std::string_view() : Name.substr(0, Colon);
}

std::string_view LocalName(std::string_view Name) {
  const auto Colon = Name.find(':');
  return Colon == std::string_view::npos ? Name : Name.substr(Colon + 1);
}

// A decimal integer, optionally preceded by blanks and a sign; anything
// else, or a value outside 32 bits, gives Default.
std::int32_t IntegerOrDefault(std::string_view Text, std::int32_t Default) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  if (Text.empty()) return Default;
  std::int32_t Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Error != std::errc() || End != Text.data() + Text.size()) return Default;
  return Value;
}

// Copies Text without every processing instruction that begins with Start
// (up to and including the next ">"). An instruction without a ">" after it
// and everything behind it are kept as they are.
std::string RemoveInstructions(const std::string &Text, std::string_view Start) {
  std::string Result;
  Result.reserve(Text.size());
  std::string::size_type From = 0;
  for (;;) {
    const auto Begin = Text.find(Start, From);
    const auto End = Begin == std::string::npos ? Begin : Text.find('>', Begin);
    if (End == std::string::npos) {
      Result.append(Text, From, std::string::npos);
      return Result;
    }
    Result.append(Text, From, Begin - From);
    From = End + 1;
  }
}

void AppendUtf8(std::string &Out, char32_t Code) {
  if (Code < 0x80) {
    Out += char(Code);
  } else if (Code < 0x800) {
    Out += char(0xC0 | (Code >> 6));
    Out += char(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Out += char(0xE0 | (Code >> 12));
    Out += char(0x80 | ((Code >> 6) & 0x3F));
    Out += char(0x80 | (Code & 0x3F));
  } else {
    Out += char(0xF0 | (Code >> 18));
    Out += char(0x80 | ((Code >> 12) & 0x3F));
    Out += char(0x80 | ((Code >> 6) & 0x3F));
    Out += char(0x80 | (Code & 0x3F));
  }
}

// UTF-16 (after its byte-order mark) to UTF-8; an unpaired surrogate
// becomes U+FFFD and an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view Bytes, bool BigEndian) {
  std::string Out;
  Out.reserve(Bytes.size());
  auto Unit = [&](std::size_t I) -> char32_t {
    const auto A = static_cast<unsigned char>(Bytes[I]);
    const auto B = static_cast<unsigned char>(Bytes[I + 1]);
    return BigEndian ? (char32_t(A) << 8) | B : (char32_t(B) << 8) | A;
  };
  for (std::size_t I = 0; I + 1 < Bytes.size(); I += 2) {
    char32_t Code = Unit(I);
    if (Code >= 0xD800 && Code < 0xDC00 && I + 3 < Bytes.size()) {
      const char32_t Low = Unit(I + 2);
      if (Low >= 0xDC00 && Low < 0xE000) {
        // A surrogate pair carries 20 bits above the basic plane: 10 in
        // each half.
        Code = 0x10000 + ((Code - 0xD800) << 10) + (Low - 0xDC00);
        I += 2;
      } else {
        Code = 0xFFFD;
      }
    } else if (Code >= 0xD800 && Code < 0xE000) {
      Code = 0xFFFD;
    }
    AppendUtf8(Out, Code);
  }
  return Out;
}

// The sidecar's bytes as text: a byte-order mark selects UTF-8 or UTF-16,
// without one the bytes are taken as they are. The lines (ended by CR LF,
// LF or CR) are joined with CR LF.
std::string SidecarText(const std::string &Bytes) {
  std::string Text;
  if (Bytes.starts_with("\xEF\xBB\xBF"))
    Text = Bytes.substr(3);
  else if (Bytes.starts_with("\xFF\xFE"))
    Text = Utf16ToUtf8(std::string_view(Bytes).substr(2), false);
  else if (Bytes.starts_with("\xFE\xFF"))
    Text = Utf16ToUtf8(std::string_view(Bytes).substr(2), true);
  else
    Text = Bytes;

  std::string Joined;
  Joined.reserve(Text.size() + Text.size() / 16);
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '\r' || C == '\n') {
      Joined += "\r\n";
      if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
    } else {
      Joined += C;
    }
  }
  return Joined;
}

}  // namespace

TBeepHandler DefaultBeepHandler = TerminalBeep;

void DefaultBeep() {
  if (DefaultBeepHandler) DefaultBeepHandler();
}

std::string ChangeFileExtension(const std::string &FileName, std::string_view Extension) {
  const auto Dot = ExtensionStart(FileName);
  return (Dot == std::string::npos ? FileName : FileName.substr(0, Dot)) + std::string(Extension);
}

bool FindJpegSegment(std::istream &Stream, std::uint8_t Marker, std::string_view Signature,
                     int &Length, std::int64_t &LengthPos) {
  Length = 0;
  LengthPos = 0;
  Stream.clear();
  Stream.seekg(0);
  unsigned char Soi[2];
  if (!ReadBytes(Stream, reinterpret_cast<char *>(Soi), 2) || Soi[0] != 0xFF || Soi[1] != 0xD8)
    return false;

  std::string Candidate(Signature.size(), '\0');
  for (;;) {
    int Byte = Stream.get();
    if (Byte != 0xFF) return false;
    // Any number of 0xFF bytes may pad the space before a marker code.
    while (Byte == 0xFF) Byte = Stream.get();
    if (Byte == std::char_traits<char>::eof()) return false;
    const auto Code = std::uint8_t(Byte);

    // TEM and the restart markers stand alone, without a length.
    if (Code != Marker && (Code == 0x01 || (Code >= 0xD0 && Code <= 0xD7))) continue;
    // Start of scan: entropy-coded data follows, no more header segments.
    if (Code != Marker && Code == 0xDA) return false;

    const std::int64_t Position = Stream.tellg();
    int SegmentLength = 0;
    if (Position < 0 || !ReadBigEndian16(Stream, SegmentLength) || SegmentLength < 2)
      return false;
    if (Code == Marker) {
      if (!ReadBytes(Stream, Candidate.data(), std::streamsize(Candidate.size()))) return false;
      if (Candidate == Signature) {
        Length = SegmentLength;
        LengthPos = Position;
        return true;
      }
    }
    // The length counts its own two bytes, so the segment ends Length bytes
    // after the field; seeking there also steps back over a signature read
    // from a segment shorter than the signature.
    Stream.seekg(Position + SegmentLength);
    if (!Stream) return false;
  }
}

// ---------------------------------------------------------------------------
// TXmpData

TXmpData::TXmpData(TQORMetaData &Owner) : FOwner(Owner) {}

void TXmpData::Reset() {
  FDocument.reset();
  FRdfElement = pugi::xml_node();
  RdfPrefix.clear();
  MsRating = -1;
  XmpRating = -1;
}

bool TXmpData::ReadFromFile(const std::string &FileName) {
  Reset();
  bool Result = false;
  const std::string Extension = FileExtension(FileName);
  if (Extension == "jpg" || Extension == "jpeg") {
    std::ifstream Stream;
    int Length = 0;
    std::int64_t LengthPos = 0;
    if (OpenRegularFile(FileName, Stream) &&
        FindJpegSegment(Stream, 0xE1, XmpApp1Signature, Length, LengthPos) &&
        Length > XmpPacketOffset) {
      // A truncated file yields the part of the packet it holds.
      std::string Packet(std::size_t(Length - XmpPacketOffset), '\0');
      Stream.read(Packet.data(), std::streamsize(Packet.size()));
      Packet.resize(std::size_t(std::max<std::streamsize>(Stream.gcount(), 0)));
      if (!Packet.empty()) {
        Result = ParsePacket(Packet);
        if (!Result) DefaultBeep();
      }
    }
  }
  if (!Result) {
    const std::string Sidecar = ChangeFileExtension(FileName, ".xmp");
    if (TargetKind(Sidecar) == TTargetKind::Regular) Result = ReadSidecar(Sidecar);
  }
  return Result;
}

bool TXmpData::ReadSidecar(const std::string &SidecarName) {
  Reset();
  std::error_code Error;
  const auto Size = std::filesystem::file_size(SidecarName, Error);
  if (Error || Size > MaxSidecarSize) return false;
  std::ifstream Stream;
  if (!OpenRegularFile(SidecarName, Stream)) return false;
  std::string Bytes(std::size_t(Size), '\0');
  Stream.read(Bytes.data(), std::streamsize(Bytes.size()));
  if (Stream.bad()) return false;
  Bytes.resize(std::size_t(std::max<std::streamsize>(Stream.gcount(), 0)));

  // A sidecar whose XML does not parse is a failure even when the parser
  // kept the elements before the error.
  if (!ParsePacket(SidecarText(Bytes)) || !FDocument.first_child()) return false;
  LocateRdfAndRatings();
  return true;
}

bool TXmpData::ParsePacket(const std::string &Packet) {
  std::string Text = RemoveInstructions(Packet, "<?xpacket");

  constexpr std::string_view XapStart = "<?adobe-xap";
  AdobeXapInstruction.clear();
  if (const auto Begin = Text.find(XapStart); Begin != std::string::npos)
    if (const auto End = Text.find('>', Begin); End != std::string::npos)
      AdobeXapInstruction = Text.substr(Begin, End - Begin + 1);
  Text = RemoveInstructions(Text, XapStart);

  const auto IsBlank = [](char C) { return static_cast<unsigned char>(C) <= 32; };
  const auto First = std::find_if_not(Text.begin(), Text.end(), IsBlank);
  const auto Last = std::find_if_not(Text.rbegin(), Text.rend(), IsBlank).base();
  Text = First < Last ? std::string(First, Last) : std::string();

  // The begin attribute holds the byte-order mark of the packet's encoding
  // (empty or EF BB BF for UTF-8); in front of the text it tells the parser
  // the encoding.
  PacketBegin.clear();
  constexpr std::string_view BeginAttribute = "<?xpacket begin=";
  if (const auto At = Packet.find(BeginAttribute); At != std::string::npos) {
    const auto QuoteAt = At + BeginAttribute.size();
    if (QuoteAt < Packet.size() && (Packet[QuoteAt] == '"' || Packet[QuoteAt] == '\'')) {
      const auto Close = Packet.find(Packet[QuoteAt], QuoteAt + 1);
      if (Close != std::string::npos) PacketBegin = Packet.substr(QuoteAt + 1, Close - QuoteAt - 1);
    }
  }
  Text.insert(0, PacketBegin);

  FRdfElement = pugi::xml_node();
  const pugi::xml_parse_result Parsed =
      FDocument.load_buffer(Text.data(), Text.size(), pugi::parse_default, pugi::encoding_auto);
  if (!Parsed) return false;
  LocateRdfAndRatings();
  return true;
}

void TXmpData::LocateRdfAndRatings() {
  FRdfElement = pugi::xml_node();
  XmpRating = -1;
  MsRating = -1;
  const pugi::xml_node First = FDocument.document_element().first_child();
  if (First.type() != pugi::node_element || !EqualsIgnoringCase(LocalName(First.name()), "RDF"))
    return;
  FRdfElement = First;
  RdfPrefix = std::string(NamePrefix(First.name()));
  bool Found = false;
  std::string Value = PropertyValue(XmpBasicNamespace, "Rating", &Found);
  XmpRating = Found ? IntegerOrDefault(Value, -1) : -1;
  Value = PropertyValue(MicrosoftPhotoNamespace, "Rating", &Found);
  MsRating = Found ? IntegerOrDefault(Value, -1) : -1;
}

std::string TXmpData::PropertyValue(std::string_view Namespace, std::string_view Name,
                                    bool *Found) const {
  if (Found) *Found = false;
  for (const pugi::xml_node Description : FRdfElement.children()) {
    if (Description.type() != pugi::node_element) continue;
    const bool Declares = std::any_of(
        Description.attributes_begin(), Description.attributes_end(),
        [&](const pugi::xml_attribute &Attribute) {
          return NamePrefix(Attribute.name()) == "xmlns" &&
                 EqualsIgnoringCase(Attribute.value(), Namespace);
        });
    if (!Declares) continue;
    for (const pugi::xml_node Property : Description.children()) {
      if (Property.type() == pugi::node_element && LocalName(Property.name()) == Name) {
        if (Found) *Found = true;
        return Property.text().get();
      }
    }
  }
  return {};
}

std::string TXmpData::DocumentText() const {
  if (!FDocument.first_child()) return {};
  struct TWriter : pugi::xml_writer {
    std::string Text;
    void write(const void *Data, std::size_t Size) override {
      Text.append(static_cast<const char *>(Data), Size);
    }
  } Writer;
  FDocument.save(Writer, "\t", pugi::format_default, pugi::encoding_utf8);
  return Writer.Text;
}

void TXmpData::Assign(const TXmpData &Source) {
  if (&Source == this) return;
  FDocument.reset(Source.FDocument);
  RdfPrefix = Source.RdfPrefix;
  MsRating = Source.MsRating;
  XmpRating = Source.XmpRating;
  FRdfElement = pugi::xml_node();
  const pugi::xml_node First = FDocument.document_element().first_child();
  if (First.type() == pugi::node_element && EqualsIgnoringCase(LocalName(First.name()), "RDF"))
    FRdfElement = First;
}

// ---------------------------------------------------------------------------
// TIptcData

TIptcData::TIptcData(TQORMetaData &Owner) : FOwner(Owner) {}

bool TIptcData::ReadFromFile(const std::string &FileName) {
  std::ifstream Stream;
  return OpenRegularFile(FileName, Stream) && ReadFromStream(Stream);
}

bool TIptcData::ReadFromStream(std::istream &Stream) {
  int Length = 0;
  std::int64_t LengthPos = 0;
  if (!FindJpegSegment(Stream, 0xED, PhotoshopSignature, Length, LengthPos)) return false;

  // Photoshop image resource blocks: "8BIM", a 2-byte id, a Pascal-string
  // name (length byte plus text, padded to an even size), a 4-byte size and
  // the data, padded to an even size.
  for (;;) {
    char Type[4];
    if (!ReadBytes(Stream, Type, 4)) return true;
    if (std::memcmp(Type, "8BIM", 4) != 0) return false;
    int Id = 0;
    if (!ReadBigEndian16(Stream, Id)) return false;
    const int NameLength = Stream.get();
    if (NameLength == std::char_traits<char>::eof()) return false;
    // The length byte plus the name is even: an even name length needs a
    // pad byte.
    const int NameRest = NameLength + ((NameLength & 1) == 0 ? 1 : 0);
    Stream.ignore(NameRest);
    unsigned char SizeBytes[4];
    if (Stream.gcount() != NameRest ||
        !ReadBytes(Stream, reinterpret_cast<char *>(SizeBytes), 4))
      return false;
    // A resource inside one APP13 segment is below 64 KiB, so the low half
    // of the size is all of it.
    const int Size = (SizeBytes[2] << 8) | SizeBytes[3];

    if (Id != IptcResourceId) {
      Stream.ignore(Size + (Size & 1));
      continue;
    }

    const std::int64_t DataStart = Stream.tellg();
    if (DataStart < 0) return true;
    const std::int64_t DataEnd = DataStart + Size;
    // IPTC datasets: the tag marker 0x1C, the record, the dataset number,
    // a 2-byte size and the value. Datasets of other records (the envelope
    // record 1 often comes first) are passed over.
    while (Stream.tellg() >= 0 && Stream.tellg() < DataEnd) {
      unsigned char Head[5];
      if (!ReadBytes(Stream, reinterpret_cast<char *>(Head), 5) || Head[0] != IptcTagMarker) break;
      const std::size_t ValueSize = (std::size_t(Head[3]) << 8) | Head[4];
      std::string Value(ValueSize, '\0');
      if (!ReadBytes(Stream, Value.data(), std::streamsize(ValueSize))) break;
      if (Head[1] == IptcApplicationRecord) Items.push_back({Head[2], std::move(Value)});
    }
    return true;
  }
}

}  // namespace qor
