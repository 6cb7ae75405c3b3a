#pragma once
// TQORImageLoader: the base of the picture loaders, and the vocabulary of the
// loading layer: load modes, result codes, the preview area, the trace
// switch and the file-name helpers the loaders share.
//
// A loader decides by the file name whether it takes a file (CanLoad) and
// then decodes it into a TBitmap32 (LoadImage) or reads its metadata into a
// TQORMetaData (LoadMetaData). No operation of a loader raises to its
// caller: every failure is a result code. The registry that asks the loaders
// in turn is QORImageLoaderFactory.h.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "QORMetaData.h"
#include "U_Bitmap32.h"

namespace qor {

// How much of the picture a load wants.
enum TLoadMode : std::uint8_t {
  LM_FULLVIEW = 0,            // the whole picture at full size
  LM_PREVIEW = 1,             // for display; a loader may decode at a reduced scale
  LM_THUMBNAIL = 2,           // the thumbnail embedded in the file
  LM_EXCLUSIVE_PREVIEW = 3,   // treated like LM_PREVIEW
  LM_EXCLUSIVE_THUMBNAIL = 4, // routed by the registry to LoadThumbnail
};

// "LM_FULLVIEW" ... "LM_EXCLUSIVE_THUMBNAIL" for the modes above (looking at
// the low seven bits of the byte), "unknown" for any other value.
std::string LoadModeName(TLoadMode Mode);

// Result of every loader operation and of the registry's load.
enum TLoadResult : std::uint8_t {
  lrFailed = 0,        // taken but not delivered, or an exception was caught
  lrDone = 1,          // picture delivered, or every requested kind read
  lrPartial = 2,       // metadata read, but some requested kinds remain unread
  lrFileNotFound = 3,  // the file does not exist (registry load only)
  lrNotHandled = 4,    // the loader does not take the file or the operation
};

// The preview area, 1920 x 1200: the JPEG loader compares picture areas
// against its product to choose a scaled decode.
extern int PreviewWidth;
extern int PreviewHeight;

// Largest picture, in pixels, that any loader delivers (a 1 GiB bitmap). A
// file announcing more is refused before anything is allocated for it.
inline constexpr std::int64_t MaxLoadPixels = std::int64_t(1) << 28;

// The largest picture the loaders decode now, in pixels: MaxLoadPixels
// unless lowered (qor-carve lowers it to its --megapixel-limit). Every
// loader reads the picture's size from its header and refuses a larger one
// before decoding, so a small file announcing a huge picture costs nothing.
// Values outside 1..MaxLoadPixels are clamped. One setting per process.
void SetDecodePixelLimit(std::int64_t Pixels);
std::int64_t DecodePixelLimit();
// True when a picture of Width x Height pixels is within that limit, with
// nothing noted (a fast path that leaves larger pictures to a reader which
// says why).
[[nodiscard]] bool FitsDecodeLimit(std::int64_t Width, std::int64_t Height);
// The same test; a picture beyond the limit also notes the reason "the picture announces W x H pixels, more
// than the limit of N" (NoteLoadFailure) and answers false.
[[nodiscard]] bool WithinDecodeLimit(std::int64_t Width, std::int64_t Height);

// Trace lines of the loaders go to the log at level 7 while this switch is
// on; it is off at start and nothing in the program turns it on.
extern bool LoaderTraceEnabled;
void LoaderTrace(const std::string &Text);

// The log behind the loaders' trace and exception lines. Without a sink
// (the program installs none) every line is dropped.
using TLoaderLogSink = void (*)(int Level, const std::string &Text);
void SetLoaderLogSink(TLoaderLogSink Sink);
void LoaderLog(int Level, const std::string &Text);

// Why the last load failed, in one line, from where the failure was found
// (libpng's text, libjpeg's message, a header that claims more than the
// file holds). The result codes stay the answer; the reason is for the
// user. Each thread keeps its own. LoadFile starts every load with no
// reason; NoteLoadFailure keeps the first reason noted after that, which is
// the one nearest the cause (a loader that fails first and a later one
// that does not take the file keep the first loader's reason).
void ResetLoadFailure();
void NoteLoadFailure(const std::string &Reason);
// The reason noted since the last reset; empty when none was.
const std::string &LoadFailureReason();

// The extension of a file name with its dot ("photo.JPG" -> ".JPG"): the
// text from the last "." to the end. The backwards search stops at a path
// delimiter ("/", "\\") or ":"; meeting one of those first, or the start of
// the name, means there is no extension (empty result).
std::string LoaderFileExt(const std::string &FileName);

// True when a regular file (or a link to one) of that name exists. Folders
// do not count, nor do pipes and devices: opening a pipe for reading would
// wait for a writer.
bool LoaderFileExists(const std::string &FileName);

// A file time as a date-time value: local time, days since 30 December
// 1899 with the time of day as the fraction.
TDateTime LocalDateTimeFromUnix(std::int64_t Seconds, std::int64_t Nanoseconds);

// Options of SaveToStream and SaveToFile; no loader reads any.
struct TSaveOptions {};

class TQORImageLoader {
 public:
  TQORImageLoader() = default;
  TQORImageLoader(const TQORImageLoader &) = delete;
  TQORImageLoader &operator=(const TQORImageLoader &) = delete;
  virtual ~TQORImageLoader() = default;

  // Reads mtSystem (file times and size) when it is in Kinds and the file
  // (or folder) exists, removing it from Kinds. Answers lrFailed whether or
  // not it read anything; loaders that override it call it first.
  virtual TLoadResult LoadMetaData(TQORMetaData &Meta, const std::string &FileName,
                                   TMetaDataType &Kinds);
  // Writes Meta's Interest and Comment into the file's metadata stream:
  // lrDone, or lrFailed when the stream cannot be written.
  virtual TLoadResult SaveMetaData(const TQORMetaData &Meta, const std::string &FileName);
  // Whether this loader takes the file, by its name. Base: false.
  virtual bool CanLoad(const std::string &FileName);
  // Base: CanLoad.
  virtual bool CanLoadMetaData(const std::string &FileName);
  // Base: lrFailed.
  virtual TLoadResult SaveToStream(const TBitmap32 &Bitmap, const TSaveOptions &Options,
                                   std::ostream &Stream);
  // Base: lrFailed.
  virtual TLoadResult SaveToFile(const TBitmap32 &Bitmap, const std::string &FileName,
                                 const TSaveOptions &Options);
  // The guarded metadata read the registry calls: lrNotHandled without a
  // container or when CanLoadMetaData is false; otherwise LoadMetaData's
  // answer, lrNotHandled when it throws.
  virtual TLoadResult ReadMetaData(TQORMetaData *Meta, const std::string &FileName,
                                   TMetaDataType &Kinds);
  // Base: lrFailed.
  virtual TLoadResult LoadThumbnail(TBitmap32 &Bitmap, const std::string &FileName);
  // Decodes the file into Bitmap. Base: lrNotHandled.
  virtual TLoadResult LoadImage(TBitmap32 *Bitmap, const std::string &FileName, TLoadMode Mode);
  // The width and height of the picture LoadImage delivers at LM_FULLVIEW,
  // from the file's header and without decoding its pixels: lrDone, or
  // lrFailed with the reason noted when the header cannot be read or
  // announces a picture the load would refuse (beyond DecodePixelLimit,
  // or more than the file can hold). Base: lrNotHandled.
  virtual TLoadResult ReadPictureSize(const std::string &FileName, int &Width, int &Height);
  // Unused extension point. Base: lrNotHandled.
  virtual TLoadResult LoadReserved(void *First, void *Second, void *Third);
};

}  // namespace qor
