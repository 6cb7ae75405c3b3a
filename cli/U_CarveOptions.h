#pragma once
// The command line of qor-carve: its options, their checks and the help
// text. Parsing only reads the arguments; it touches no file.
//
//   qor-carve [options] INPUT... -o OUTPUT
//
// Long options follow the getopt_long conventions (either "--size 600x" or
// "--size=600x", unambiguous abbreviations accepted, letters grouped,
// options and inputs in any order, "--" ending the options).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "U_CarriedMetadata.h"
#include "U_CarvingCommands.h"
#include "U_PngWriter.h"

namespace qor {

// The program's exit statuses.
enum TExitStatus : int {
  esSuccess = 0,
  esFailure = 1,  // anything unexpected, such as running out of memory
  esUsage = 2,   // unknown option, malformed value, target beyond the limits
  esInput = 3,   // an input missing or not loadable
  esOutput = 4,  // an output (picture or view) not writable
  esObjectTooLarge = 5,  // --remove-objects: the marked object spans too much of the picture
};

// --remove-objects: "Remove by width", "Remove by height", or the one the
// mask extent advises.
enum class TRemoveObjects { Width, Height, Auto };

// The picture formats qor-carve writes.
enum class TOutputFormat { Jpeg, Png, Bmp };

// ".jpg" for Jpeg, ".png", ".bmp".
const char *OutputFormatExtension(TOutputFormat Format);
// The format of a file name by its extension (".jpg", ".jpeg", ".png",
// ".bmp", any case); nothing for any other extension or none.
std::optional<TOutputFormat> OutputFormatOfName(const std::string &FileName);

// A scale of P percent kept exactly as the fraction Numerator / Denominator
// of a percent (Denominator a power of ten), so that "33.5%" rounds as the
// decimal it is.
struct TScalePercent {
  std::int64_t Numerator = 100;
  std::int64_t Denominator = 1;
};

// Side * P / 100, rounded to the nearest integer, halves to even.
std::int64_t ScaleSide(std::int64_t Side, const TScalePercent &Scale);

struct TCarveOptions {
  std::vector<std::string> Inputs;
  std::string Output;  // -o; empty with --info
  // Carving: --size (a side of 0 keeps the picture's) or --scale.
  bool HasSize = false;
  int SizeWidth = 0;
  int SizeHeight = 0;
  bool HasScale = false;
  TScalePercent Scale;
  int Steps = 1;
  bool KeepCentered = false;
  bool ShowSeams = false;
  bool L2Norm = false;
  std::string ViewsDir;
  // --standalone: carve with TCarver instead of the workspace.
  bool Standalone = false;
  // A plain resize instead of carving (--resize-only): the scaler of the
  // table, its kernel parameters (name=value lines, or numbers for
  // libswscale) and the worker threads.
  bool ResizeOnly = false;
  int Scaler = 9;
  bool HasScaler = false;
  std::vector<std::string> Params;
  int Threads = 1;
  bool HasThreads = false;
  // The window's reduction on opening, before anything else.
  bool Reduce = false;
  // The mask: a picture of the input's size whose red marks remove and
  // green marks protect.
  std::string MaskFile;
  std::optional<TRemoveObjects> RemoveObjects;
  bool ResizeBack = true;  // cleared by --no-resize-back
  std::optional<TAspectRatio> Aspect;
  // Metadata instead of carving.
  bool Info = false;
  // What the outputs carry: the pixels are turned upright by the EXIF
  // orientation unless --no-auto-orient; --strip drops all metadata,
  // --strip=gps only the location.
  bool AutoOrient = true;
  TMetadataStrip Strip = TMetadataStrip::msNone;
  // Input: pictures above this many million pixels are refused unread.
  int MaxMegapixels = 120;
  // Output.
  int Quality = 90;
  int PngLevel = PngLevelDefault;  // --png-level 0-9
  std::optional<TOutputFormat> Format;  // --format, for folder outputs
  bool Quiet = false;
  // Inputs carved at once; 0 until read: as many as the processors the
  // process may run on.
  int Jobs = 0;
  // Answered at once.
  bool Help = false;
  bool Version = false;
  bool ListScalers = false;

  // --size or --scale: "Apply".
  bool Carving() const { return HasSize || HasScale; }
  // Any command that changes the picture.
  bool Changes() const { return Carving() || RemoveObjects || Aspect; }
};

// The input and output name that stand for standard input and output.
inline constexpr char StandardStreamName[] = "-";

// Reads the arguments into Options. On a usage error answers false with
// Error holding one line (without the program's name) that says what is
// wrong and, where it helps, what was meant.
[[nodiscard]] bool ParseCarveOptions(int Argc, char **Argv, TCarveOptions &Options,
                                     std::string &Error);

// The text of --help.
std::string CarveHelpText();
// The text of --version: "qor-carve " and the project's version.
std::string CarveVersionText();
// The text of --list-scalers: one line per row of the scaler table, tab
// separated: index, short name, long name, "available" or "missing
// (<library>)".
std::string ScalerListText();

// The option names, without their dashes, and the one nearest to Name by
// edit distance (a letter typed, dropped, changed or two letters swapped),
// if one is near enough to be a likely typo.
const std::vector<std::string> &CarveOptionNames();
std::optional<std::string> NearestOptionName(const std::string &Name);

}  // namespace qor
