#pragma once
// The program's own metadata stream: a side stream of the picture file that
// holds one XML element, QORMetaData, with the attributes Interest (decimal
// integer) and Comment (text), entity-encoded, without indentation:
//
//   <QORMetaData Interest="3" Comment="Tom &amp; Jerry"/>
//
// On Linux the side stream is the extended attribute of the file named
// "user." followed by the stream name (U+0005 "QorSummaryInformation").

#include <string>

#include "QORMetaData.h"

namespace qor {

// The extended-attribute name of a container's stream: "user." followed by
// the stream name without the ":" and ":$DATA" decoration the file system's
// backup interface reports around it.
std::string MetaStreamAttributeName(const TQORMetaData &Meta);

// The XML text written into the stream for Interest and Comment.
std::string BuildMetaStreamText(std::int32_t Interest, const std::string &Comment);

// Reads Interest and Comment from a stream text. Answers false (and leaves
// Meta unchanged) when the text does not parse, its root element is not
// QORMetaData, or Interest is not an integer. A missing Interest reads as 0,
// a missing Comment as empty.
bool ParseMetaStreamText(const std::string &Text, TQORMetaData &Meta);

// Reads the file's metadata stream into Meta.Interest and Meta.Comment.
// Never fails towards the caller: a missing file, a file without the stream,
// a file system without extended attributes or a stream that does not parse
// leave both fields as they were.
void ReadMetaDataStream(const std::string &FileName, TQORMetaData &Meta);

// Writes Meta.Interest and Meta.Comment into the file's metadata stream.
// Answers false when the file does not exist or its file system refuses the
// stream (for example one without user extended attributes); the file is
// then unchanged.
[[nodiscard]] bool WriteMetaDataStream(const TQORMetaData &Meta, const std::string &FileName);

}  // namespace qor
