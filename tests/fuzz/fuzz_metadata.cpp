// The metadata readers: JPEG segment search, the XMP packet parse, the IPTC
// walk and the program's own metadata-stream XML, all over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "QORMetaData.h"
#include "QORMetaStream.h"
#include "U_XmpData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string Bytes(reinterpret_cast<const char *>(Data), Size);
  {
    std::istringstream In(Bytes);
    int Length = 0;
    std::int64_t LengthPos = 0;
    (void)qor::FindJpegSegment(In, 0xE1, "http://ns.adobe.com/xap/1.0/", Length, LengthPos);
  }
  {
    qor::TQORMetaData Meta;
    (void)Meta.XmpData.ParsePacket(Bytes);
  }
  {
    std::istringstream In(Bytes);
    qor::TQORMetaData Meta;
    (void)Meta.IptcData.ReadFromStream(In);
  }
  {
    qor::TQORMetaData Meta;
    (void)qor::ParseMetaStreamText(Bytes, Meta);
  }
  return 0;
}
