#pragma once
// TQORMetaData: what a load knows about a picture file besides its pixels:
// file-system data, the picture's dimensions, an EXIF field record, the
// program's own per-file metadata (Interest and Comment, kept in a side
// stream of the file, see QORMetaStream.h), and the XMP and IPTC holders.
//
// The loader registry resets the container at the start of every load; the
// loaders fill what the caller asked for and MetaDataType tells which kinds
// were read.

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "U_XmpData.h"

namespace qor {

// Days since 30 December 1899 (fraction = time of day), local time.
using TDateTime = double;

// One kind of metadata; the values are the kinds' bits in a TMetaDataType.
enum TMetaDataKind : std::uint8_t {
  mtSystem = 1,        // file times and size (TSystemData)
  mtImage = 2,         // picture width and height (TImageData)
  mtQOR = 4,           // the program's own metadata stream (Interest, Comment)
  mtExif = 8,          // EXIF fields; no loader reads them
  mtIPTC = 16,         // IPTC datasets of a JPEG
  mtXMP = 32,          // XMP packet of a JPEG or its ".xmp" sidecar
  mtOrientation = 64,  // EXIF orientation tag
};

// A set of metadata kinds, stored in one byte.
class TMetaDataType {
 public:
  constexpr TMetaDataType() = default;
  constexpr TMetaDataType(TMetaDataKind Kind) : FBits(Kind) {}
  // A set from its byte; bits above mtOrientation are dropped.
  static constexpr TMetaDataType FromByte(std::uint8_t Bits) {
    TMetaDataType Result;
    Result.FBits = Bits & 0x7F;
    return Result;
  }

  constexpr std::uint8_t Byte() const { return FBits; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr bool Contains(TMetaDataKind Kind) const { return (FBits & Kind) != 0; }
  constexpr void Include(TMetaDataKind Kind) { FBits |= Kind; }
  constexpr void Exclude(TMetaDataKind Kind) { FBits &= std::uint8_t(~Kind); }

  friend constexpr TMetaDataType operator|(TMetaDataType A, TMetaDataType B) {
    return FromByte(A.FBits | B.FBits);
  }
  friend constexpr TMetaDataType operator&(TMetaDataType A, TMetaDataType B) {
    return FromByte(A.FBits & B.FBits);
  }
  // Set difference: the kinds of A that are not in B.
  friend constexpr TMetaDataType operator-(TMetaDataType A, TMetaDataType B) {
    return FromByte(A.FBits & ~B.FBits);
  }
  constexpr TMetaDataType &operator|=(TMetaDataType B) { return *this = *this | B; }
  constexpr TMetaDataType &operator&=(TMetaDataType B) { return *this = *this & B; }
  constexpr TMetaDataType &operator-=(TMetaDataType B) { return *this = *this - B; }
  friend constexpr bool operator==(TMetaDataType, TMetaDataType) = default;

 private:
  std::uint8_t FBits = 0;
};

constexpr TMetaDataType operator|(TMetaDataKind A, TMetaDataKind B) {
  return TMetaDataType(A) | TMetaDataType(B);
}

// Every kind except mtOrientation (the byte 63), what the application asks for.
inline constexpr TMetaDataType mtAllButOrientation = TMetaDataType::FromByte(63);

struct TSystemData {
  TDateTime DateCreated = 0;
  TDateTime DateAccessed = 0;
  TDateTime DateModified = 0;
  std::int64_t Size = 0;  // bytes
  bool operator==(const TSystemData &) const = default;
};

struct TImageData {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  bool operator==(const TImageData &) const = default;
};

// The EXIF field record. Only Orientation is filled by a loader; the others
// keep their reset values. Extended-precision fields are long double (80-bit
// on x86).
struct TExifData {
  std::int32_t ImageWidth = 0;
  std::int32_t ImageHeight = 0;
  std::string Description;
  TDateTime Date = 0;
  TDateTime DateOriginal = 0;
  TDateTime DateDigitized = 0;
  std::string CameraModel;
  std::string Software;
  std::string Artist;
  std::string Copyright;
  long double Aperture = 0;
  long double FNumber = 0;
  long double ExposureTime = 0;
  std::int32_t ExposureProgram = 0;
  bool Flash = false;
  std::int32_t IsoSpeed = 0;
  long double ShutterSpeed = 0;
  long double FocalLength = 0;
  std::string SubjectDistanceRange;
  long double SubjectDistance = 0;
  std::string SceneCapture;
  std::string Sharpness;
  std::string Saturation;
  std::string WhiteBalance;
  std::int32_t Orientation = 0;
  std::int32_t OrgOrientation = 0;
  std::int32_t ColorSpace = 0;
  std::int32_t Rating = -1;
  std::int32_t MsRating = -1;
  float DpiX = 0;
  float DpiY = 0;
  std::string LensName;
  std::string GpsLatitudeRef;
  std::string GpsLongitudeRef;
  // Degrees, minutes, seconds.
  std::array<long double, 3> GpsLatitude{};
  std::array<long double, 3> GpsLongitude{};

  // The three values joined with "|", each in the shortest general form
  // (up to 15 significant digits, "." as decimal separator): 48|51|24.5.
  std::string GpsLatitudeStr() const;
  std::string GpsLongitudeStr() const;
  // Splits the text at "|" (spaces also separate, double quotes group);
  // with exactly three parts each is read as a number (0 when it is not
  // one), otherwise nothing changes.
  void SetGpsLatitudeStr(const std::string &Text);
  void SetGpsLongitudeStr(const std::string &Text);

  // Every field 0, false or empty, the GPS arrays included; Rating and
  // MsRating -1.
  void Reset() { *this = TExifData(); }

  bool operator==(const TExifData &) const = default;
};

// One EXIF tag: its number, a type code, a count and a value of any type.
struct TExifTag {
  std::uint32_t Id = 0;
  std::uint8_t TypeCode = 0;
  std::uint32_t Count = 0;
  std::variant<std::monostate, std::int64_t, long double, std::string> Value;
  bool operator==(const TExifTag &) const = default;
};

using TExifList = std::vector<TExifTag>;

// The name under which the side stream is reported by the file system:
// ":", the character U+0005, "QorSummaryInformation:$DATA".
inline const std::string DefaultQorMetaDataStreamName =
    std::string(":\x05QorSummaryInformation:$DATA");

class TQORMetaData {
 public:
  // Creates the parts and resets the container.
  TQORMetaData();
  // The holders refer back to their container, so a container is neither
  // copied nor moved; Assign copies its content.
  TQORMetaData(const TQORMetaData &) = delete;
  TQORMetaData &operator=(const TQORMetaData &) = delete;

  // Clears everything a load fills, except ImageData and the IPTC dataset
  // list: Interest 0, Comment empty, HasEXIF false, the stream name back to
  // its default, every EXIF field cleared (Rating and MsRating -1), the EXIF
  // tag list emptied, the XMP holder reset, the file times and size 0 and
  // MetaDataType empty.
  void Reset();

  // Copies every part of Source: SystemData, ImageData, Interest, the stream
  // name, Comment, HasEXIF, ExifData (GPS arrays included), ExifList, the
  // XMP and IPTC holders and MetaDataType.
  void Assign(const TQORMetaData &Source);

  TSystemData SystemData;
  TImageData ImageData;
  TExifData ExifData;
  TMetaDataType MetaDataType;
  bool HasEXIF = false;
  std::string QorMetaDataStreamName = DefaultQorMetaDataStreamName;
  std::int32_t Interest = 0;
  std::string Comment;
  TExifList ExifList;
  TXmpData XmpData;
  TIptcData IptcData;
};

}  // namespace qor
