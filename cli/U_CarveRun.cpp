#include "U_CarveRun.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QORImageLoaderFactory.h"
#include "QORStdLoader.h"
#include "QorQueryPerformanceCounter.h"
#include "U_AllResamplers.h"
#include "U_BmpWriter.h"
#include "U_CarvingCommands.h"
#include "U_CarvingWorkspace.h"
#include "U_FileLayer.h"
#include "U_InfoJson.h"
#include "U_JpegWriter.h"
#include "U_MaskModel.h"
#include "U_ObjectRemoval.h"
#include "U_Orientation.h"
#include "U_PngWriter.h"
#include "U_WorkingSize.h"
#include "U_TerminalCarvingHost.h"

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

class TReporter {
 public:
  TReporter(std::FILE *Err) : FErr(Err) {}
  void Error(int Status, const std::string &Text) {
    std::fprintf(FErr, "qor-carve: %s\n", Text.c_str());
    std::fflush(FErr);
    if (FStatus == esSuccess) FStatus = Status;
  }
  // A line that changes no status: the work was done, with a loss to know of.
  void Warning(const std::string &Text) {
    std::fprintf(FErr, "qor-carve: warning: %s\n", Text.c_str());
    std::fflush(FErr);
  }
  int Status() const { return FStatus; }

 private:
  std::FILE *FErr;
  int FStatus = esSuccess;
};

// The picture of a file the registry answered 4 for. The registry asks the
// loaders by the file's name only, so a Targa, a ".tiff", a PCX or a PNM
// file finds no loader; the standard loader still recognises them by their
// content, whatever the name. Answers lrDone, or lrNotHandled as the
// registry did, with Bitmap emptied.
TLoadResult LoadByContent(const std::string &Input, TBitmap32 &Bitmap) {
  TQORStdLoader Loader;
  if (Loader.LoadImage(&Bitmap, Input, LM_FULLVIEW) == lrDone) return lrDone;
  Bitmap.Delete();
  return lrNotHandled;
}

// Loads a picture file as every input is loaded: through the registry,
// then by its content when no loader took its name. ByName tells whether a
// loader took the file by its name (for LoadFailureText).
TLoadResult LoadPicture(const std::string &Name, TBitmap32 &Bitmap, TQORMetaData *Meta,
                        TMetaDataType Kinds, bool &ByName) {
  TLoadResult Result = LoadFile(&Bitmap, Meta, Name, Kinds, LM_FULLVIEW);
  // The registry answers 4 as well when the loader that took the name
  // failed and the ones after it did not take the name; its reason stays.
  ByName = Result != lrNotHandled || CanLoadFile(Name);
  if (Result == lrNotHandled) {
    if (!ByName) ResetLoadFailure();
    Result = LoadByContent(Name, Bitmap);
  }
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

bool Encode(const TBitmap32 &Bitmap, TOutputFormat Format, int Quality,
            std::vector<std::uint8_t> &Data, std::string &Why) {
  switch (Format) {
    case TOutputFormat::Jpeg: return EncodeJpeg(Bitmap, Data, Quality, &Why);
    case TOutputFormat::Png: return EncodePng(Bitmap, Data, &Why);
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

// What the input carries and how it reaches the outputs (none for the
// views, which are diagnostics).
struct TCarry {
  const TCarriedMetadata *Meta = nullptr;
  bool Upright = true;
  TMetadataStrip Strip = TMetadataStrip::msNone;
};

// Writes Bitmap under FileName, with the metadata of Carry in a JPEG or
// PNG; reports a failure (esOutput) and answers false. Metadata that cannot
// be written is reported as a warning, and the picture is written without.
bool WritePicture(const TBitmap32 &Bitmap, const std::string &FileName, TOutputFormat Format,
                  int Quality, TReporter &Report, const TCarry &Carry = {}) {
  std::vector<std::uint8_t> Data;
  std::string Why;
  if (!Encode(Bitmap, Format, Quality, Data, Why)) {
    Report.Error(esOutput, "cannot write " + FileName + " as " + FormatName(Format) + ": " + Why);
    return false;
  }
  // A named pipe or a character device named as the output is written
  // into (a program reading the pipe, a terminal); a socket, a folder or a
  // block device is refused.
  if (Carry.Meta && Format != TOutputFormat::Bmp) {
    TCarriedMetadata Meta = *Carry.Meta;
    AdaptCarriedMetadata(Meta, Bitmap.Width(), Bitmap.Height(), Carry.Upright, Carry.Strip);
    if (!EmbedCarriedMetadata(Data, Meta, Why))
      Report.Warning(FileName + ": written without metadata: " + Why);
  }
  if (!WriteFileAtomic(FileName, Data.data(), Data.size(), Why, /*IntoStreams=*/true)) {
    Report.Error(esOutput, "cannot write " + FileName + ": " + Why);
    return false;
  }
  return true;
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
  std::string Output;
  TOutputFormat Format = TOutputFormat::Jpeg;
  std::string ViewsDir;
};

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
    FileFormat = OutputFormatOfName(Output);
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
    const std::string Stem = fs::path(Input).stem().string();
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
  for (const std::string &Param : Options.Params) {
    if (Row.BackEnd == TScalerBackEnd::sbSwscale) {
      if (!IsNumber(Param)) {
        Report.Error(esUsage, "--param " + Param + ": " + Name + " takes a number per --param (e.g. --param 0.5)");
        return false;
      }
      continue;
    }
    if (Row.BackEnd != TScalerBackEnd::sbOwn) continue;
    const auto Kernel = CreateKernel(Row.Id);
    const std::string Prefix = std::string(Kernel->ClassName()) + ".";
    std::string Known;
    bool Found = false;
    const size_t Eq = Param.find('=');
    for (const TPublishedProperty &Property : Kernel->PublishedProperties()) {
      Known += (Known.empty() ? "" : ", ") + Prefix + Property.Name;
      if (Eq != std::string::npos && AsciiLower(Param.substr(0, Eq)) == AsciiLower(Prefix + Property.Name))
        Found = true;
    }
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

bool FolderWritable(const std::string &FileName, std::string &Why) {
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

// Writes the views that hold a picture into Folder (made beforehand);
// answers false when one could not be written (reported).
bool WriteViews(TCarvingHost &Host, const std::string &Folder, TReporter &Report) {
  bool Written = true;
  for (const TViewFile &View : ViewFiles) {
    const TBitmap32 &Bitmap = Host.ViewBitmap(View.View);
    if (!Bitmap.Empty())
      Written = WritePicture(Bitmap, (fs::path(Folder) / View.FileName).string(), TOutputFormat::Png,
                             0, Report) && Written;
  }
  return Written;
}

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

void RunJob(const TCarveOptions &Options, const TJob &Job, const TBitmap32 *Mask, std::FILE *Out,
            std::FILE *Err, bool ShowProgress, TReporter &Report) {
  TBitmap32 Bitmap;
  TQORMetaData Meta;
  // --info asks for every kind (127); carving and conversion for none.
  const TMetaDataType Kinds = TMetaDataType::FromByte(Options.Info ? 127 : 0);
  bool ByName = false;
  const TLoadResult Result = LoadPicture(Job.Input, Bitmap, &Meta, Kinds, ByName);
  if (Options.Info) {
    std::fprintf(Out, "%s\n", InfoJson(Job.Input, Result, Bitmap, Meta).c_str());
    std::fflush(Out);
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
    if (!ReadCarriedMetadata(Job.Input, Carried, Why))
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
  if (Options.ResizeOnly) {
    TargetWidth = TargetSide(Options, W, Options.SizeWidth);
    TargetHeight = TargetSide(Options, H, Options.SizeHeight);
    if (!CheckResizeTarget(Job.Input, TargetWidth, TargetHeight, Report)) return;
  } else if (Options.Carving()) {
    TargetWidth = TargetSide(Options, W, Options.SizeWidth);
    TargetHeight = TargetSide(Options, H, Options.SizeHeight);
    if (!CheckTarget(Job.Input, "width", TargetWidth, W, MaximumWidthText, Report) ||
        !CheckTarget(Job.Input, "height", TargetHeight, H, MaximumHeightText, Report))
      return;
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

  std::string Summary = Job.Input + ": " + SizeText(LoadedWidth, LoadedHeight) + " -> ";
  if (Options.Reduce && (W != LoadedWidth || H != LoadedHeight)) Summary += SizeText(W, H) + " -> ";
  if (Options.ResizeOnly) {
    TBitmap32 Resized(static_cast<int>(TargetWidth), static_cast<int>(TargetHeight));
    TQorQueryPerformanceCounter Stopwatch;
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
    if (!WritePicture(Resized, Job.Output, Job.Format, Options.Quality, Report, Carry)) return;
    Summary += SizeText(int(TargetWidth), int(TargetHeight)) + ", " + Job.Output + ", " + Stopwatch.TimeText();
  } else if (!Options.Changes() && Job.ViewsDir.empty()) {
    // A conversion: the picture exactly as the loader delivered it.
    if (!WritePicture(Bitmap, Job.Output, Job.Format, Options.Quality, Report, Carry)) return;
    Summary += Job.Output;
  } else {
    TTerminalCarvingHost Host(ShowProgress ? Err : nullptr, fs::path(Job.Input).filename().string());
    Host.OptKeepCentered = Options.KeepCentered;
    Host.OptL2Norm = Options.L2Norm;
    // The energy view is drawn by the seam searches only while "Show energy
    // image" is checked.
    Host.OptShowEnergyImage = !Job.ViewsDir.empty();
    TCarvingWorkspace Workspace(Host);
    Workspace.ShowSeams = Options.ShowSeams;
    // Picture set-up: the workspace converts the picture to "YUV444P" and
    // rebuilds its grids and views.
    Workspace.ResetWorkspace(Bitmap);
    // The mask as painting leaves it: both grids classified, and the engine
    // told to read them when anything is marked.
    if (Mask != nullptr) Workspace.MaskActive = ClassifyMaskOverlay(*Mask, Workspace);
    if (Options.Changes()) {
      TQorQueryPerformanceCounter Stopwatch;
      Stopwatch.Start();
      const std::optional<TCarvingSize> Done =
          RunCommands(Options, Job, Workspace, TargetWidth, TargetHeight, Report);
      Stopwatch.Stop();
      if (!Done) return;
      const TCarvingSize Reached = *Done;
      const TBitmap32 &Output = Host.ViewBitmap(TCarvingView::ImageRes);
      const bool Written =
          WritePicture(Output, Job.Output, Job.Format, Options.Quality, Report, Carry);
      const bool ViewsWritten = Job.ViewsDir.empty() || WriteViews(Host, Job.ViewsDir, Report);
      if (!Written || !ViewsWritten) return;
      Summary += SizeText(Reached.Width, Reached.Height) + ", " + Job.Output + ", " +
                 Stopwatch.TimeText();
    } else {
      // Views without carving: those of the set-up; the picture itself is
      // still written as loaded.
      const bool Written =
          WritePicture(Bitmap, Job.Output, Job.Format, Options.Quality, Report, Carry);
      const bool ViewsWritten = WriteViews(Host, Job.ViewsDir, Report);
      if (!Written || !ViewsWritten) return;
      Summary += Job.Output;
    }
  }
  if (!Options.Quiet) {
    std::fprintf(Err, "%s\n", Summary.c_str());
    std::fflush(Err);
  }
}

}  // namespace

int RunCarve(const TCarveOptions &Options, std::FILE *Out, std::FILE *Err, bool ShowProgress) {
  TReporter Report(Err);
  std::vector<TJob> Jobs;
  if (!PlanJobs(Options, Jobs, Report)) return Report.Status();
  if (Options.ResizeOnly && !CheckScaler(Options, Report)) return Report.Status();
  if (!Options.Info && (Options.Output.back() == '/' || Jobs.size() > 1)) {
    std::string Why;
    if (!MakeFolders(Options.Output, Why)) {
      Report.Error(esOutput, "cannot make the output folder " + Options.Output + ": " + Why);
      return Report.Status();
    }
  }
  RegisterProgramLoaders();
  TBitmap32 Mask;
  if (!Options.MaskFile.empty() && !LoadMask(Options.MaskFile, Mask, Report)) return Report.Status();
  const TBitmap32 *MaskOrNone = Options.MaskFile.empty() ? nullptr : &Mask;
  for (const TJob &Job : Jobs) {
    // A picture too large for the memory left fails alone; the next input
    // may well fit.
    try {
      RunJob(Options, Job, MaskOrNone, Out, Err, ShowProgress, Report);
    } catch (const std::bad_alloc &) {
      Report.Error(esFailure, Job.Input + ": out of memory");
    } catch (const std::exception &E) {
      Report.Error(esFailure, Job.Input + ": " + E.what());
    }
  }
  return Report.Status();
}

}  // namespace qor
