#pragma once
// Corpus photographs for the carving tests and the benchmark, decoded by
// our JPEG library binding: whole, or with the DCT scaled to 1/2, 1/4 or
// 1/8, so that one photograph serves at several sizes.

#include <string>

#include "TestPictures.h"
#include "U_Bitmap32.h"
#include "ijl2/ijl2.h"

namespace qor::test {

// Decodes the JPEG file Path at scale 1/Denominator (1, 2, 4 or 8) into
// Out; the sides are divided with the remainder dropped. Answers false,
// with Out undefined, when the file is no readable JPEG.
inline bool DecodeJpegPhoto(const std::string &Path, int Denominator, TBitmap32 &Out) {
  int Code = ijlFileReadWhole;
  switch (Denominator) {
    case 1: break;
    case 2: Code = ijlFileReadOneHalf; break;
    case 4: Code = ijlFileReadOneQuarter; break;
    case 8: Code = ijlFileReadOneEighth; break;
    default: return false;
  }
  TIjlProperties Props{};
  if (ijlInit(&Props) < 0) return false;
  Props.InputFileName = Path.c_str();
  bool Done = ijlRead(&Props, ijlFileReadParams) >= 0;
  if (Done) {
    Out.SetSize(Props.PictureWidth / Denominator, Props.PictureHeight / Denominator);
    Props.OutputBits = reinterpret_cast<std::uint8_t *>(Out.Bits());
    Props.OutputWidth = Out.Width();
    Props.OutputHeight = Out.Height();
    Props.OutputPadBytes = 0;
    Props.OutputChannels = 4;
    Props.OutputColor = ijlColorRGBA;
    Done = ijlRead(&Props, Code) >= 0;
  }
  ijlFree(&Props);
  return Done;
}

// The path of a photograph of tests/data/photos; throws EMissingTestPicture
// when it cannot be read.
inline std::string CorpusPhoto(const std::string &Name) { return CorpusPath("photos/" + Name); }

}  // namespace qor::test
