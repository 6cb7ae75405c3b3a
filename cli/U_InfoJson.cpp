/*
 * Builds the one-line JSON text that describes one input's load result and its metadata. InfoJson
 * appends the keys in a fixed order and sends every text value through JsonString. It formats the
 * three system dates with IsoDateTime, which turns a day count into a civil date through
 * CivilFromDays. JsonString checks the whole text once with ValidUtf8, then keeps or escapes every
 * byte from 0x80 up depending on that one answer, so a single invalid sequence changes how the
 * entire string is written.
 */
#include "U_InfoJson.h"

#include <cmath>
#include <cstdio>

namespace qor {

namespace {

// Whether Text is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(const std::string &Text) {
  const auto *P = reinterpret_cast<const unsigned char *>(Text.data());
  const std::size_t N = Text.size();
  for (std::size_t I = 0; I < N;) {
    const unsigned C = P[I];
    std::size_t Length;
    unsigned Min;
    if (C < 0x80) {
      ++I;
      continue;
    } else if ((C & 0xE0) == 0xC0) {
      Length = 2;
      Min = 0x80;
    } else if ((C & 0xF0) == 0xE0) {
      Length = 3;
      Min = 0x800;
    } else if ((C & 0xF8) == 0xF0) {
      Length = 4;
      Min = 0x10000;
    } else {
      return false;
    }
    // A lead byte whose sequence would run past the end makes the whole text invalid.
    if (I + Length > N) return false;
    // 0x7F >> Length keeps the payload bits of the lead byte: 0x1F for 2 bytes, 0x0F for 3 and
    // 0x07 for 4.
    unsigned Code = C & (0x7F >> Length);
    for (std::size_t K = 1; K < Length; ++K) {
      if ((P[I + K] & 0xC0) != 0x80) return false;
      Code = (Code << 6) | (P[I + K] & 0x3F);
    }
    // Min rejects overlong forms: C0 80 decodes to 0, which is below 0x80 for a two-byte sequence.
    if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return false;
    I += Length;
  }
  return true;
}

std::string Escape(unsigned Code) {
  char Buffer[8];
  std::snprintf(Buffer, sizeof Buffer, "\\u%04X", Code);
  return Buffer;
}

const char *const KindNames[] = {"mtSystem", "mtImage", "mtQOR",        "mtExif",
                                 "mtIPTC",   "mtXMP",   "mtOrientation"};

// Days from 1 January 1970 to the civil date Year-Month-Day (proleptic
// Gregorian), and back: the usual era arithmetic, eras of 400 years =
// 146097 days starting on 1 March.
void CivilFromDays(long long Days, long long &Year, unsigned &Month, unsigned &Day) {
  Days += 719468;  // from 1970-01-01 to 0000-03-01
  // Rounds Era toward negative infinity, so Days of -1 gives Era -1 rather than 0.
  const long long Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const unsigned DayOfEra = unsigned(Days - Era * 146097);
  const unsigned YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  // Counts months from March (0 = March, 11 = February). For 1970-01-01: Days 719468, Era 4,
  // DayOfEra 135080, YearOfEra 369, DayOfYear 306, MonthFromMarch 10, Day 1, Month 1, Year 1970.
  const unsigned MonthFromMarch = (5 * DayOfYear + 2) / 153;
  Day = DayOfYear - (153 * MonthFromMarch + 2) / 5 + 1;
  Month = MonthFromMarch < 10 ? MonthFromMarch + 3 : MonthFromMarch - 9;
  // January and February belong to the civil year after the March-based YearOfEra.
  Year = (long long)YearOfEra + Era * 400 + (Month <= 2 ? 1 : 0);
}

}  // namespace

std::string JsonString(const std::string &Text) {
  const bool Utf8 = ValidUtf8(Text);
  std::string Out = "\"";
  for (const char Ch : Text) {
    const unsigned char C = static_cast<unsigned char>(Ch);
    switch (C) {
      case '"': Out += "\\\""; break;
      case '\\': Out += "\\\\"; break;
      case '\n': Out += "\\n"; break;
      case '\r': Out += "\\r"; break;
      case '\t': Out += "\\t"; break;
      default:
        if (C < 0x20 || C == 0x7F || (C >= 0x80 && !Utf8))
          Out += Escape(C);
        else
          Out += Ch;
    }
  }
  return Out + "\"";
}

std::string IsoDateTime(TDateTime Value) {
  // Non-finite values and values beyond 3e6 days become 0, which prints as
  // 1899-12-30T00:00:00.000.
  if (!std::isfinite(Value) || std::fabs(Value) > 3e6) Value = 0;
  // 25569 days lie between 30 December 1899 and 1 January 1970.
  const long long Milliseconds = std::llround((Value - 25569.0) * 86400000.0);
  const long long MsPerDay = 86400000;
  long long Days = Milliseconds / MsPerDay;
  long long Rest = Milliseconds % MsPerDay;
  // Division truncates toward zero, so a negative remainder borrows a day: -1 ms gives Days -1 and
  // Rest 86399999, which prints as 1969-12-31T23:59:59.999.
  if (Rest < 0) {
    Rest += MsPerDay;
    --Days;
  }
  long long Year;
  unsigned Month, Day;
  CivilFromDays(Days, Year, Month, Day);
  char Buffer[48];
  std::snprintf(Buffer, sizeof Buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lld", Year, Month,
                Day, Rest / 3600000, Rest / 60000 % 60, Rest / 1000 % 60, Rest % 1000);
  return Buffer;
}

std::string InfoJson(const std::string &FileName, TLoadResult Result, int Width, int Height,
                     const TQORMetaData &Meta) {
  const auto Int = [](long long V) { return std::to_string(V); };
  std::string J = "{\"File\": " + JsonString(FileName);
  J += ", \"LoadResult\": " + Int(int(Result));
  J += ", \"Width\": " + Int(Width) + ", \"Height\": " + Int(Height);
  const TMetaDataType Kinds = Meta.MetaDataType;
  J += ", \"MetaDataType\": [";
  bool First = true;
  // Bit N of Kinds.Byte() maps to KindNames[N], and only the low seven bits are listed.
  for (int Bit = 0; Bit < 7; ++Bit)
    if (Kinds.Byte() & (1u << Bit)) {
      J += First ? "" : ", ";
      J += JsonString(KindNames[Bit]);
      First = false;
    }
  J += "]";
  if (Kinds.Contains(mtSystem)) {
    const TSystemData &S = Meta.SystemData;
    J += ", \"SystemData\": {\"DateCreated\": " + JsonString(IsoDateTime(S.DateCreated)) +
         ", \"DateAccessed\": " + JsonString(IsoDateTime(S.DateAccessed)) +
         ", \"DateModified\": " + JsonString(IsoDateTime(S.DateModified)) +
         ", \"Size\": " + Int(S.Size) + "}";
  }
  if (Kinds.Contains(mtImage))
    J += ", \"ImageData\": {\"Width\": " + Int(Meta.ImageData.Width) +
         ", \"Height\": " + Int(Meta.ImageData.Height) + "}";
  // The orientation kind writes the "ExifData" key; mtExif adds nothing beyond its name in the
  // list.
  if (Kinds.Contains(mtOrientation))
    J += ", \"ExifData\": {\"Orientation\": " + Int(Meta.ExifData.Orientation) + "}";
  if (Kinds.Contains(mtXMP))
    J += ", \"Xmp\": {\"XmpRating\": " + Int(Meta.XmpData.XmpRating) +
         ", \"MsRating\": " + Int(Meta.XmpData.MsRating) +
         ", \"RdfPrefix\": " + JsonString(Meta.XmpData.RdfPrefix) + "}";
  if (Kinds.Contains(mtIPTC)) {
    J += ", \"Iptc\": [";
    // An empty Items list still writes "Iptc": [].
    for (std::size_t I = 0; I < Meta.IptcData.Items.size(); ++I) {
      const TIptcSegment &Item = Meta.IptcData.Items[I];
      J += I ? ", " : "";
      J += "{\"DataSetNumber\": " + Int(Item.DataSetNumber) +
           ", \"DataSetValue\": " + JsonString(Item.DataSetValue) + "}";
    }
    J += "]";
  }
  if (Kinds.Contains(mtQOR))
    J += ", \"Interest\": " + Int(Meta.Interest) + ", \"Comment\": " + JsonString(Meta.Comment);
  return J + "}";
}

}  // namespace qor
