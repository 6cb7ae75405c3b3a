#include "QORMetaData.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace qor {

namespace {

// The shortest general form of a value with up to 15 significant digits,
// "." as decimal separator; an exponent is written as E, its sign only when
// negative and without leading zeros (1E-5, 1E20).
std::string FloatText(long double Value) {
  char Buffer[64];
  const auto [End, Error] =
      std::to_chars(Buffer, Buffer + sizeof Buffer, Value, std::chars_format::general, 15);
  if (Error != std::errc()) return "0";
  std::string Text(Buffer, End);
  const auto E = Text.find('e');
  if (E == std::string::npos) return Text;
  std::string Exponent = Text.substr(E + 1);
  const bool Negative = !Exponent.empty() && Exponent.front() == '-';
  if (!Exponent.empty() && (Exponent.front() == '-' || Exponent.front() == '+'))
    Exponent.erase(0, 1);
  Exponent.erase(0, std::min(Exponent.find_first_not_of('0'), Exponent.size() - 1));
  return Text.substr(0, E) + "E" + (Negative ? "-" : "") + Exponent;
}

// A number with "." as decimal separator, blanks around it allowed:
// [sign] digits [. digits] [E [sign] digits]. Anything else reads as 0.
long double FloatOrZero(std::string_view Text) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  std::size_t I = 0;
  const auto Digits = [&] {
    const std::size_t From = I;
    while (I < Text.size() && Text[I] >= '0' && Text[I] <= '9') ++I;
    return I - From;
  };
  if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) ++I;
  std::size_t Mantissa = Digits();
  if (I < Text.size() && Text[I] == '.') {
    ++I;
    Mantissa += Digits();
  }
  if (Mantissa == 0) return 0;
  if (I < Text.size() && (Text[I] == 'e' || Text[I] == 'E')) {
    ++I;
    if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) ++I;
    if (Digits() == 0) return 0;
  }
  if (I != Text.size()) return 0;
  if (Text.front() == '+') Text.remove_prefix(1);
  long double Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Error == std::errc() && End == Text.data() + Text.size() ? Value : 0;
}

// Splits delimited text the way the toolkit's string lists do when the
// delimiter is not strict: the delimiter and any character up to the space
// separate items, a double-quoted item may hold both ("" stands for one
// quote), and a delimiter at the very end adds an empty item.
std::vector<std::string> SplitDelimited(std::string_view Text, char Delimiter) {
  std::vector<std::string> Items;
  const auto IsBlank = [](char C) {
    const auto Code = static_cast<unsigned char>(C);
    return Code >= 1 && Code <= ' ';
  };
  std::size_t P = 0;
  const auto At = [&](std::size_t I) { return I < Text.size() ? Text[I] : '\0'; };
  while (IsBlank(At(P))) ++P;
  while (P < Text.size()) {
    std::string Item;
    if (Text[P] == '"') {
      ++P;
      while (P < Text.size()) {
        if (Text[P] == '"') {
          if (At(P + 1) != '"') {
            ++P;
            break;
          }
          ++P;
        }
        Item += Text[P++];
      }
    } else {
      while (P < Text.size() && !IsBlank(Text[P]) && Text[P] != Delimiter) Item += Text[P++];
    }
    Items.push_back(std::move(Item));
    while (IsBlank(At(P))) ++P;
    if (At(P) == Delimiter) {
      if (P + 1 >= Text.size()) Items.emplace_back();
      do ++P;
      while (IsBlank(At(P)));
    }
  }
  return Items;
}

std::string GpsText(const std::array<long double, 3> &Values) {
  return FloatText(Values[0]) + "|" + FloatText(Values[1]) + "|" + FloatText(Values[2]);
}

void SetGpsText(std::array<long double, 3> &Values, const std::string &Text) {
  const std::vector<std::string> Parts = SplitDelimited(Text, '|');
  if (Parts.size() != 3) return;
  for (std::size_t I = 0; I < 3; ++I) Values[I] = FloatOrZero(Parts[I]);
}

}  // namespace

std::string TExifData::GpsLatitudeStr() const { return GpsText(GpsLatitude); }
std::string TExifData::GpsLongitudeStr() const { return GpsText(GpsLongitude); }
void TExifData::SetGpsLatitudeStr(const std::string &Text) { SetGpsText(GpsLatitude, Text); }
void TExifData::SetGpsLongitudeStr(const std::string &Text) { SetGpsText(GpsLongitude, Text); }

TQORMetaData::TQORMetaData() : XmpData(*this), IptcData(*this) { Reset(); }

void TQORMetaData::Reset() {
  Interest = 0;
  QorMetaDataStreamName = DefaultQorMetaDataStreamName;
  HasEXIF = false;
  Comment.clear();
  ExifData.Reset();
  ExifList.clear();
  XmpData.Reset();
  SystemData = TSystemData();
  MetaDataType = TMetaDataType();
}

void TQORMetaData::Assign(const TQORMetaData &Source) {
  if (&Source == this) return;
  SystemData = Source.SystemData;
  ImageData = Source.ImageData;
  Interest = Source.Interest;
  QorMetaDataStreamName = Source.QorMetaDataStreamName;
  Comment = Source.Comment;
  HasEXIF = Source.HasEXIF;
  ExifData = Source.ExifData;
  ExifList = Source.ExifList;
  XmpData.Assign(Source.XmpData);
  IptcData.Assign(Source.IptcData);
  MetaDataType = Source.MetaDataType;
}

}  // namespace qor
