#pragma once
// TQORIJL2Loader: the loader for JPEG files (".jpg", ".jpeg"), on our JPEG
// library binding (include/ijl2). For a preview it lets the library decode
// large photographs at 1/2, 1/4 or 1/8 of their size (DCT scaling, never a
// full decode followed by a shrink), chosen by comparing the picture's area
// with the preview area. It also reads the picture's width and height
// without decoding (mtImage) and the EXIF orientation tag (mtOrientation).

#include <istream>
#include <string>
#include <vector>

#include "QORImageLoader.h"

namespace qor {

class TQORIJL2Loader : public TQORImageLoader {
 public:
  // mtSystem (base), then mtImage from a parameter read of a memory copy of
  // the file (files of more than 64 bytes and less than 64 MiB), then
  // mtOrientation from the EXIF reader below. Answers lrPartial once mtImage
  // was attempted, lrFailed when it could not be (file too small or large,
  // or the record could not be prepared; mtOrientation is then not read
  // either), lrNotHandled when the library is absent or the file cannot be
  // opened, and lrFailed when mtImage was not requested.
  TLoadResult LoadMetaData(TQORMetaData &Meta, const std::string &FileName,
                           TMetaDataType &Kinds) override;
  // True for the extensions ".JPG" and ".JPEG" in any case.
  bool CanLoad(const std::string &FileName) override;
  TLoadResult SaveToStream(const TBitmap32 &Bitmap, const TSaveOptions &Options,
                           std::ostream &Stream) override;
  TLoadResult SaveToFile(const TBitmap32 &Bitmap, const std::string &FileName,
                         const TSaveOptions &Options) override;
  // lrDone with the decoded picture in Bitmap (B, G, R, A = 255, top row
  // first, never rotated); lrFailed when the file is not a readable JPEG,
  // the mode is above LM_EXCLUSIVE_THUMBNAIL, or the decode fails;
  // lrNotHandled when the library is absent.
  //   LM_FULLVIEW: the whole picture.
  //   LM_PREVIEW, LM_EXCLUSIVE_PREVIEW: area N against the preview area A:
  //     N > 64 A at 1/8, N > 16 A at 1/4, N > 4 A at 1/2, otherwise whole;
  //     the width and height are divided with the remainder dropped.
  //   LM_THUMBNAIL, LM_EXCLUSIVE_THUMBNAIL: the JPEG thumbnail of the EXIF
  //     segment.
  TLoadResult LoadImage(TBitmap32 *Bitmap, const std::string &FileName,
                        TLoadMode Mode) override;
  // The picture's size from a parameter read (the headers up to the first
  // scan, and a count of the scans of a progressive file): lrDone, or
  // lrFailed with the reason noted for what the full-view decode refuses
  // from the header alone; lrNotHandled when the library is absent.
  TLoadResult ReadPictureSize(const std::string &FileName, int &Width, int &Height) override;
  TLoadResult LoadReserved(void *First, void *Second, void *Third) override;
};

// The loader's own EXIF reader. The stream must start with the JPEG's SOI,
// directly followed by the EXIF APP1 segment or by an APP0 segment of the
// usual length and then the APP1 segment. It lists every tag of directory
// 0, of the EXIF directory and of the directory after directory 0 as
// "$<tag in lower-case hex>=<value>" (text kept without control bytes,
// 16-bit and 32-bit numbers in decimal joined by ","; other types give an
// empty value). Answers false, with the lines of directory 0 kept, when the
// layout is not met, directory 0 has no EXIF pointer, or it is the last
// directory. Never reads past the end of the stream.
[[nodiscard]] bool ReadExifLines(std::istream &Stream, std::vector<std::string> &Lines);

}  // namespace qor
