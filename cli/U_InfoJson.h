#pragma once
// The JSON object that --info prints for one input: what the loaders
// found and the metadata kinds they read, under the names the loading
// layer uses.
//
//   {"File": "photo.jpg", "LoadResult": 1, "Width": 640, "Height": 480,
//    "MetaDataType": ["mtSystem", "mtImage", ...],
//    "SystemData": {"DateCreated": "2024-05-01T12:34:56.000", ...,
//                   "Size": 123456},
//    "ImageData": {"Width": 640, "Height": 480},
//    "ExifData": {"Orientation": 6},
//    "Xmp": {"XmpRating": 3, "MsRating": -1, "RdfPrefix": "rdf"},
//    "Iptc": [{"DataSetNumber": 25, "DataSetValue": "dogs"}, ...],
//    "Interest": 0, "Comment": ""}
//
// Each kind's keys appear only when MetaDataType holds that kind ("Interest"
// and "Comment" belong to mtQOR). The object is written on one line.

#include <string>

#include "QORImageLoader.h"

namespace qor {

// One line of JSON (no line break at the end). Width and Height are those
// of the picture a full-size load delivers (0 x 0 when none is).
std::string InfoJson(const std::string &FileName, TLoadResult Result, int Width, int Height,
                     const TQORMetaData &Meta);

// Text as a JSON string literal with its quotes. Bytes that form valid
// UTF-8 are kept (control characters, '"' and '\' escaped); text that is
// not valid UTF-8 is taken as Latin-1, every byte from 0x80 up written as
// \u00XX.
std::string JsonString(const std::string &Text);

// A date-time value (days since 30 December 1899, local time) in ISO 8601
// local time with milliseconds: "2024-05-01T12:34:56.789".
std::string IsoDateTime(TDateTime Value);

}  // namespace qor
