#pragma once
// The XMP and IPTC holders of a metadata container, and the JPEG segment
// scanner both rest on.
//
// TXmpData finds the XMP packet of a picture (a JPEG APP1 segment, or a
// ".xmp" sidecar next to the picture), keeps it as an XML document and
// extracts two ratings from it. TIptcData collects the IPTC record-2
// datasets of a JPEG's Photoshop resource segment (APP13).
//
// Neither read throws: a file that cannot be opened, is not what the read
// expects, or holds malformed data gives the read's failure value (false)
// and never reads outside the bytes of the file.

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace qor {

class TQORMetaData;

// Sounds the system's default beep (a failed XMP packet parse does). The
// application may route it to its toolkit; the default rings the terminal
// bell when standard error is a terminal, and nullptr keeps quiet.
using TBeepHandler = void (*)();
extern TBeepHandler DefaultBeepHandler;
void DefaultBeep();

// FileName with its extension replaced by Extension (appended when the name
// has none).
std::string ChangeFileExtension(const std::string &FileName, std::string_view Extension);

// Scans a JPEG stream from its start for the segment with the marker code
// Marker (the byte after 0xFF) whose payload begins with Signature (an empty
// Signature takes the first segment with that code). On success answers true,
// sets Length to the segment's length field (which counts itself) and
// LengthPos to the stream offset of that field, and leaves the stream just
// after the signature. Not a JPEG, a malformed or truncated segment chain, or
// the start of scan before the segment answers false; Length and LengthPos
// then carry no meaning and the stream may be in a failed state.
[[nodiscard]] bool FindJpegSegment(std::istream &Stream, std::uint8_t Marker,
                                   std::string_view Signature, int &Length,
                                   std::int64_t &LengthPos);

// Namespace identifiers of the two rating schemas.
inline constexpr std::string_view XmpBasicNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view MicrosoftPhotoNamespace =
    "http://ns.microsoft.com/photo/1.0/";

class TXmpData {
 public:
  explicit TXmpData(TQORMetaData &Owner);
  TXmpData(const TXmpData &) = delete;
  TXmpData &operator=(const TXmpData &) = delete;

  TQORMetaData &Owner() const { return FOwner; }

  // Empties the document, forgets the RDF element and its prefix, sets both
  // ratings to -1. AdobeXapInstruction and PacketBegin keep their values.
  void Reset();

  // Reads the packet of a JPEG's XMP APP1 segment (".jpg"/".jpeg" names),
  // falling back to the sidecar "<name without extension>.xmp". Answers
  // whether a packet was parsed; false for a file without XMP, a packet that
  // does not parse and no usable sidecar, or any file that cannot be read.
  [[nodiscard]] bool ReadFromFile(const std::string &FileName);
  // Reads a ".xmp" sidecar; true when the document then holds anything.
  // A missing, unreadable or non-regular file answers false.
  [[nodiscard]] bool ReadSidecar(const std::string &SidecarName);
  // Parses an 8-bit packet text (xpacket and adobe-xap instructions are
  // removed first) and locates the RDF element and ratings. False when the
  // XML does not parse; the document keeps what was parsed before the error.
  bool ParsePacket(const std::string &Packet);

  // Copies the document (through its text), RdfPrefix and both ratings, and
  // locates the RDF element again in the copy.
  void Assign(const TXmpData &Source);

  const pugi::xml_document &Document() const { return FDocument; }
  // The document as text, indented with tabs; empty for an empty document.
  std::string DocumentText() const;
  // The rdf:RDF element, or a null node.
  pugi::xml_node RdfElement() const { return FRdfElement; }

  // Value of the first property (Namespace, LocalName) written as a child
  // element of a description that declares Namespace; empty when absent.
  // Found tells whether it was present.
  std::string PropertyValue(std::string_view Namespace, std::string_view LocalName,
                            bool *Found = nullptr) const;

  std::string RdfPrefix;
  std::string AdobeXapInstruction;
  std::string PacketBegin;
  std::int32_t MsRating = -1;
  std::int32_t XmpRating = -1;

 private:
  void LocateRdfAndRatings();

  TQORMetaData &FOwner;
  pugi::xml_document FDocument;
  pugi::xml_node FRdfElement;
};

struct TIptcSegment {
  std::uint8_t DataSetNumber = 0;  // dataset number within IPTC record 2
  std::string DataSetValue;        // the dataset's bytes, unchanged
  bool operator==(const TIptcSegment &) const = default;
};

using TIptcList = std::vector<TIptcSegment>;

class TIptcData {
 public:
  explicit TIptcData(TQORMetaData &Owner);
  TIptcData(const TIptcData &) = delete;
  TIptcData &operator=(const TIptcData &) = delete;

  TQORMetaData &Owner() const { return FOwner; }

  // Appends the record-2 datasets of the JPEG's "Photoshop 3.0" APP13
  // segment to Items (never empties it). Answers false for a file that is
  // not a JPEG, has no such segment, cannot be read, or whose resource
  // blocks are malformed before the IPTC block.
  [[nodiscard]] bool ReadFromFile(const std::string &FileName);
  // The same walk on a stream.
  [[nodiscard]] bool ReadFromStream(std::istream &Stream);

  void Assign(const TIptcData &Source) { Items = Source.Items; }

  TIptcList Items;

 private:
  TQORMetaData &FOwner;
};

}  // namespace qor
