// The metadata readers: JPEG segment search, the XMP packet parse, the IPTC
// walk and the program's own metadata-stream XML, all over arbitrary bytes;
// then the same bytes as the files the XMP reader opens: a JPEG whose APP1
// packet it extracts and a sidecar in UTF-8 or UTF-16.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "QORMetaData.h"
#include "QORMetaStream.h"
#include "U_XmpData.h"

namespace {

std::string TemporaryName(const char *Extension) {
  const char *Folder = std::getenv("TMPDIR");
  return std::string(Folder && *Folder ? Folder : "/tmp") + "/qor-fuzz-metadata-" +
         std::to_string(getpid()) + Extension;
}

void WriteFile(const std::string &Name, const std::string &Bytes) {
  std::FILE *File = std::fopen(Name.c_str(), "wb");
  if (!File) std::abort();
  if (!Bytes.empty() && std::fwrite(Bytes.data(), 1, Bytes.size(), File) != Bytes.size()) std::abort();
  std::fclose(File);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  // A packet that does not parse would ring the terminal's bell.
  qor::DefaultBeepHandler = nullptr;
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
  static const std::string Jpeg = TemporaryName(".jpg"), Sidecar = TemporaryName(".xmp");
  {
    WriteFile(Jpeg, Bytes);
    qor::TQORMetaData Meta;
    (void)Meta.XmpData.ReadFromFile(Jpeg);
    std::remove(Jpeg.c_str());
  }
  {
    WriteFile(Sidecar, Bytes);
    qor::TQORMetaData Meta;
    (void)Meta.XmpData.ReadSidecar(Sidecar);
    std::remove(Sidecar.c_str());
  }
  return 0;
}
