#pragma once
// Our JPEG library binding. The JPEG loader is written against a small
// record-and-operation interface: a parameter record filled with zero bytes,
// ijlInit to prepare it, ijlRead with an operation code to read the picture's
// parameters or decode it into the caller's pixel memory, and ijlFree to
// release what the first two acquired. This unit serves that interface with
// libjpeg-turbo, which is linked into the program, so the library is present
// from the start; IjlShutdown marks it absent (the loader then refuses every
// JPEG with "not handled") and IjlStartup marks it present again.
//
// Every operation answers a result code: 0 or above is success, a negative
// value names the failure (ijlErrorStr gives its text). No operation throws,
// prints or ends the process, whatever the input bytes are.

#include <cstddef>
#include <cstdint>

namespace qor {

// Read operation codes for ijlRead. Even codes read the named file, odd
// codes the memory copy; when the chosen input is not attached the other one
// is used, so a "memory" decode with only a file name set reads the file.
enum TIjlReadCode : int {
  ijlFileReadParams = 0,       // parameters (size, channels, thumbnail size)
  ijlBufferReadParams = 1,
  ijlFileReadWhole = 2,        // decode at full scale
  ijlBufferReadWhole = 3,
  ijlFileReadOneHalf = 14,     // decode with the DCT scaled to 1/2
  ijlBufferReadOneHalf = 15,
  ijlFileReadOneQuarter = 16,  // 1/4
  ijlBufferReadOneQuarter = 17,
  ijlFileReadOneEighth = 18,   // 1/8
  ijlBufferReadOneEighth = 19,
  ijlFileReadThumbnail = 20,   // decode the JPEG thumbnail of the EXIF segment
  ijlBufferReadThumbnail = 21,
};

// Colour codes of the record.
enum TIjlColor : int {
  ijlColorUnknown = 0,
  ijlColorRGB = 1,    // stored as RGB components
  ijlColorYCbCr = 3,  // stored as YCbCr (the usual colour JPEG)
  ijlColorGrey = 4,   // one grey component
  // Output: four channels per pixel in the program's own pixel order, the
  // bytes B, G, R, A with A = 255 (one 32-bit 0xAARRGGBB value per pixel).
  ijlColorRGBA = 5,
  ijlColorCMYK = 7,   // stored as CMYK (Adobe files store it inverted)
  ijlColorYCCK = 8,   // stored as YCCK
  // "Other": as output and input colour, the stored components are delivered
  // unconverted, OutputChannels of them per pixel.
  ijlColorOther = 255,
};

// Result codes (negative = failure).
enum TIjlResult : int {
  ijlOk = 0,
  ijlErrInvalidArgument = -1,  // missing record, input, output, or unknown code
  ijlErrOpenFile = -2,         // the named file cannot be opened
  ijlErrBadData = -3,          // not a JPEG, corrupt or unsupported data
  ijlErrTruncated = -4,        // the data ends before the picture does
  ijlErrNoThumbnail = -5,      // no decodable EXIF thumbnail
  ijlErrTooLarge = -6,         // sizes the data cannot hold, or memory limits
  ijlErrOutputMismatch = -7,   // output size or channels do not fit the decode
  ijlErrNotImplemented = -8,
  ijlErrNotInitialised = -9,   // record not prepared by ijlInit
  ijlErrLibraryAbsent = -10,
};

struct TIjlState;

// The parameter record. Fill it with zero bytes (TIjlProperties P{};) before
// ijlInit. The caller sets the input and, for a decode, the output fields;
// a parameter read fills the picture and thumbnail fields.
struct TIjlProperties {
  // Input: a file name (bytes as the file system takes them) and/or a
  // memory copy of the whole file.
  const char *InputFileName;
  const std::uint8_t *InputBytes;
  std::size_t InputSize;
  // Colour interpretation of the stored data. The binding recognises it by
  // itself; a caller asking for raw components sets ijlColorOther here and
  // in OutputColor.
  int InputColor;

  // Filled by a parameter read.
  int PictureWidth;
  int PictureHeight;
  int PictureChannels;
  int PictureColor;  // colour code of the stored data
  bool Progressive;
  int ThumbnailWidth;  // 0 x 0 when the file has no decodable thumbnail
  int ThumbnailHeight;

  // Output of a decode: OutputHeight rows of OutputWidth pixels of
  // OutputChannels bytes, OutputPadBytes extra bytes after each row. The
  // decode delivers the top-left OutputWidth x OutputHeight of the decoded
  // (possibly scaled) picture, which must be at least that large.
  std::uint8_t *OutputBits;
  int OutputWidth;
  int OutputHeight;
  int OutputPadBytes;
  int OutputChannels;
  int OutputColor;

  // Owned by the binding between ijlInit and ijlFree.
  TIjlState *State;
};

// Prepares a zero-filled record.
int ijlInit(TIjlProperties *Props);
// Runs one read operation (TIjlReadCode) on a prepared record.
int ijlRead(TIjlProperties *Props, int Code);
// Encoding is not offered by this binding: answers ijlErrNotImplemented.
int ijlWrite(TIjlProperties *Props, int Code);
// Releases what ijlInit and ijlRead acquired; the record can be zero-filled
// and prepared again afterwards.
int ijlFree(TIjlProperties *Props);
// Name and version of the library behind the binding.
const char *ijlGetLibVersion();
// Text for a result code; for the code of this thread's last failed
// ijlRead, followed by that failure's detail (libjpeg's message).
const char *ijlErrorStr(int Code);

// Whether the library is present (true from program start).
bool IjlLibraryLoaded();
void IjlStartup();
void IjlShutdown();

}  // namespace qor
