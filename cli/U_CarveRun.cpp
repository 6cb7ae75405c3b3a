#include "U_CarveRun.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <new>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QORImageLoaderFactory.h"
#include "QORStdLoader.h"
#include "QorQueryPerformanceCounter.h"
#include "U_AllResamplers.h"
#include "U_BmpWriter.h"
#include "U_CarvingCommands.h"
#include "U_CarvingWorkspace.h"
#include "U_FileLayer.h"
#include "U_Heap.h"
#include "U_InfoJson.h"
#include "U_Interruption.h"
#include "U_JpegWriter.h"
#include "U_MaskModel.h"
#include "U_ObjectRemoval.h"
#include "U_Orientation.h"
#include "U_PngWriter.h"
#include "U_WorkingSize.h"
#include "U_TerminalCarvingHost.h"
#include "USeamCarving.h"

namespace qor {

namespace {

namespace fs = std::filesystem;

// The diagnostic views and the files --views writes them to. "Output" is
// the picture itself and has no file here.
struct TViewFile {
  TCarvingView View;
  const char *FileName;
};
const TViewFile ViewFiles[] = {
    {TCarvingView::ImageConv, "edge.png"},
    {TCarvingView::ImageEnergy, "energy.png"},
    {TCarvingView::ImageLines, "seams.png"},
    {TCarvingView::ImageOffset, "offsets.png"},
    {TCarvingView::ImageStretch, "stretch.png"},
};

// Text with its control characters written as escapes ("\n", "\t",
// "\x1b"), so that a file name holding a line break still gives one line.
std::string OneLine(const std::string &Text) {
  std::string Line;
  Line.reserve(Text.size());
  for (const char C : Text) {
    const unsigned char U = static_cast<unsigned char>(C);
    if (C == '\n') Line += "\\n";
    else if (C == '\r') Line += "\\r";
    else if (C == '\t') Line += "\\t";
    else if (U < 0x20 || U == 0x7F) {
      static const char Hex[] = "0123456789abcdef";
      Line += "\\x";
      Line += Hex[U >> 4];
      Line += Hex[U & 15];
    } else {
      Line += C;
    }
  }
  return Line;
}

// What one input leaves for the streams: the text for standard output
// (--info) and for standard error (errors and the summary line), the
// picture for standard output (-o -), and the status of its first failure.
// Inputs carved at once keep their reports apart; the reports are passed
// on in input order, so a batch reads the same whatever the number of
// jobs.
class TReporter {
 public:
  void Error(int Status, const std::string &Text) {
    FErr += "qor-carve: " + OneLine(Text) + "\n";
    if (FStatus == esSuccess) FStatus = Status;
  }
  void ErrLine(const std::string &Text) { FErr += Text + "\n"; }
  void OutLine(const std::string &Text) { FOut += Text + "\n"; }
  std::vector<std::uint8_t> &Picture() { return FPicture; }
  // A line that changes no status: the work was done, with a loss to know of.
  void Warning(const std::string &Text) { FErr += "qor-carve: warning: " + OneLine(Text) + "\n"; }
  int Status() const { return FStatus; }

  // Writes what was kept to the streams, empties it and takes its status
  // into Into when Into has no failure yet.
  void PassOn(std::FILE *Out, std::FILE *Err, TReporter &Into) {
    if (!FOut.empty()) std::fputs(FOut.c_str(), Out);
    if (!FPicture.empty()) std::fwrite(FPicture.data(), 1, FPicture.size(), Out);
    std::fflush(Out);
    if (!FErr.empty()) std::fputs(FErr.c_str(), Err);
    std::fflush(Err);
    if (Into.FStatus == esSuccess) Into.FStatus = FStatus;
    FOut.clear();
    FErr.clear();
    FPicture = {};
  }

 private:
  std::string FOut;
  std::string FErr;
  std::vector<std::uint8_t> FPicture;
  int FStatus = esSuccess;
};

// Whether Name stands for standard input or output.
bool IsStandardStream(const std::string &Name) { return Name == StandardStreamName; }

// Whether an output named Name is written into rather than replaced:
// standard output, a named pipe or a character device.
bool IsStreamOutput(const std::string &Name) {
  if (IsStandardStream(Name)) return true;
  const TTargetKind Kind = TargetKind(Name);
  return Kind == TTargetKind::Fifo || Kind == TTargetKind::CharDevice;
}

// Asks the loaders as every input is asked: through the registry
// (ByRegistry), then, when no loader took the file by its name, the
// standard loader by the file's content (ByContent): the registry asks the
// loaders by the name only, so a Targa, a ".tiff", a PCX or a PNM file
// finds no loader there, but the standard loader still recognises it.
// ByName tells whether a loader took the file by its name (for
// LoadFailureText). Answers the registry's result, or lrDone when the
// standard loader delivered.
template <class TByRegistry, class TByContent>
TLoadResult AskTheLoaders(const std::string &Name, bool &ByName, TByRegistry &&ByRegistry,
                          TByContent &&ByContent) {
  TLoadResult Result = ByRegistry();
  // The registry answers 4 as well when the loader that took the name
  // failed and the ones after it did not take the name; its reason stays.
  ByName = Result != lrNotHandled || CanLoadFile(Name);
  if (Result == lrNotHandled) {
    if (!ByName) ResetLoadFailure();
    TQORStdLoader Loader;
    if (ByContent(Loader) == lrDone) Result = lrDone;
  }
  return Result;
}

// Loads a picture file at full size, Bitmap emptied on failure.
TLoadResult LoadPicture(const std::string &Name, TBitmap32 &Bitmap, TQORMetaData *Meta,
                        TMetaDataType Kinds, bool &ByName) {
  const TLoadResult Result = AskTheLoaders(
      Name, ByName, [&] { return LoadFile(&Bitmap, Meta, Name, Kinds, LM_FULLVIEW); },
      [&](TQORStdLoader &Loader) { return Loader.LoadImage(&Bitmap, Name, LM_FULLVIEW); });
  if (Result != lrDone) Bitmap.Delete();
  return Result;
}

// The size LoadPicture would deliver, from the headers: the pixels are not
// decoded. Width and Height are 0 on failure.
TLoadResult ReadPictureSizeAsLoaded(const std::string &Name, int &Width, int &Height,
                                    bool &ByName) {
  const TLoadResult Result = AskTheLoaders(
      Name, ByName, [&] { return ReadPictureSize(Name, Width, Height); },
      [&](TQORStdLoader &Loader) { return Loader.ReadPictureSize(Name, Width, Height); });
  if (Result != lrDone) Width = Height = 0;
  return Result;
}

// The line for a failed load: the reason left where the failure was found,
// and the result code. ByName tells whether a loader took the file by its
// name; when none did and the content names no format either, both are
// said.
std::string LoadFailureText(const std::string &Input, TLoadResult Result, bool ByName) {
  const std::string Code = "(load result " + std::to_string(int(Result)) + ")";
  const std::string &Reason = LoadFailureReason();
  if (!ByName && Result == lrNotHandled && Reason == NoStdFormatReason)
    return Input + ": no loader takes this file by its extension " + Code + ", and " + Reason;
  return Input + ": " + (Reason.empty() ? "the picture was not loaded" : Reason) + " " + Code;
}

// How the pictures are encoded: the JPEG quality and the PNG level.
struct TEncoding {
  int Quality = 90;
  int PngLevel = PngLevelDefault;
};

bool Encode(const TBitmap32 &Bitmap, TOutputFormat Format, const TEncoding &Encoding,
            std::vector<std::uint8_t> &Data, std::string &Why) {
  switch (Format) {
    case TOutputFormat::Jpeg: return EncodeJpeg(Bitmap, Data, Encoding.Quality, &Why);
    case TOutputFormat::Png: return EncodePng(Bitmap, Data, &Why, Encoding.PngLevel);
    case TOutputFormat::Bmp: return EncodeBmp(Bitmap, Data, &Why);
  }
  return false;
}

const char *FormatName(TOutputFormat Format) {
  switch (Format) {
    case TOutputFormat::Jpeg: return "JPEG";
    case TOutputFormat::Png: return "PNG";
    case TOutputFormat::Bmp: return "BMP";
  }
  return "";
}

// exiv2's XMP toolkit, set up without lock functions, must not be used by
// two threads at once: inputs carved together take turns for their
// metadata, which is quick beside the carving.
std::mutex MetadataLock;

// What the input carries and how it reaches the outputs (none for the
// views, which are diagnostics).
struct TCarry {
  const TCarriedMetadata *Meta = nullptr;
  bool Upright = true;
  TMetadataStrip Strip = TMetadataStrip::msNone;
};

// Writes the encoded picture Data under FileName: a regular file is
// replaced whole, a named pipe or a device is written into, "-" goes to
// standard output (kept in the report until its turn). Reports a failure
// (esOutput) and answers false.
bool WriteEncoded(std::vector<std::uint8_t> Data, const std::string &FileName, TReporter &Report) {
  if (IsStandardStream(FileName)) {
    Report.Picture() = std::move(Data);
    return true;
  }
  // A named pipe or a character device named as the output is written
  // into (a program reading the pipe, a terminal); a socket, a folder or a
  // block device is refused.
  std::string Why;
  if (!WriteFileAtomic(FileName, Data.data(), Data.size(), Why, /*IntoStreams=*/true)) {
    Report.Error(esOutput, "cannot write " + FileName + ": " + Why);
    return false;
  }
  return true;
}

// Writes Bitmap under FileName as WriteEncoded does, with the metadata of
// Carry in a JPEG or PNG. Reports a failure (esOutput) and answers false.
// Metadata that cannot be written is reported as a warning, and the
// picture is written without.
bool WritePicture(const TBitmap32 &Bitmap, const std::string &FileName, TOutputFormat Format,
                  const TEncoding &Encoding, TReporter &Report, const TCarry &Carry = {}) {
  std::vector<std::uint8_t> Data;
  std::string Why;
  if (!Encode(Bitmap, Format, Encoding, Data, Why)) {
    Report.Error(esOutput, "cannot write " + FileName + " as " + FormatName(Format) + ": " + Why);
    return false;
  }
  if (Carry.Meta && Format != TOutputFormat::Bmp) {
    const std::lock_guard<std::mutex> Guard(MetadataLock);
    TCarriedMetadata Meta = *Carry.Meta;
    AdaptCarriedMetadata(Meta, Bitmap.Width(), Bitmap.Height(), Carry.Upright, Carry.Strip);
    if (!EmbedCarriedMetadata(Data, Meta, Why))
      Report.Warning(FileName + ": written without metadata: " + Why);
  }
  return WriteEncoded(std::move(Data), FileName, Report);
}

// Makes Folder and its missing parents. Answers false with Error when it
// cannot, or when the name is taken by something that is not a folder.
bool MakeFolders(const std::string &Folder, std::string &Error) {
  std::error_code Ec;
  fs::create_directories(Folder, Ec);
  if (fs::is_directory(Folder)) return true;
  Error = Ec ? Ec.message() : std::string(std::strerror(ENOTDIR));
  return false;
}

std::string SizeText(int Width, int Height) {
  return std::to_string(Width) + "x" + std::to_string(Height);
}

// Where one input goes.
struct TJob {
  std::string Input;
  std::string Source;  // the file read: Input, or a copy of standard input
  std::string Output;
  TOutputFormat Format = TOutputFormat::Jpeg;
  std::string ViewsDir;
};

// Whether two names lead to the same file: the same path once made
// absolute and normal, or the same existing file by other names (links).
bool SameFileName(const std::string &A, const std::string &B) {
  std::error_code Ec;
  const fs::path PathA = fs::absolute(A, Ec).lexically_normal();
  const fs::path PathB = fs::absolute(B, Ec).lexically_normal();
  if (PathA == PathB) return true;
  return fs::equivalent(A, B, Ec) && !Ec;
}

// The outputs of every input, or a usage error (reported; answers false).
bool PlanJobs(const TCarveOptions &Options, std::vector<TJob> &Jobs, TReporter &Report) {
  std::error_code Ec;
  const std::string &Output = Options.Output;
  const bool ToFolder = !Options.Info && (Output.back() == '/' || fs::is_directory(Output, Ec));
  const bool Several = Options.Inputs.size() > 1;
  std::optional<TOutputFormat> FileFormat;
  if (!Options.Info && !ToFolder) {
    if (Several) {
      Report.Error(esUsage, "several inputs need a folder to write into: -o " + Output +
                                "/ (with a trailing slash) or an existing folder");
      return false;
    }
    // Standard output, a named pipe or a device may have no extension:
    // --format names the format then.
    const bool Stream = IsStreamOutput(Output);
    FileFormat = OutputFormatOfName(Output);
    if (!FileFormat && Stream && Options.Format) FileFormat = Options.Format;
    if (!FileFormat && Stream) {
      Report.Error(esUsage, Output + " is a pipe or a device: name the format with --format jpg, "
                                     "png or bmp");
      return false;
    }
    if (!FileFormat) {
      Report.Error(esUsage, Output + ": cannot tell the output format from the name; "
                                     "end it in .jpg, .jpeg, .png or .bmp");
      return false;
    }
    if (Options.Format && *Options.Format != *FileFormat) {
      Report.Error(esUsage, "--format " + std::string(OutputFormatExtension(*Options.Format) + 1) +
                                " does not match the output name " + Output +
                                "; --format is for outputs into a folder");
      return false;
    }
  }
  std::set<std::string> Taken;
  for (const std::string &Input : Options.Inputs) {
    TJob Job;
    Job.Input = Input;
    Job.Source = Input;
    const std::string Stem = IsStandardStream(Input) ? "stdin" : fs::path(Input).stem().string();
    if (ToFolder) {
      Job.Format = Options.Format.value_or(TOutputFormat::Jpeg);
      Job.Output = (fs::path(Output) / (Stem + OutputFormatExtension(Job.Format))).string();
      if (!Taken.insert(Job.Output).second) {
        Report.Error(esUsage, "two inputs would both be written to " + Job.Output +
                                  "; give them different names or carve them separately");
        return false;
      }
    } else if (!Options.Info) {
      Job.Format = *FileFormat;
      Job.Output = Output;
    }
    if (!Options.ViewsDir.empty())
      Job.ViewsDir = Several ? (fs::path(Options.ViewsDir) / Stem).string() : Options.ViewsDir;
    Jobs.push_back(Job);
  }
  // A view written under the output's name would replace the picture.
  for (const TJob &Job : Jobs) {
    if (Job.ViewsDir.empty() || Job.Output.empty()) continue;
    for (const TViewFile &View : ViewFiles) {
      const std::string ViewName = (fs::path(Job.ViewsDir) / View.FileName).string();
      if (SameFileName(ViewName, Job.Output)) {
        Report.Error(esUsage, "the output " + Job.Output + " is also where --views writes " +
                                  View.FileName + "; choose another output name or views folder");
        return false;
      }
    }
  }
  if (!Options.ViewsDir.empty() && Several) {
    std::set<std::string> Folders;
    for (const TJob &Job : Jobs)
      if (!Folders.insert(Job.ViewsDir).second) {
        Report.Error(esUsage, "two inputs would both write their views to " + Job.ViewsDir +
                                  "; give them different names or carve them separately");
        return false;
      }
  }
  return true;
}

// The side a target asks for: --size (0 keeps the side) or --scale.
long long TargetSide(const TCarveOptions &Options, int Side, int Asked) {
  if (Options.HasSize) return Asked > 0 ? Asked : Side;
  return ScaleSide(Side, Options.Scale);
}

// Checks one target against the limits of "Apply" without "Multi-step
// process"; reports a usage error and answers false beyond them.
bool CheckTarget(const std::string &Input, const char *Side, long long Target, int Size,
                 const char *LimitText, TReporter &Report) {
  const int Limit = TargetLimit(false, Size, Size);
  if (Target > Limit) {
    Report.Error(esUsage, Input + ": target " + Side + " " + std::to_string(Target) +
                              " is beyond the limit " + std::to_string(Limit) + " (2 x " +
                              std::to_string(Size) + " - 1): " + LimitText);
    return false;
  }
  if (Target < 1) {
    Report.Error(esUsage, Input + ": target " + Side + " " + std::to_string(Target) +
                              " is below 1 pixel (the scale is too small for " +
                              std::to_string(Size) + " pixels)");
    return false;
  }
  return true;
}

// A resize target: at least 1 pixel a side, and at most 2^28 pixels (a
// gigabyte of 32-bit pixels) in all.
bool CheckResizeTarget(const std::string &Input, long long Width, long long Height, TReporter &Report) {
  constexpr long long MaxPixels = 1LL << 28;
  if (Width < 1 || Height < 1) {
    Report.Error(esUsage, Input + ": target " + std::to_string(Width) + "x" + std::to_string(Height) +
                              " has a side below 1 pixel");
    return false;
  }
  if (Width > MaxPixels || Height > MaxPixels || Width * Height > MaxPixels) {
    Report.Error(esUsage, Input + ": target " + std::to_string(Width) + "x" + std::to_string(Height) +
                              " is larger than a resize may make (at most " + std::to_string(MaxPixels) +
                              " pixels)");
    return false;
  }
  return true;
}

// The scaler of --resize-only must be present, and its parameters must
// be what it reads: CLASS.PROPERTY=VALUE of its own kernel with a numeric
// value, or a number per line for libswscale.
bool CheckScaler(const TCarveOptions &Options, TReporter &Report) {
  const int Index = Options.Scaler;
  const TScalerInformation &Row = ScalerTable[Index];
  const std::string Name = "scaler " + std::to_string(Index) + " (\"" + Row.ShortName + "\")";
  if (!ScalerAvailable(Index)) {
    Report.Error(esUsage, Name + " needs the " + std::string(ScalerLibrary(Index)) +
                              " library, which is not installed on this system");
    return false;
  }
  auto IsNumber = [](const std::string &Text) {
    double Value;
    const char *First = Text.data(), *Last = Text.data() + Text.size();
    if (First != Last && *First == '+') ++First;
    auto [End, Error] = std::from_chars(First, Last, Value);
    return First != Last && Error == std::errc() && End == Last;
  };
  // The names an own scaler's kernel reads, CLASS.PROPERTY: lower-case
  // for the comparison, and listed as written for the message.
  std::vector<std::string> Names;
  std::string Known;
  if (Row.BackEnd == TScalerBackEnd::sbOwn && !Options.Params.empty()) {
    const auto Kernel = CreateKernel(Row.Id);
    for (const TPublishedProperty &Property : Kernel->PublishedProperties()) {
      const std::string Full = std::string(Kernel->ClassName()) + "." + Property.Name;
      Names.push_back(AsciiLower(Full));
      Known += (Known.empty() ? "" : ", ") + Full;
    }
  }
  for (const std::string &Param : Options.Params) {
    if (Row.BackEnd == TScalerBackEnd::sbSwscale) {
      if (!IsNumber(Param)) {
        Report.Error(esUsage, "--param " + Param + ": " + Name + " takes a number per --param (e.g. --param 0.5)");
        return false;
      }
      continue;
    }
    if (Row.BackEnd != TScalerBackEnd::sbOwn) continue;
    const size_t Eq = Param.find('=');
    const bool Found = Eq != std::string::npos &&
                       std::find(Names.begin(), Names.end(), AsciiLower(Param.substr(0, Eq))) != Names.end();
    if (!Found) {
      Report.Error(esUsage, "--param " + Param + ": " + Name + " takes " +
                                (Known.empty() ? std::string("no parameters") : "NAME=VALUE with NAME one of " + Known));
      return false;
    }
    if (!IsNumber(Param.substr(Eq + 1))) {
      Report.Error(esUsage, "--param " + Param + ": the value is not a number");
      return false;
    }
  }
  return true;
}

// Whether FileName's folder takes the new file; an output written into
// needs none. Answers false with Why otherwise.
bool FolderWritable(const std::string &FileName, std::string &Why) {
  if (IsStreamOutput(FileName)) return true;
  fs::path Folder = fs::path(FileName).parent_path();
  if (Folder.empty()) Folder = ".";
  std::error_code Ec;
  if (!fs::is_directory(Folder, Ec)) {
    Why = fs::exists(Folder, Ec) ? "not a folder: " + Folder.string() : "no such folder: " + Folder.string();
    return false;
  }
  if (access(Folder.c_str(), W_OK | X_OK) != 0) {
    Why = "the folder " + Folder.string() + " is not writable";
    return false;
  }
  return true;
}

// The views that hold a picture, encoded as PNG while other work goes on:
// each view of a photograph takes longer to deflate than to draw, so each
// is encoded on a thread of its own (or, when no thread can be had, when
// it is written). The host's views must stay as they are until Write.
class TViewFilesEncoding {
 public:
  TViewFilesEncoding(TCarvingHost &Host, const std::string &Folder, const TEncoding &Encoding) {
    for (const TViewFile &View : ViewFiles) {
      const TBitmap32 &Bitmap = Host.ViewBitmap(View.View);
      if (Bitmap.Empty()) continue;
      FFiles.push_back({(fs::path(Folder) / View.FileName).string(),
                        std::async(std::launch::async | std::launch::deferred, [&Bitmap, Encoding] {
                          TEncoded Encoded;
                          Encoded.Done = Encode(Bitmap, TOutputFormat::Png, Encoding, Encoded.Data, Encoded.Why);
                          return Encoded;
                        })});
    }
  }

  // Writes the files into their folder (made beforehand), in the order of
  // ViewFiles; answers false when one could not be encoded or written
  // (reported).
  bool Write(TReporter &Report) {
    bool Written = true;
    for (TFile &File : FFiles) {
      TEncoded Encoded = File.Encoding.get();
      if (!Encoded.Done) {
        Report.Error(esOutput, "cannot write " + File.Name + " as PNG: " + Encoded.Why);
        Written = false;
        continue;
      }
      Written = WriteEncoded(std::move(Encoded.Data), File.Name, Report) && Written;
    }
    return Written;
  }

 private:
  struct TEncoded {
    bool Done = false;
    std::vector<std::uint8_t> Data;
    std::string Why;
  };
  struct TFile {
    std::string Name;
    std::future<TEncoded> Encoding;
  };
  std::vector<TFile> FFiles;
};

// The mask picture of --mask: loaded once, as an input is. Answers false
// (reported) when it cannot be read.
bool LoadMask(const std::string &FileName, TBitmap32 &Mask, TReporter &Report) {
  bool ByName = false;
  const TLoadResult Result = LoadPicture(FileName, Mask, nullptr, {}, ByName);
  if (Result != lrDone) {
    Report.Error(esInput, "--mask " + LoadFailureText(FileName, Result, ByName));
    return false;
  }
  if (Mask.Empty()) {
    Report.Error(esInput, "--mask " + FileName + ": the loader delivered an empty picture");
    return false;
  }
  return true;
}

// The commands of the options on a workspace set up with the picture (and
// its mask): "Apply" (--size, --scale), object removal, then the
// aspect-ratio preset, which continues from the output. Answers the size
// reached, or nothing when the marked object is too large (reported).
std::optional<TCarvingSize> RunCommands(const TCarveOptions &Options, const TJob &Job,
                                        TCarvingWorkspace &Workspace, long long TargetWidth,
                                        long long TargetHeight, TReporter &Report) {
  TCarvingSize Reached = OutputSize(Workspace);
  if (Options.Carving()) {
    TApplyOptions Apply;
    Apply.TargetWidth = int(TargetWidth);
    Apply.TargetHeight = int(TargetHeight);
    Apply.Steps = Options.Steps;
    Apply.MultiStep = false;
    Reached = ApplyTargetSize(Workspace, Apply);
  }
  if (Options.RemoveObjects) {
    const TCarvingAxis Axis = *Options.RemoveObjects == TRemoveObjects::Width    ? TCarvingAxis::Columns
                              : *Options.RemoveObjects == TRemoveObjects::Height ? TCarvingAxis::Lines
                                                                                 : AdvisedRemovalAxis(Workspace);
    const TObjectRemovalResult Removal = RemoveObjects(Workspace, Axis, {Options.ResizeBack});
    if (Removal.Outcome == TObjectRemovalResult::orTooLarge) {
      // The warning box's text, on one line.
      std::string Text = ObjectTooLargeText;
      std::replace(Text.begin(), Text.end(), '\r', ' ');
      const bool Columns = Axis == TCarvingAxis::Columns;
      const int Side = Columns ? Reached.Width : Reached.Height;
      Report.Error(esObjectTooLarge,
                   Job.Input + ": " + Text + " (" + std::to_string(Removal.MarkedLines) + " marked " +
                       (Columns ? "columns" : "rows") + "; at most " +
                       std::to_string(std::max(0, MaxRemovableMarks(Side))) + " of " +
                       std::to_string(Side) + ")");
      return std::nullopt;
    }
    Reached = Removal.Size;
  }
  if (Options.Aspect) Reached = ApplyAspectRatio(Workspace, *Options.Aspect);
  return Reached;
}


// A copy of standard input in a temporary file, so that the loaders read
// it as they read any file: a JPEG (recognised by its first bytes) under a
// ".jpg" name for the JPEG loader, anything else under a name no loader
// takes, so that the standard loader recognises it by its content. The
// file goes with the object, or with the run's temporary folder when the
// run is interrupted.
class TStandardInputCopy {
 public:
  TStandardInputCopy() = default;
  TStandardInputCopy(const TStandardInputCopy &) = delete;
  TStandardInputCopy &operator=(const TStandardInputCopy &) = delete;
  ~TStandardInputCopy() {
    if (!FPath.empty()) unlink(FPath.c_str());
  }

  // Reads In to its end. Answers false with Why when it holds nothing,
  // too much or cannot be read or copied.
  bool Take(std::FILE *In, std::string &Why) {
    std::vector<std::uint8_t> Data;
    std::uint8_t Buffer[1 << 16];
    for (std::size_t N; (N = std::fread(Buffer, 1, sizeof Buffer, In)) > 0;) {
      if (Data.size() + N > MaxStandardInput) {
        Why = "standard input holds more than 1 GiB; pass the picture as a file";
        return false;
      }
      Data.insert(Data.end(), Buffer, Buffer + N);
    }
    if (std::ferror(In)) {
      Why = std::string("cannot read standard input: ") + std::strerror(errno);
      return false;
    }
    if (Data.empty()) {
      Why = "standard input is empty; pipe a picture into it";
      return false;
    }
    const bool Jpeg = Data.size() >= 3 && Data[0] == 0xFF && Data[1] == 0xD8 && Data[2] == 0xFF;
    std::string Pattern = TemporaryFolder() + "/qor-carve-stdin-XXXXXX";
    const int Suffix = Jpeg ? 4 : 0;
    if (Jpeg) Pattern += ".jpg";
    const int Fd = mkstemps(Pattern.data(), Suffix);
    if (Fd < 0) {
      Why = "cannot make a temporary copy of standard input in " + fs::path(Pattern).parent_path().string() +
            ": " + std::strerror(errno);
      return false;
    }
    FPath = Pattern;
    close(Fd);
    if (!WriteFileAtomic(FPath, Data.data(), Data.size(), Why)) {
      Why = "cannot make a temporary copy of standard input: " + Why;
      return false;
    }
    return true;
  }
  const std::string &Path() const { return FPath; }

 private:
  static constexpr std::size_t MaxStandardInput = std::size_t(1) << 30;
  std::string FPath;
};

// Loads, carves and writes one input. Progress, when given a stream, is
// drawn there at once; everything else goes into Report.
void RunJob(const TCarveOptions &Options, const TJob &Job, const TBitmap32 *Mask, std::FILE *Progress,
            TReporter &Report) {
  TBitmap32 Bitmap;
  TQORMetaData Meta;
  bool ByName = true;
  TLoadResult Result;
  if (Options.Info) {
    // Every metadata kind (127), and the picture's size from its headers:
    // the pixels are not decoded.
    Result = LoadFile(nullptr, &Meta, Job.Source, TMetaDataType::FromByte(127), LM_FULLVIEW);
    int Width = 0, Height = 0;
    if (Result != lrFileNotFound) Result = ReadPictureSizeAsLoaded(Job.Source, Width, Height, ByName);
    Report.OutLine(InfoJson(Job.Input, Result, Width, Height, Meta));
  } else {
    Result = LoadPicture(Job.Source, Bitmap, &Meta, TMetaDataType(), ByName);
  }
  if (Result != lrDone && IsStandardStream(Job.Input)) {
    Report.Error(esInput, "-: standard input holds no picture the loaders recognise (load result " +
                              std::to_string(int(Result)) + ")");
    return;
  }
  if (Result != lrDone) {
    Report.Error(esInput, LoadFailureText(Job.Input, Result, ByName));
    return;
  }
  if (Options.Info) return;
  if (Bitmap.Empty()) {
    Report.Error(esInput, Job.Input + ": the loader delivered an empty picture");
    return;
  }
  // The metadata is needed for the outputs and for the orientation.
  TCarriedMetadata Carried;
  const TCarry Carry{&Carried, Options.AutoOrient, Options.Strip};
  if (Options.AutoOrient || Options.Strip != TMetadataStrip::msAll) {
    std::string Why;
    const std::lock_guard<std::mutex> Guard(MetadataLock);
    if (!ReadCarriedMetadata(Job.Source, Carried, Why))
      Report.Warning(Job.Input + ": " + Why + "; the outputs carry none");
  }
  if (Options.AutoOrient && Carried.Orientation > 1)
    Bitmap = OrientUpright(Bitmap, Carried.Orientation);
  const int LoadedWidth = Bitmap.Width(), LoadedHeight = Bitmap.Height();
  if (Options.Reduce && !ReduceToWorkingSize(Bitmap)) {
    Report.Error(esFailure, Job.Input + ": the reduction to the working size failed");
    return;
  }

  const int W = Bitmap.Width(), H = Bitmap.Height();
  if (Mask != nullptr && (Mask->Width() != W || Mask->Height() != H)) {
    Report.Error(esUsage, "--mask " + Options.MaskFile + " is " + SizeText(Mask->Width(), Mask->Height()) +
                              " but " + Job.Input + " is " + SizeText(W, H) +
                              "; the mask must have the picture's size");
    return;
  }
  long long TargetWidth = W, TargetHeight = H;
  if (Options.Carving()) {
    TargetWidth = TargetSide(Options, W, Options.SizeWidth);
    TargetHeight = TargetSide(Options, H, Options.SizeHeight);
    const bool Fits =
        Options.ResizeOnly
            ? CheckResizeTarget(Job.Input, TargetWidth, TargetHeight, Report)
            : CheckTarget(Job.Input, "width", TargetWidth, W, MaximumWidthText, Report) &&
                  CheckTarget(Job.Input, "height", TargetHeight, H, MaximumHeightText, Report);
    if (!Fits) return;
  }
  // Where the files go is checked before the work: a picture set up and
  // carved for nothing would only cost time.
  std::string Why;
  if (!FolderWritable(Job.Output, Why)) {
    Report.Error(esOutput, "cannot write " + Job.Output + ": " + Why);
    return;
  }
  if (!Job.ViewsDir.empty() && !MakeFolders(Job.ViewsDir, Why)) {
    Report.Error(esOutput, "cannot make the views folder " + Job.ViewsDir + ": " + Why);
    return;
  }

  const TEncoding Encoding{Options.Quality, Options.PngLevel};
  std::string Summary = Job.Input + ": " + SizeText(LoadedWidth, LoadedHeight) + " -> ";
  if (Options.Reduce && (W != LoadedWidth || H != LoadedHeight)) Summary += SizeText(W, H) + " -> ";
  TQorQueryPerformanceCounter Stopwatch;
  // Writes the picture, and the views of Views when given, then the
  // summary line: the size Reached, the output and the time on the
  // stopwatch after a carving or a resize; only the output for a picture
  // written as loaded.
  const auto Deliver = [&](const TBitmap32 &Picture, TCarvingHost *Views,
                           std::optional<TCarvingSize> Reached) {
    // The views are encoded while the picture is.
    std::optional<TViewFilesEncoding> ViewsEncoded;
    if (Views) ViewsEncoded.emplace(*Views, Job.ViewsDir, Encoding);
    const bool Written = WritePicture(Picture, Job.Output, Job.Format, Encoding, Report, Carry);
    const bool ViewsWritten = !ViewsEncoded || ViewsEncoded->Write(Report);
    if (!Written || !ViewsWritten) return;
    if (Reached) Summary += SizeText(Reached->Width, Reached->Height) + ", ";
    Summary += Job.Output;
    if (Reached) Summary += ", " + Stopwatch.TimeText();
    if (!Options.Quiet) Report.ErrLine(OneLine(Summary));
  };
  if (Options.Standalone) {
    // The standalone carver: the picture in "YUV444P", carved, and written
    // back as "BGRA32".
    Stopwatch.Start();
    TCarver Carver(std::make_unique<TQorPicture>(&Bitmap, PFMT_YUV444P));
    const TQorPicture &Result = Carver.Carve(int(TargetWidth), int(TargetHeight));
    TBitmap32 Output;
    Result.AssignTo(&Output);
    Stopwatch.Stop();
    Deliver(Output, nullptr, TCarvingSize{Output.Width(), Output.Height()});
  } else if (Options.ResizeOnly) {
    TBitmap32 Resized(static_cast<int>(TargetWidth), static_cast<int>(TargetHeight));
    Stopwatch.Start();
    const bool Done = ResizeBitmap32(Bitmap, Resized, std::uint8_t(Options.Scaler),
                                     Options.Params.empty() ? nullptr : &Options.Params, Options.Threads);
    Stopwatch.Stop();
    if (!Done) {
      Report.Error(esFailure, Job.Input + ": scaler " + std::to_string(Options.Scaler) + " (\"" +
                                  ScalerTable[Options.Scaler].ShortName + "\") could not resize " + SizeText(W, H) +
                                  " to " + SizeText(int(TargetWidth), int(TargetHeight)));
      return;
    }
    Deliver(Resized, nullptr, TCarvingSize{int(TargetWidth), int(TargetHeight)});
  } else if (!Options.Changes() && Job.ViewsDir.empty()) {
    // A conversion: the picture exactly as the loader delivered it.
    Deliver(Bitmap, nullptr, std::nullopt);
  } else {
    TTerminalCarvingHost Host(Progress, fs::path(Job.Input).filename().string());
    Host.OptKeepCentered = Options.KeepCentered;
    Host.OptL2Norm = Options.L2Norm;
    // The energy view is drawn by the seam searches only while "Show energy
    // image" is checked. The views are read when the work is done, so the
    // host takes in only their final drawings: the energy image of the last
    // search, the seams and offsets of the last enlargement step.
    Host.OptShowEnergyImage = !Job.ViewsDir.empty();
    Host.OptViewUpdates = TViewUpdates::Final;
    // Without --views nothing shows or writes the diagnostic views, and
    // the output is wanted once, when the carving is done: none of them is
    // computed on the way. The carving never reads a view.
    const bool CarvingOnly = Job.ViewsDir.empty();
    if (CarvingOnly) Host.OptViews = 0;
    TCarvingHost *const Views = CarvingOnly ? nullptr : &Host;
    TCarvingWorkspace Workspace(Host);
    Workspace.ShowSeams = Options.ShowSeams;
    // Picture set-up: the workspace converts the picture to "YUV444P" and
    // rebuilds its grids and views.
    Workspace.ResetWorkspace(Bitmap);
    // The mask as painting leaves it: both grids classified, and the engine
    // told to read them when anything is marked.
    if (Mask != nullptr) Workspace.MaskActive = ClassifyMaskOverlay(*Mask, Workspace);
    if (Options.Changes()) {
      Stopwatch.Start();
      const std::optional<TCarvingSize> Done =
          RunCommands(Options, Job, Workspace, TargetWidth, TargetHeight, Report);
      if (Done && CarvingOnly) {
        Host.OptViews = 1u << int(TCarvingView::ImageRes);
        Workspace.ShowResult();
      }
      Stopwatch.Stop();
      if (!Done) return;
      Deliver(Host.ViewBitmap(TCarvingView::ImageRes), Views, Done);
    } else {
      // Views without carving: those of the set-up; the picture itself is
      // still written as loaded.
      Deliver(Bitmap, Views, std::nullopt);
    }
  }
}

}  // namespace

int RunCarve(const TCarveOptions &Options, std::FILE *Out, std::FILE *Err, bool ShowProgress,
             std::FILE *In) {
  TReporter Report;
  // Planning errors come before any work and go out at once.
  const auto Finish = [&] {
    TReporter Done;
    Report.PassOn(Out, Err, Done);
    return Done.Status();
  };
  std::vector<TJob> Jobs;
  if (!PlanJobs(Options, Jobs, Report)) return Finish();
  if (Options.ResizeOnly && !CheckScaler(Options, Report)) return Finish();
  if (!Options.Info && (Options.Output.back() == '/' || Jobs.size() > 1)) {
    std::string Why;
    if (!MakeFolders(Options.Output, Why)) {
      Report.Error(esOutput, "cannot make the output folder " + Options.Output + ": " + Why);
      return Finish();
    }
  }
  if (IsStandardStream(Options.Output) && isatty(fileno(Out))) {
    Report.Error(esUsage, "-o - would write a picture to the terminal; redirect standard output "
                          "to a file or a pipe");
    return Finish();
  }
  TStandardInputCopy Stdin;
  for (TJob &Job : Jobs)
    if (IsStandardStream(Job.Input)) {
      std::string Why;
      if (!Stdin.Take(In, Why)) {
        Report.Error(esInput, "-: " + Why);
        return Finish();
      }
      Job.Source = Stdin.Path();
    }
  SetDecodePixelLimit(std::int64_t(Options.MaxMegapixels) * 1000000);
  RegisterProgramLoaders();
  TBitmap32 Mask;
  if (!Options.MaskFile.empty() && !LoadMask(Options.MaskFile, Mask, Report)) return Finish();
  const TBitmap32 *MaskOrNone = Options.MaskFile.empty() ? nullptr : &Mask;

  const std::size_t Count = Jobs.size();
  std::vector<TReporter> Reports(Count);
  // A picture too large for the memory left fails alone; the next input
  // may well fit.
  const auto RunOne = [&](std::size_t I, std::FILE *Progress) {
    try {
      RunJob(Options, Jobs[I], MaskOrNone, Progress, Reports[I]);
    } catch (const std::bad_alloc &) {
      Reports[I].Error(esFailure, Jobs[I].Input + ": out of memory");
    } catch (const std::exception &E) {
      Reports[I].Error(esFailure, Jobs[I].Input + ": " + E.what());
    }
  };
  const std::size_t Workers = std::min<std::size_t>(std::size_t(std::max(Options.Jobs, 1)), Count);
  if (Workers <= 1) {
    for (std::size_t I = 0; I < Count; ++I) {
      RunOne(I, ShowProgress ? Err : nullptr);
      Reports[I].PassOn(Out, Err, Report);
    }
    return Report.Status();
  }

  // Each worker takes the next input and holds one picture at a time, so
  // memory stays bounded by Workers pictures. This thread passes the
  // reports on in input order as they are ready and draws one bar for the
  // batch: the pictures done of all.
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<char> Finished(Count, 0);
  std::size_t DoneCount = 0;
  std::atomic<std::size_t> Next{0};
  std::vector<std::thread> Threads;
  for (std::size_t W = 0; W < Workers; ++W)
    Threads.emplace_back([&] {
      AskLargePagesForThisThread();
      for (std::size_t I; (I = Next++) < Count;) {
        RunOne(I, nullptr);
        {
          const std::lock_guard<std::mutex> Guard(Lock);
          Finished[I] = 1;
          ++DoneCount;
        }
        Changed.notify_all();
      }
    });
  TTerminalCarvingHost Bar(ShowProgress ? Err : nullptr, "");
  Bar.ProgressSetMaximum(int(Count));
  for (std::size_t I = 0; I < Count; ++I) {
    {
      std::unique_lock<std::mutex> Guard(Lock);
      for (;;) {
        Bar.ProgressShow();
        Bar.ProgressSetPosition(int(DoneCount));
        Bar.ProgressSetText(std::to_string(DoneCount) + " of " + std::to_string(Count) + " pictures");
        Bar.ProgressRepaint();
        if (Finished[I]) break;
        Changed.wait(Guard);
      }
    }
    Bar.ProgressHide();
    Reports[I].PassOn(Out, Err, Report);
  }
  for (std::thread &T : Threads) T.join();
  return Report.Status();
}

}  // namespace qor
