#include "ijl2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace qor {

namespace {

std::atomic<bool> LibraryLoaded{true};

constexpr std::uint32_t StateMagic = 0x314A4C49;  // "IJL1"

// A progressive file may carry any number of scans, each of which makes
// the library walk its whole coefficient buffer again; real encoders use a
// dozen or so. Beyond this count the file is treated as hostile.
constexpr int MaxScans = 1000;
// And each scan costs in proportion to the picture: scans x pixels is
// bounded too, so that a small file of many scans over a large picture
// cannot take minutes. A 50-megapixel photograph may still carry 85 scans;
// encoders write about ten.
constexpr std::uint64_t MaxScanPixels = std::uint64_t(1) << 32;
// Ceiling for the library's own working memory (the coefficient buffers of
// progressive and multi-scan files, which grow with the picture).
constexpr long MaxLibraryMemory = 1L << 30;

#define IJL_STR2(x) #x
#define IJL_STR(x) IJL_STR2(x)

}  // namespace

struct TIjlState {
  std::uint32_t Magic = StateMagic;
};

namespace {

// libjpeg reports through an error manager whose default error_exit ends
// the process. Ours records a result code and jumps back to the operation,
// which destroys the decompressor and answers that code.
struct TErrorManager {
  jpeg_error_mgr Pub;  // first member: libjpeg hands us a pointer to it
  std::jmp_buf Jump;
  int Result;
};

// The detail of the last failure of this thread (libjpeg's message, or our
// own finding), which ijlErrorStr adds to the text of the code. Plain
// characters, since it is written just before a jump out of libjpeg.
struct TLastFailure {
  int Code = 0;
  char Detail[JMSG_LENGTH_MAX + 96] = {};
};
thread_local TLastFailure LastFailure;

void RememberFailure(int Code, const char *Detail) {
  LastFailure.Code = Code;
  std::snprintf(LastFailure.Detail, sizeof LastFailure.Detail, "%s", Detail);
}

// libjpeg's own text for the message it is reporting.
void RememberLibraryMessage(j_common_ptr Info, int Code) {
  char Message[JMSG_LENGTH_MAX];
  Info->err->format_message(Info, Message);
  RememberFailure(Code, Message);
}

[[noreturn]] void Fail(j_common_ptr Info, int Result) {
  auto *Err = reinterpret_cast<TErrorManager *>(Info->err);
  Err->Result = Result;
  std::longjmp(Err->Jump, 1);
}

void ErrorExit(j_common_ptr Info) {
  switch (Info->err->msg_code) {
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
      RememberLibraryMessage(Info, ijlErrTooLarge);
      Fail(Info, ijlErrTooLarge);
    case JERR_INPUT_EMPTY:
    case JERR_INPUT_EOF:
      RememberLibraryMessage(Info, ijlErrTruncated);
      Fail(Info, ijlErrTruncated);
    default:
      RememberLibraryMessage(Info, ijlErrBadData);
      Fail(Info, ijlErrBadData);
  }
}

// Warnings are mostly harmless (extra bytes before a marker, unknown
// segments), but three mean that data is missing: the file ends early, a
// marker cuts a scan short, or a progressive file refines data it never
// sent. libjpeg would pad the picture with grey; we refuse it instead, so
// that a cut file never passes as a picture.
void EmitMessage(j_common_ptr Info, int Level) {
  if (Level >= 0) return;
  switch (Info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
      RememberLibraryMessage(Info, ijlErrTruncated);
      Fail(Info, ijlErrTruncated);
    case JWRN_BOGUS_PROGRESSION:
      RememberLibraryMessage(Info, ijlErrBadData);
      Fail(Info, ijlErrBadData);
    default:
      ++Info->err->num_warnings;
  }
}

void OutputMessage(j_common_ptr) {}

// Refuses a picture of more scans, or more scans x pixels, than allowed.
void LimitScans(j_decompress_ptr D, int Scans) {
  if (Scans <= MaxScans &&
      std::uint64_t(std::max(Scans, 0)) * D->image_width * D->image_height <= MaxScanPixels)
    return;
  char Detail[128];
  std::snprintf(Detail, sizeof Detail, "%d scans over %u x %u pixels are more work than allowed",
                Scans, unsigned(D->image_width), unsigned(D->image_height));
  RememberFailure(ijlErrTooLarge, Detail);
  Fail(reinterpret_cast<j_common_ptr>(D), ijlErrTooLarge);
}

void ProgressMonitor(j_common_ptr Info) {
  if (!Info->is_decompressor) return;
  const auto D = reinterpret_cast<j_decompress_ptr>(Info);
  LimitScans(D, D->input_scan_number);
}

int ColorCode(J_COLOR_SPACE Space) {
  switch (Space) {
    case JCS_GRAYSCALE: return ijlColorGrey;
    case JCS_RGB: return ijlColorRGB;
    case JCS_YCbCr: return ijlColorYCbCr;
    case JCS_CMYK: return ijlColorCMYK;
    case JCS_YCCK: return ijlColorYCCK;
    default: return ijlColorOther;
  }
}

// The bytes a decode reads: a memory copy or an open file.
struct TInput {
  const std::uint8_t *Bytes = nullptr;
  std::size_t Size = 0;
  std::FILE *File = nullptr;
  std::uint64_t TotalSize = 0;

  TInput() = default;
  TInput(const TInput &) = delete;
  TInput &operator=(const TInput &) = delete;
  ~TInput() {
    if (File) std::fclose(File);
  }
};

int OpenInput(const TIjlProperties &Props, bool PreferBuffer, TInput &In) {
  const bool HasBuffer = Props.InputBytes != nullptr && Props.InputSize > 0;
  const bool HasFile = Props.InputFileName != nullptr && Props.InputFileName[0] != 0;
  if (HasBuffer && (PreferBuffer || !HasFile)) {
    In.Bytes = Props.InputBytes;
    In.Size = Props.InputSize;
    In.TotalSize = Props.InputSize;
    return ijlOk;
  }
  if (!HasFile) return ijlErrInvalidArgument;
  // Opened without waiting, so that a pipe is refused rather than waited
  // on for a writer; only regular files are read.
  const int Fd = open(Props.InputFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) {
    RememberFailure(ijlErrOpenFile, std::strerror(errno));
    return ijlErrOpenFile;
  }
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    close(Fd);
    return ijlErrOpenFile;
  }
  In.File = fdopen(Fd, "rb");
  if (!In.File) {
    close(Fd);
    return ijlErrOpenFile;
  }
  In.TotalSize = std::uint64_t(St.st_size);
  return ijlOk;
}

// The bytes of an input from the start, in order, read in blocks (with
// pread for a file, so the decoder's own position is left alone).
class TByteWalk {
 public:
  explicit TByteWalk(const TInput &In) {
    if (In.File) {
      FFd = fileno(In.File);
      FBuffer.resize(std::size_t(1) << 16);
    } else {
      FData = In.Bytes;
      FHave = In.Size;
    }
  }
  // The next byte, or -1 at the end of the data.
  int Next() {
    if (FAt == FHave && !Fill()) return -1;
    ++FPos;
    return FData[FAt++];
  }
  void Skip(std::uint64_t Count) {
    FPos += Count;
    FAt = Count < FHave - FAt ? FAt + std::size_t(Count) : FHave;
  }

 private:
  bool Fill() {
    if (FFd < 0) return false;
    ssize_t Got;
    do Got = pread(FFd, FBuffer.data(), FBuffer.size(), off_t(FPos));
    while (Got < 0 && errno == EINTR);
    if (Got <= 0) return false;
    FData = FBuffer.data();
    FHave = std::size_t(Got);
    FAt = 0;
    return true;
  }

  int FFd = -1;
  std::vector<std::uint8_t> FBuffer;
  const std::uint8_t *FData = nullptr;
  std::size_t FAt = 0, FHave = 0;
  std::uint64_t FPos = 0;  // where the byte at FAt lies in the input
};

// The scans (SOS markers) of a JPEG, counted by walking it as the decoder
// will: marker segments are skipped by their lengths (an EXIF thumbnail
// inside APP1 carries markers of its own), entropy-coded data and stray
// bytes up to the next marker, which is 0xFF followed by neither a stuffed
// 0 nor a restart marker. The walk ends at EOI, at the end of the data or
// once Limit is passed; it costs a read of the file and no memory.
int CountScans(const TInput &In, int Limit) {
  TByteWalk Walk(In);
  if (Walk.Next() != 0xFF || Walk.Next() != 0xD8) return 0;
  int Scans = 0;
  for (;;) {
    int Byte = Walk.Next();
    if (Byte < 0) return Scans;
    if (Byte != 0xFF) continue;
    do Byte = Walk.Next();
    while (Byte == 0xFF);
    if (Byte < 0 || Byte == 0xD9) return Scans;
    if (Byte == 0x00 || Byte == 0x01 || Byte == 0xD8 || (Byte >= 0xD0 && Byte <= 0xD7)) continue;
    const int High = Walk.Next(), Low = Walk.Next();
    if (Low < 0 || (High << 8 | Low) < 2) return Scans;
    Walk.Skip(std::uint64_t(High << 8 | Low) - 2);
    if (Byte == 0xDA && ++Scans > Limit) return Scans;
  }
}

// What one pass of the decompressor is asked to do.
struct TJob {
  bool ParamsOnly = false;
  bool FindThumbnail = false;  // keep the EXIF segment and copy its thumbnail
  int Denominator = 1;         // DCT scaling 1/1, 1/2, 1/4 or 1/8
  const TIjlProperties *Out = nullptr;

  int Width = 0;
  int Height = 0;
  int Channels = 0;
  int Color = ijlColorUnknown;
  bool Progressive = false;
  std::vector<std::uint8_t> *Thumbnail = nullptr;
};

std::uint32_t ReadTiff(const std::uint8_t *P, bool BigEndian, int Bytes) {
  std::uint32_t V = 0;
  for (int I = 0; I < Bytes; ++I)
    V = BigEndian ? (V << 8) | P[I] : V | (std::uint32_t(P[I]) << (8 * I));
  return V;
}

// Copies the JPEG thumbnail that an EXIF segment points to from its second
// directory (tags 0x201 offset and 0x202 length). Every offset is checked
// against the segment before it is used; anything malformed leaves Thumb
// empty.
void CopyExifThumbnail(const std::uint8_t *Data, std::size_t Length,
                       std::vector<std::uint8_t> &Thumb) {
  if (Length < 6 + 8 || std::memcmp(Data, "Exif\0\0", 6) != 0) return;
  const std::uint8_t *Tiff = Data + 6;
  const std::size_t Size = Length - 6;
  bool Big;
  if (Tiff[0] == 'M' && Tiff[1] == 'M')
    Big = true;
  else if (Tiff[0] == 'I' && Tiff[1] == 'I')
    Big = false;
  else
    return;
  if (ReadTiff(Tiff + 2, Big, 2) != 42) return;
  const std::uint64_t Ifd0 = ReadTiff(Tiff + 4, Big, 4);
  if (Ifd0 + 2 > Size) return;
  const std::uint64_t Count0 = ReadTiff(Tiff + Ifd0, Big, 2);
  const std::uint64_t NextPos = Ifd0 + 2 + Count0 * 12;
  if (NextPos + 4 > Size) return;
  const std::uint64_t Ifd1 = ReadTiff(Tiff + NextPos, Big, 4);
  if (Ifd1 == 0 || Ifd1 + 2 > Size) return;
  const std::uint64_t Count1 = ReadTiff(Tiff + Ifd1, Big, 2);
  std::uint64_t Offset = 0, Bytes = 0;
  for (std::uint64_t I = 0; I < Count1; ++I) {
    const std::uint64_t Entry = Ifd1 + 2 + I * 12;
    if (Entry + 12 > Size) return;
    const std::uint32_t Tag = ReadTiff(Tiff + Entry, Big, 2);
    const std::uint32_t Type = ReadTiff(Tiff + Entry + 2, Big, 2);
    // The value is a LONG (type 4), or a SHORT (type 3) in the first two
    // bytes of the value field.
    const std::uint32_t Value = Type == 3 ? ReadTiff(Tiff + Entry + 8, Big, 2)
                                          : ReadTiff(Tiff + Entry + 8, Big, 4);
    if (Tag == 0x201) Offset = Value;
    if (Tag == 0x202) Bytes = Value;
  }
  if (Bytes < 4 || Offset + Bytes > Size) return;
  Thumb.assign(Tiff + Offset, Tiff + Offset + Bytes);
}

// Smallest file that can hold a Huffman-coded picture of W x H pixels. In
// a file with a single (interleaved) scan every 8 x 8 block of the
// full-resolution component codes at least its DC difference and an
// end-of-block code, one bit each at the least, and a scan cut short is
// refused (see EmitMessage): blocks / 4 bytes. A file with several scans
// has at least one complete first scan; its component may be subsampled by
// up to 4 in each direction and its DC codes take a bit per block:
// (W / 32) * (H / 32) / 8 bytes. Arithmetic coding has no useful bound.
std::uint64_t MinimumHuffmanBytes(const jpeg_decompress_struct &Info) {
  const std::uint64_t W = Info.image_width, H = Info.image_height;
  if (jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&Info)))
    return ((W + 31) / 32) * ((H + 31) / 32) / 8;
  return ((W + 7) / 8) * ((H + 7) / 8) / 4;
}

// Converts one row of CMYK samples to B, G, R, A. Adobe's applications store
// the inks inverted (0 = full ink), which their APP14 segment tells; then
// a channel is C * K / 255, otherwise (255 - C) * (255 - K) / 255. Both
// round to nearest: (x + 127) / 255.
void CmykRowToBgra(const JSAMPLE *Src, std::uint8_t *Dst, int Width, bool Inverted) {
  for (int X = 0; X < Width; ++X, Src += 4, Dst += 4) {
    unsigned C = Src[0], M = Src[1], Y = Src[2], K = Src[3];
    if (!Inverted) {
      C = 255 - C;
      M = 255 - M;
      Y = 255 - Y;
      K = 255 - K;
    }
    Dst[0] = std::uint8_t((Y * K + 127) / 255);
    Dst[1] = std::uint8_t((M * K + 127) / 255);
    Dst[2] = std::uint8_t((C * K + 127) / 255);
    Dst[3] = 255;
  }
}

// One pass of the decompressor over In. Only plain data lives in this
// frame, since an error jumps back into it from inside libjpeg.
int Run(TInput &In, TJob &Job) {
  jpeg_decompress_struct Info;
  TErrorManager Err;
  jpeg_progress_mgr Progress;
  std::memset(&Info, 0, sizeof Info);
  std::memset(&Progress, 0, sizeof Progress);
  Info.err = jpeg_std_error(&Err.Pub);
  Err.Pub.error_exit = ErrorExit;
  Err.Pub.emit_message = EmitMessage;
  Err.Pub.output_message = OutputMessage;
  Err.Result = ijlOk;
  if (setjmp(Err.Jump)) {
    jpeg_destroy_decompress(&Info);
    return Err.Result;
  }
  jpeg_create_decompress(&Info);
  Info.mem->max_memory_to_use = MaxLibraryMemory;
  Progress.progress_monitor = ProgressMonitor;
  Info.progress = &Progress;
  if (In.File)
    jpeg_stdio_src(&Info, In.File);
  else
    jpeg_mem_src(&Info, In.Bytes, static_cast<unsigned long>(In.Size));
  if (Job.FindThumbnail) jpeg_save_markers(&Info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&Info, TRUE);

  if (!Info.arith_code && In.TotalSize < MinimumHuffmanBytes(Info)) {
    char Detail[96];
    std::snprintf(Detail, sizeof Detail, "the header claims %u x %u pixels; the file holds %llu bytes",
                  unsigned(Info.image_width), unsigned(Info.image_height),
                  static_cast<unsigned long long>(In.TotalSize));
    RememberFailure(ijlErrTooLarge, Detail);
    Fail(reinterpret_cast<j_common_ptr>(&Info), ijlErrTooLarge);
  }

  // Each scan of a file of several makes the decoder walk the whole
  // picture again; the scans the file holds are counted before any of that
  // work, so that a small file of many scans is refused from its header.
  if (jpeg_has_multiple_scans(&Info)) LimitScans(&Info, CountScans(In, MaxScans));

  Job.Width = int(Info.image_width);
  Job.Height = int(Info.image_height);
  Job.Channels = Info.num_components;
  Job.Color = ColorCode(Info.jpeg_color_space);
  Job.Progressive = Info.progressive_mode;

  if (Job.ParamsOnly) {
    int Result = ijlOk;
    if (Job.FindThumbnail && Job.Thumbnail) {
      try {
        for (jpeg_saved_marker_ptr M = Info.marker_list; M; M = M->next)
          if (M->marker == JPEG_APP0 + 1) {
            CopyExifThumbnail(M->data, M->data_length, *Job.Thumbnail);
            if (!Job.Thumbnail->empty()) break;
          }
      } catch (const std::bad_alloc &) {
        Result = ijlErrTooLarge;
      }
    }
    jpeg_destroy_decompress(&Info);
    return Result;
  }

  const TIjlProperties &Out = *Job.Out;
  bool Cmyk = false;
  const bool Inverted = Info.saw_Adobe_marker;
  if (Out.OutputColor == ijlColorOther) {
    Info.jpeg_color_space = JCS_UNKNOWN;
    Info.out_color_space = JCS_UNKNOWN;
    if (Out.OutputChannels != Info.num_components)
      Fail(reinterpret_cast<j_common_ptr>(&Info), ijlErrOutputMismatch);
  } else {
    if (Out.OutputChannels != 4)
      Fail(reinterpret_cast<j_common_ptr>(&Info), ijlErrOutputMismatch);
    switch (Info.jpeg_color_space) {
      case JCS_GRAYSCALE:
      case JCS_RGB:
      case JCS_YCbCr:
        // libjpeg-turbo writes B, G, R, 255: the program's pixel order.
        Info.out_color_space = JCS_EXT_BGRA;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        // The library turns YCCK into CMYK; the inks are converted below.
        Info.out_color_space = JCS_CMYK;
        Cmyk = true;
        break;
      default:
        Fail(reinterpret_cast<j_common_ptr>(&Info), ijlErrBadData);
    }
  }
  Info.scale_num = 1;
  Info.scale_denom = unsigned(Job.Denominator);
  jpeg_calc_output_dimensions(&Info);
  if (unsigned(Out.OutputWidth) > Info.output_width ||
      unsigned(Out.OutputHeight) > Info.output_height)
    Fail(reinterpret_cast<j_common_ptr>(&Info), ijlErrOutputMismatch);

  jpeg_start_decompress(&Info);
  JSAMPARRAY Row = (*Info.mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(&Info), JPOOL_IMAGE,
      Info.output_width * JDIMENSION(Info.output_components), 1);
  const std::size_t RowBytes = std::size_t(Out.OutputWidth) * std::size_t(Out.OutputChannels);
  const std::size_t Stride = RowBytes + std::size_t(Out.OutputPadBytes);
  for (int Y = 0; Y < Out.OutputHeight; ++Y) {
    if (jpeg_read_scanlines(&Info, Row, 1) != 1)
      Fail(reinterpret_cast<j_common_ptr>(&Info), ijlErrTruncated);
    std::uint8_t *Dst = Out.OutputBits + std::size_t(Y) * Stride;
    if (Cmyk)
      CmykRowToBgra(Row[0], Dst, Out.OutputWidth, Inverted);
    else
      std::memcpy(Dst, Row[0], RowBytes);
  }
  // Rows below OutputHeight (a truncated scaled size) are not needed;
  // destroying the decompressor abandons them.
  jpeg_destroy_decompress(&Info);
  return ijlOk;
}

int ScaleDenominator(int Code) {
  switch (Code) {
    case ijlFileReadWhole:
    case ijlBufferReadWhole: return 1;
    case ijlFileReadOneHalf:
    case ijlBufferReadOneHalf: return 2;
    case ijlFileReadOneQuarter:
    case ijlBufferReadOneQuarter: return 4;
    case ijlFileReadOneEighth:
    case ijlBufferReadOneEighth: return 8;
    default: return 0;
  }
}

bool OutputValid(const TIjlProperties &P) {
  return P.OutputBits != nullptr && P.OutputWidth > 0 && P.OutputHeight > 0 &&
         P.OutputPadBytes >= 0 && P.OutputChannels > 0;
}

}  // namespace

int ijlInit(TIjlProperties *Props) {
  if (!Props) return ijlErrInvalidArgument;
  if (!IjlLibraryLoaded()) return ijlErrLibraryAbsent;
  if (Props->State) return ijlErrInvalidArgument;
  Props->State = new (std::nothrow) TIjlState;
  return Props->State ? ijlOk : ijlErrTooLarge;
}

int ijlRead(TIjlProperties *Props, int Code) {
  LastFailure = TLastFailure();
  if (!Props) return ijlErrInvalidArgument;
  if (!IjlLibraryLoaded()) return ijlErrLibraryAbsent;
  if (!Props->State || Props->State->Magic != StateMagic) return ijlErrNotInitialised;
  if (Code < 0) return ijlErrInvalidArgument;

  TInput In;
  const bool PreferBuffer = (Code & 1) != 0;

  if (Code == ijlFileReadParams || Code == ijlBufferReadParams) {
    if (int R = OpenInput(*Props, PreferBuffer, In); R < 0) return R;
    std::vector<std::uint8_t> Thumb;
    TJob Job;
    Job.ParamsOnly = true;
    Job.FindThumbnail = true;
    Job.Thumbnail = &Thumb;
    if (int R = Run(In, Job); R < 0) return R;
    Props->PictureWidth = Job.Width;
    Props->PictureHeight = Job.Height;
    Props->PictureChannels = Job.Channels;
    Props->PictureColor = Job.Color;
    Props->Progressive = Job.Progressive;
    Props->ThumbnailWidth = 0;
    Props->ThumbnailHeight = 0;
    if (!Thumb.empty()) {
      TInput ThumbIn;
      ThumbIn.Bytes = Thumb.data();
      ThumbIn.Size = ThumbIn.TotalSize = Thumb.size();
      TJob ThumbJob;
      ThumbJob.ParamsOnly = true;
      if (Run(ThumbIn, ThumbJob) >= 0) {
        Props->ThumbnailWidth = ThumbJob.Width;
        Props->ThumbnailHeight = ThumbJob.Height;
      }
    }
    return ijlOk;
  }

  if (Code == ijlFileReadThumbnail || Code == ijlBufferReadThumbnail) {
    if (!OutputValid(*Props)) return ijlErrInvalidArgument;
    if (int R = OpenInput(*Props, PreferBuffer, In); R < 0) return R;
    std::vector<std::uint8_t> Thumb;
    TJob Find;
    Find.ParamsOnly = true;
    Find.FindThumbnail = true;
    Find.Thumbnail = &Thumb;
    if (int R = Run(In, Find); R < 0) return R;
    if (Thumb.empty()) return ijlErrNoThumbnail;
    TInput ThumbIn;
    ThumbIn.Bytes = Thumb.data();
    ThumbIn.Size = ThumbIn.TotalSize = Thumb.size();
    TJob Job;
    Job.Out = Props;
    const int R = Run(ThumbIn, Job);
    return R == ijlErrBadData || R == ijlErrTruncated ? ijlErrNoThumbnail : R;
  }

  const int Denominator = ScaleDenominator(Code);
  if (Denominator == 0 || !OutputValid(*Props)) return ijlErrInvalidArgument;
  if (int R = OpenInput(*Props, PreferBuffer, In); R < 0) return R;
  TJob Job;
  Job.Denominator = Denominator;
  Job.Out = Props;
  return Run(In, Job);
}

int ijlWrite(TIjlProperties *Props, int) {
  if (!Props) return ijlErrInvalidArgument;
  return ijlErrNotImplemented;
}

int ijlFree(TIjlProperties *Props) {
  if (!Props) return ijlErrInvalidArgument;
  if (Props->State && Props->State->Magic == StateMagic) {
    Props->State->Magic = 0;
    delete Props->State;
  }
  Props->State = nullptr;
  return ijlOk;
}

const char *ijlGetLibVersion() { return "libjpeg-turbo " IJL_STR(LIBJPEG_TURBO_VERSION); }

namespace {

const char *CodeText(int Code) {
  switch (Code) {
    case ijlOk: return "OK";
    case ijlErrInvalidArgument: return "Invalid argument";
    case ijlErrOpenFile: return "Cannot open the file";
    case ijlErrBadData: return "Not a JPEG, or corrupt or unsupported data";
    case ijlErrTruncated: return "The data ends before the picture does";
    case ijlErrNoThumbnail: return "No thumbnail";
    case ijlErrTooLarge: return "Picture too large for its data or for memory";
    case ijlErrOutputMismatch: return "Output does not fit the decoded picture";
    case ijlErrNotImplemented: return "Not implemented";
    case ijlErrNotInitialised: return "Record not prepared by ijlInit";
    case ijlErrLibraryAbsent: return "JPEG library not loaded";
    default: return Code >= 0 ? "OK" : "Unknown error";
  }
}

}  // namespace

const char *ijlErrorStr(int Code) {
  // The code's text, and the detail of this thread's last failure when it
  // failed with that code ("... ends before the picture does: Premature end
  // of JPEG file").
  if (Code >= 0 || Code != LastFailure.Code || !LastFailure.Detail[0]) return CodeText(Code);
  thread_local char Text[sizeof LastFailure.Detail + 64];
  std::snprintf(Text, sizeof Text, "%s: %s", CodeText(Code), LastFailure.Detail);
  return Text;
}

bool IjlLibraryLoaded() { return LibraryLoaded.load(std::memory_order_acquire); }
void IjlStartup() { LibraryLoaded.store(true, std::memory_order_release); }
void IjlShutdown() { LibraryLoaded.store(false, std::memory_order_release); }

}  // namespace qor
