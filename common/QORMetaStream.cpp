/*
 * Keeps the program's own Interest and Comment as an extended attribute of the picture file.
 * MetaStreamAttributeName turns the container's stream name into the attribute name.
 * BuildMetaStreamText and ParseMetaStreamText convert between the two fields and a one-element XML
 * text through pugixml. ReadMetaDataStream and WriteMetaDataStream join these to getxattr and
 * setxattr; reading swallows every failure, while writing reports it as false.
 */
#include "QORMetaStream.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <charconv>
#include <string_view>

#include <pugixml.hpp>

namespace qor {

namespace {

constexpr const char *RootName = "QORMetaData";
constexpr const char *InterestName = "Interest";
constexpr const char *CommentName = "Comment";

// The kernel refuses extended-attribute values above 64 KiB, so a longer
// stream is not one of ours.
constexpr std::size_t MaxStreamSize = 64 * 1024;

// A decimal integer, optionally preceded by blanks and a sign.
bool ParseInteger(std::string_view Text, std::int32_t &Value) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  // std::from_chars accepts a leading '-' but not '+', so a '+' is dropped first. "  +7" reads 7;
  // "7x" fails because End must reach the end of the text.
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  if (Text.empty()) return false;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Error == std::errc() && End == Text.data() + Text.size();
}

}  // namespace

std::string MetaStreamAttributeName(const TQORMetaData &Meta) {
  std::string_view Name = Meta.QorMetaDataStreamName;
  // The backup interface reports a stream as ":name:$DATA"; the attribute
  // carries the bare name.
  if (Name.starts_with(':')) Name.remove_prefix(1);
  // The default name loses both decorations and becomes "user." followed by U+0005 and
  // "QorSummaryInformation".
  if (Name.ends_with(":$DATA")) Name.remove_suffix(6);
  return "user." + std::string(Name);
}

std::string BuildMetaStreamText(std::int32_t Interest, const std::string &Comment) {
  pugi::xml_document Document;
  pugi::xml_node Root = Document.append_child(RootName);
  Root.append_attribute(InterestName).set_value(std::to_string(Interest).c_str());
  Root.append_attribute(CommentName).set_value(Comment.c_str());
  struct TWriter : pugi::xml_writer {
    std::string Text;
    void write(const void *Data, std::size_t Size) override {
      Text.append(static_cast<const char *>(Data), Size);
    }
  } Writer;
  // The raw format and the missing declaration make the text exactly the single element, with no
  // newline.
  Document.save(Writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return Writer.Text;
}

bool ParseMetaStreamText(const std::string &Text, TQORMetaData &Meta) {
  pugi::xml_document Document;
  // Meta is written only after every check passes, so a failed parse leaves both fields unchanged.
  if (!Document.load_buffer(Text.data(), Text.size())) return false;
  const pugi::xml_node Root = Document.document_element();
  if (std::string_view(Root.name()) != RootName) return false;
  const pugi::xml_attribute Interest = Root.attribute(InterestName);
  std::int32_t Value = 0;
  if (!ParseInteger(Interest ? Interest.value() : "0", Value)) return false;
  Meta.Interest = Value;
  Meta.Comment = Root.attribute(CommentName).value();
  return true;
}

void ReadMetaDataStream(const std::string &FileName, TQORMetaData &Meta) {
  try {
    const std::string Name = MetaStreamAttributeName(Meta);
    // The buffer is as large as the largest value the kernel allows. A missing file, a missing
    // attribute or a larger value makes Size negative.
    std::string Data(MaxStreamSize, '\0');
    const ssize_t Size = getxattr(FileName.c_str(), Name.c_str(), Data.data(), Data.size());
    if (Size < 0) return;
    // The buffer is cut to the bytes read, so the parser never sees the trailing zeros.
    Data.resize(std::size_t(Size));
    ParseMetaStreamText(Data, Meta);
  } catch (...) {
    // Reading never fails towards the caller; the container keeps its values.
  }
}

bool WriteMetaDataStream(const TQORMetaData &Meta, const std::string &FileName) {
  try {
    struct stat Status;
    if (stat(FileName.c_str(), &Status) != 0) return false;
    const std::string Text = BuildMetaStreamText(Meta.Interest, Meta.Comment);
    // An oversized text, such as one with a very long comment, is refused before setxattr. Flags 0
    // create the attribute or replace it.
    if (Text.size() > MaxStreamSize) return false;
    return setxattr(FileName.c_str(), MetaStreamAttributeName(Meta).c_str(), Text.data(),
                    Text.size(), 0) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace qor
