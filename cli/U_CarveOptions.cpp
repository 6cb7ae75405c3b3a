#include "U_CarveOptions.h"

#include <algorithm>
#include <cctype>
#include <climits>

#ifndef QOR_VERSION
#define QOR_VERSION "unknown"
#endif

namespace qor {

namespace {

// The options: long name, short letter (0 for none), whether a value follows,
// and whether it may be left out (then it can only be given after "=", as
// getopt_long reads an optional argument).
struct TOptionSpec {
  const char *Name;
  char Short;
  bool TakesValue;
  bool ValueOptional = false;
};

const TOptionSpec OptionSpecs[] = {
    {"size", 0, true},
    {"scale", 0, true},
    {"steps", 0, true},
    {"keep-centered", 0, false},
    {"show-seams", 0, false},
    {"l2", 0, false},
    {"views", 0, true},
    {"info", 0, false},
    {"no-auto-orient", 0, false},
    {"strip", 0, false, true},
    {"quality", 0, true},
    {"format", 0, true},
    {"output", 'o', true},
    {"quiet", 'q', false},
    {"help", 'h', false},
    {"version", 'V', false},
};

// An example of each option that takes a value, for the error messages.
std::string ExampleOf(const std::string &Name) {
  if (Name == "size") return "--size 800x600, --size 800x or --size x600";
  if (Name == "scale") return "--scale 75%";
  if (Name == "steps") return "--steps 4";
  if (Name == "views") return "--views views/";
  if (Name == "quality") return "--quality 85";
  if (Name == "format") return "--format png";
  if (Name == "strip") return "--strip or --strip=gps";
  if (Name == "output") return "-o carved.jpg";
  return "";
}

std::string Lower(std::string Text) {
  for (char &C : Text) C = char(std::tolower(static_cast<unsigned char>(C)));
  return Text;
}

bool AllDigits(const std::string &Text) {
  return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char C) {
    return C >= '0' && C <= '9';
  });
}

// Reads a decimal whole number of at most 18 digits (so it fits in 64 bits
// with room to compare); false for anything else.
bool ReadDigits(const std::string &Text, std::int64_t &Value) {
  std::size_t Start = 0;
  while (Start + 1 < Text.size() && Text[Start] == '0') ++Start;
  if (!AllDigits(Text) || Text.size() - Start > 18) return false;
  Value = 0;
  for (std::size_t I = Start; I < Text.size(); ++I) Value = Value * 10 + (Text[I] - '0');
  return true;
}

// A whole number in Min..Max for the option Name. Leading zeros are fine;
// signs, spaces and fractions are not.
bool ParseWhole(const std::string &Name, const std::string &Text, std::int64_t Min,
                std::int64_t Max, int &Result, std::string &Error) {
  std::string Digits = Text;
  const bool Negative = !Digits.empty() && Digits[0] == '-';
  if (Negative) Digits.erase(0, 1);
  if (!AllDigits(Digits)) {
    Error = "--" + Name + ": '" + Text + "' is not a whole number (e.g. " + ExampleOf(Name) + ")";
    return false;
  }
  std::int64_t Value = 0;
  const bool Fits = ReadDigits(Digits, Value);
  if (Negative && (Value != 0 || !Fits)) {
    Error = "--" + Name + ": " + Text + " is negative; the value must be at least " +
            std::to_string(Min);
    return false;
  }
  if (!Fits || Value > Max) {
    Error = "--" + Name + ": " + Text + " is too large; the value must be at most " +
            std::to_string(Max);
    return false;
  }
  if (Value < Min) {
    Error = "--" + Name + ": " + Text + " is too small; the value must be at least " +
            std::to_string(Min);
    return false;
  }
  Result = int(Value);
  return true;
}

// One side of --size: empty keeps the picture's side (0), otherwise
// 1..INT_MAX pixels.
bool ParseSide(const std::string &Text, const std::string &Whole, const char *Which, int &Side,
               std::string &Error) {
  if (Text.empty()) {
    Side = 0;
    return true;
  }
  std::int64_t Value = 0;
  if (!AllDigits(Text)) {
    Error = "--size: '" + Whole + "' is not WxH, Wx or xH in whole pixels (e.g. " +
            ExampleOf("size") + ")";
    return false;
  }
  if (!ReadDigits(Text, Value) || Value > INT_MAX) {
    Error = "--size: the " + std::string(Which) + " " + Text + " is too large";
    return false;
  }
  if (Value == 0) {
    Error = "--size: the " + std::string(Which) + " must be at least 1 pixel, got 0";
    return false;
  }
  Side = int(Value);
  return true;
}

bool ParseSize(const std::string &Text, TCarveOptions &Options, std::string &Error) {
  const std::size_t X = Text.find_first_of("xX");
  if (X == std::string::npos || Text.size() == 1) {
    Error = "--size: '" + Text + "' is not WxH, Wx or xH (e.g. " + ExampleOf("size") + ")";
    return false;
  }
  if (!ParseSide(Text.substr(0, X), Text, "width", Options.SizeWidth, Error) ||
      !ParseSide(Text.substr(X + 1), Text, "height", Options.SizeHeight, Error))
    return false;
  Options.HasSize = true;
  return true;
}

// "75%", "75", "33.5%": at most 9 digits before the point and 9 after, and
// more than 0.
bool ParseScale(const std::string &Text, TCarveOptions &Options, std::string &Error) {
  std::string Number = Text;
  if (!Number.empty() && Number.back() == '%') Number.pop_back();
  const std::size_t Point = Number.find('.');
  const std::string Whole = Number.substr(0, Point);
  const std::string Fraction = Point == std::string::npos ? "" : Number.substr(Point + 1);
  const bool Shape = (AllDigits(Whole) || (Whole.empty() && !Fraction.empty())) &&
                     (Point == std::string::npos || AllDigits(Fraction));
  if (!Shape) {
    Error = "--scale: '" + Text + "' is not a percentage (e.g. " + ExampleOf("scale") + ")";
    return false;
  }
  std::int64_t W = 0, F = 0;
  if (!ReadDigits(Whole.empty() ? "0" : Whole, W) || W > 999999999 || Fraction.size() > 9) {
    Error = "--scale: '" + Text + "' has too many digits (at most 9 before and 9 after the point)";
    return false;
  }
  if (!Fraction.empty()) (void)ReadDigits(Fraction, F);
  std::int64_t Denominator = 1;
  for (std::size_t I = 0; I < Fraction.size(); ++I) Denominator *= 10;
  if (W == 0 && F == 0) {
    Error = "--scale: the percentage must be more than 0, got '" + Text + "'";
    return false;
  }
  Options.HasScale = true;
  Options.Scale.Numerator = W * Denominator + F;
  Options.Scale.Denominator = Denominator;
  return true;
}

// --strip alone drops every block; --strip=gps only the location.
bool ParseStrip(const std::string &Text, bool Given, TCarveOptions &Options, std::string &Error) {
  if (!Given) {
    Options.Strip = TMetadataStrip::msAll;
  } else if (Lower(Text) == "gps") {
    Options.Strip = TMetadataStrip::msGps;
  } else {
    Error = "--strip: '" + Text + "' is not gps (e.g. " + ExampleOf("strip") + ")";
    return false;
  }
  return true;
}

bool ParseFormat(const std::string &Text, TCarveOptions &Options, std::string &Error) {
  const std::string Name = Lower(Text);
  if (Name == "jpg" || Name == "jpeg") {
    Options.Format = TOutputFormat::Jpeg;
  } else if (Name == "png") {
    Options.Format = TOutputFormat::Png;
  } else if (Name == "bmp") {
    Options.Format = TOutputFormat::Bmp;
  } else {
    Error = "--format: '" + Text + "' is not one of jpg, png, bmp";
    return false;
  }
  return true;
}

// Edit distance with adjacent swaps counted as one edit.
std::size_t EditDistance(const std::string &A, const std::string &B) {
  std::vector<std::vector<std::size_t>> D(A.size() + 1, std::vector<std::size_t>(B.size() + 1));
  for (std::size_t I = 0; I <= A.size(); ++I) D[I][0] = I;
  for (std::size_t J = 0; J <= B.size(); ++J) D[0][J] = J;
  for (std::size_t I = 1; I <= A.size(); ++I)
    for (std::size_t J = 1; J <= B.size(); ++J) {
      const std::size_t Cost = A[I - 1] == B[J - 1] ? 0 : 1;
      D[I][J] = std::min({D[I - 1][J] + 1, D[I][J - 1] + 1, D[I - 1][J - 1] + Cost});
      if (I > 1 && J > 1 && A[I - 1] == B[J - 2] && A[I - 2] == B[J - 1])
        D[I][J] = std::min(D[I][J], D[I - 2][J - 2] + 1);
    }
  return D[A.size()][B.size()];
}

// The message for a word that names no option: the long option it was
// probably meant to be, or the list an abbreviation could stand for.
std::string UnknownLongOption(const std::string &Name) {
  const std::string Text = "unknown option '--" + Name + "'";
  if (const auto Near = NearestOptionName(Name)) return Text + "; did you mean '--" + *Near + "'?";
  return Text + " (see qor-carve --help)";
}

// "-size": a long option typed with one dash reads as the letters s, i, z, e.
std::string UnknownShortOption(const std::string &Word, char Letter) {
  const std::string Name = Word.substr(1, Word.find('=') - 1);
  if (Name.size() > 1) {
    const std::string Text = "unknown option '" + Word.substr(0, Word.find('=')) + "'";
    for (const std::string &Known : CarveOptionNames())
      if (Known == Name) return Text + "; long options take two dashes: '--" + Known + "'";
    if (const auto Near = NearestOptionName(Name)) return Text + "; did you mean '--" + *Near + "'?";
  }
  return "unknown option '-" + std::string(1, Letter) + "' (see qor-carve --help)";
}

const TOptionSpec *FindShort(char Letter) {
  for (const TOptionSpec &Spec : OptionSpecs)
    if (Spec.Short != 0 && Spec.Short == Letter) return &Spec;
  return nullptr;
}

// The option a long name stands for: an exact name, or the only option the
// name abbreviates. Error explains a miss.
const TOptionSpec *FindLong(const std::string &Name, std::string &Error) {
  std::vector<const TOptionSpec *> Matches;
  for (const TOptionSpec &Spec : OptionSpecs) {
    if (Name == Spec.Name) return &Spec;
    if (!Name.empty() && std::string(Spec.Name).rfind(Name, 0) == 0) Matches.push_back(&Spec);
  }
  if (Matches.size() == 1) return Matches[0];
  if (Matches.size() > 1) {
    std::string List;
    for (const TOptionSpec *M : Matches) List += std::string(List.empty() ? "--" : ", --") + M->Name;
    Error = "option '--" + Name + "' is ambiguous; did you mean one of " + List + "?";
  } else {
    Error = UnknownLongOption(Name);
  }
  return nullptr;
}

std::string Shown(const TOptionSpec &Spec) {
  std::string Text = Spec.Short != 0 ? "-" : "--";
  if (Spec.Short != 0)
    Text += Spec.Short;
  else
    Text += Spec.Name;
  return Text;
}

// Stores the option's effect in Options.
bool ApplyOption(const TOptionSpec &Spec, const std::string &Value, TCarveOptions &Options,
                 std::string &Error, bool ValueGiven = false) {
  const std::string Name = Spec.Name;
  if (Name == "strip") return ParseStrip(Value, ValueGiven, Options, Error);
  if (Name == "size") return ParseSize(Value, Options, Error);
  if (Name == "scale") return ParseScale(Value, Options, Error);
  if (Name == "steps") return ParseWhole("steps", Value, 1, 1000000000, Options.Steps, Error);
  if (Name == "quality") return ParseWhole("quality", Value, 1, 100, Options.Quality, Error);
  if (Name == "format") return ParseFormat(Value, Options, Error);
  if (Name == "views" || Name == "output") {
    if (Value.empty()) {
      Error = Shown(Spec) + ": the name is empty (e.g. " + ExampleOf(Name) + ")";
      return false;
    }
    (Name == "views" ? Options.ViewsDir : Options.Output) = Value;
    return true;
  }
  if (Name == "keep-centered") Options.KeepCentered = true;
  if (Name == "show-seams") Options.ShowSeams = true;
  if (Name == "l2") Options.L2Norm = true;
  if (Name == "info") Options.Info = true;
  if (Name == "no-auto-orient") Options.AutoOrient = false;
  if (Name == "quiet") Options.Quiet = true;
  if (Name == "help") Options.Help = true;
  if (Name == "version") Options.Version = true;
  return true;
}

// Reads the words into Options, in the manner of getopt_long: "--name",
// "--name=value", "--name value", abbreviations, "-o value", "-ovalue",
// letters grouped ("-qh"), "--" ending the options, and inputs anywhere.
bool ReadWords(int Argc, char **Argv, TCarveOptions &Options, std::string &Error) {
  bool OptionsEnded = false;
  for (int I = 1; I < Argc; ++I) {
    const std::string Word = Argv[I];
    if (OptionsEnded || Word.size() < 2 || Word[0] != '-') {
      Options.Inputs.push_back(Word);
      continue;
    }
    if (Word == "--") {
      OptionsEnded = true;
      continue;
    }
    if (Word[1] == '-') {
      const std::size_t Equals = Word.find('=');
      const std::string Name = Word.substr(2, Equals == std::string::npos ? std::string::npos : Equals - 2);
      const TOptionSpec *Spec = FindLong(Name, Error);
      if (!Spec) return false;
      std::string Value;
      if (Equals != std::string::npos) {
        if (!Spec->TakesValue && !Spec->ValueOptional) {
          Error = "option '--" + std::string(Spec->Name) + "' takes no value";
          return false;
        }
        Value = Word.substr(Equals + 1);
      } else if (Spec->TakesValue) {
        if (I + 1 >= Argc) {
          Error = "option '--" + std::string(Spec->Name) + "' needs a value (e.g. " +
                  ExampleOf(Spec->Name) + ")";
          return false;
        }
        Value = Argv[++I];
      }
      if (!ApplyOption(*Spec, Value, Options, Error, Equals != std::string::npos)) return false;
      continue;
    }
    for (std::size_t J = 1; J < Word.size(); ++J) {
      const TOptionSpec *Spec = FindShort(Word[J]);
      if (!Spec) {
        Error = UnknownShortOption(Word, Word[J]);
        return false;
      }
      std::string Value;
      if (Spec->TakesValue) {
        if (J + 1 < Word.size()) {
          Value = Word.substr(J + 1);
        } else if (I + 1 < Argc) {
          Value = Argv[++I];
        } else {
          Error = "option '" + Shown(*Spec) + "' needs a value (e.g. " + ExampleOf(Spec->Name) + ")";
          return false;
        }
      }
      if (!ApplyOption(*Spec, Value, Options, Error)) return false;
      if (Spec->TakesValue) break;
    }
  }
  return true;
}

}  // namespace

const char *OutputFormatExtension(TOutputFormat Format) {
  switch (Format) {
    case TOutputFormat::Jpeg: return ".jpg";
    case TOutputFormat::Png: return ".png";
    case TOutputFormat::Bmp: return ".bmp";
  }
  return "";
}

std::optional<TOutputFormat> OutputFormatOfName(const std::string &FileName) {
  const std::size_t Slash = FileName.find_last_of('/');
  const std::size_t Dot = FileName.find_last_of('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return std::nullopt;
  const std::string Extension = Lower(FileName.substr(Dot));
  if (Extension == ".jpg" || Extension == ".jpeg") return TOutputFormat::Jpeg;
  if (Extension == ".png") return TOutputFormat::Png;
  if (Extension == ".bmp") return TOutputFormat::Bmp;
  return std::nullopt;
}

std::int64_t ScaleSide(std::int64_t Side, const TScalePercent &Scale) {
  // Side * Numerator fits easily in 128 bits (at most 2^31 * 10^18); the
  // quotient by 100 * Denominator is then rounded exactly.
  const __int128 Num = __int128(Side) * Scale.Numerator;
  const __int128 Den = __int128(100) * Scale.Denominator;
  __int128 Quotient = Num / Den;
  const __int128 Twice = 2 * (Num % Den);
  if (Twice > Den || (Twice == Den && (Quotient & 1) != 0)) ++Quotient;
  return Quotient > INT64_MAX ? INT64_MAX : std::int64_t(Quotient);
}

const std::vector<std::string> &CarveOptionNames() {
  static const std::vector<std::string> Names = [] {
    std::vector<std::string> Result;
    for (const TOptionSpec &Spec : OptionSpecs) Result.emplace_back(Spec.Name);
    return Result;
  }();
  return Names;
}

std::optional<std::string> NearestOptionName(const std::string &Name) {
  std::optional<std::string> Best;
  std::size_t BestDistance = SIZE_MAX;
  for (const std::string &Known : CarveOptionNames()) {
    const std::size_t D = EditDistance(Lower(Name), Known);
    if (D < BestDistance) {
      BestDistance = D;
      Best = Known;
    }
  }
  // Two edits are a typo in a longer name; in a name of two or three
  // letters they would make anything a match.
  const std::size_t Allowed = Name.size() <= 3 ? 1 : Name.size() <= 5 ? 2 : 3;
  if (!Best || BestDistance > Allowed) return std::nullopt;
  return Best;
}

bool ParseCarveOptions(int Argc, char **Argv, TCarveOptions &Options, std::string &Error) {
  Options = TCarveOptions();
  if (!ReadWords(Argc, Argv, Options, Error)) return false;
  if (Options.Help || Options.Version) return true;

  if (Options.Inputs.empty()) {
    Error = "no input picture given (usage: qor-carve [options] INPUT... -o OUTPUT; see qor-carve --help)";
    return false;
  }
  if (Options.HasSize && Options.HasScale) {
    Error = "--size and --scale both set the target; give only one of them";
    return false;
  }
  if (Options.Info) {
    const char *Other = !Options.Output.empty() ? "-o"
                        : Options.Carving()     ? (Options.HasSize ? "--size" : "--scale")
                        : !Options.ViewsDir.empty() ? "--views"
                                                    : nullptr;
    if (Other) {
      Error = std::string("--info only prints metadata and writes nothing; leave out ") + Other;
      return false;
    }
    return true;
  }
  if (!Options.Carving()) {
    const char *Needs = Options.Steps != 1     ? "--steps"
                        : Options.KeepCentered ? "--keep-centered"
                        : Options.ShowSeams    ? "--show-seams"
                        : Options.L2Norm       ? "--l2"
                                               : nullptr;
    if (Needs) {
      Error = std::string(Needs) + " only acts while carving; add --size or --scale";
      return false;
    }
  }
  if (Options.Output.empty()) {
    Error = "no output given; add -o OUTPUT (a file such as carved.jpg, or a folder such as out/)";
    return false;
  }
  return true;
}

std::string CarveVersionText() { return std::string("qor-carve ") + QOR_VERSION + "\n"; }

std::string CarveHelpText() {
  return R"(Usage: qor-carve [options] INPUT... -o OUTPUT
       qor-carve --info INPUT...

Resizes photographs by seam carving, as the window's "Apply" does with
"Multi-step process" unchecked: the width first, then the height; a
reduction removes seams of least energy, an enlargement inserts them.
Without --size or --scale the picture is written exactly as it was
loaded (turned upright, see Metadata), so qor-carve also converts between
formats without loss, of the pixels and of the metadata.

Inputs are read by the program's loaders: JPEG (.jpg, .jpeg) and, by
extension, .bmp .png .tif .gif .ico .rpf .bga .pic .sgi .cut .pal .psd .eps.
A file whose name no loader takes is recognised by its content: Targa,
TIFF, PCX, PPM/PGM/PBM, SGI, Photoshop, PNG, GIF, icons and Windows
bitmaps are read whatever their name (in.tga, scan.tiff, page.pcx, a.ppm).

Carving:
  --size WxH         Target width and height in pixels. Leave a side out to
                     keep it.      --size 800x600   --size 800x   --size x600
  --scale P%         Both sides scaled to P percent, rounded to the nearest
                     pixel (halves to even); decimals allowed.  --scale 75%
                     A target may be at most 2 x side - 1 ("Maximum width.",
                     "Maximum height.") and at least 1.
  --steps N          Enlarge in N steps (default 1, "Steps :"): each step
                     inserts its share of the seams into the picture the
                     step before made.     --size 1200x --steps 4
  --keep-centered    Seams end alternately in the left and right half
                     ("Keep centered").            --scale 80% --keep-centered
  --show-seams       Mark the removed or inserted seams in the output
                     ("Show seams").               --size 600x --show-seams
  --l2               Use the L2 norm for the energy ("L2-Norm").
                                                   --size 600x --l2
  --views DIR        Also write the diagnostic views the run produced as PNG:
                     edge.png ("Edge detection"), energy.png ("Energy image"),
                     seams.png ("Source image with seams", enlargements),
                     offsets.png ("Offset visualization", enlargements).
                     Without --size or --scale only edge.png, of the
                     picture as loaded. With several inputs each gets
                     DIR/NAME/.    --size 600x --views views/

Output:
  -o, --output OUT   The file to write; its extension picks the format:
                     .jpg/.jpeg (baseline JPEG), .png (keeps alpha),
                     .bmp (32-bit Windows bitmap, keeps alpha, carries no
                     metadata). A name
                     ending in "/" or an existing folder takes one output per
                     input, named after the input.   -o carved.png   -o out/
                     Files are written to a temporary name in the same
                     folder and then renamed, never left half-written.
  --format F         Format of the files written into a folder: jpg
                     (default), png or bmp.   --format png -o out/
  --quality Q        JPEG quality 1-100 (default 90).   --quality 95
  -q, --quiet        No progress bar and no summary lines.

Metadata:
  A photograph is turned upright by its EXIF orientation before carving,
  so --size 600x is 600 pixels wide as the picture is shown; the output is
  written upright, with orientation 1. JPEG and PNG outputs keep what the
  input carries: EXIF (camera, dates, exposure, GPS), the ICC colour
  profile (byte for byte), XMP and IPTC (ratings, captions, keywords), the
  JPEG comment, and into PNG outputs a PNG input's text chunks. Changed on
  the way: the EXIF pixel dimensions become the output's, the orientation
  becomes 1, and the embedded thumbnail is dropped (it would show the
  picture before carving). BMP outputs carry no metadata.
  --no-auto-orient   Carve the pixels as stored and keep the orientation
                     tag as it was.     --size 600x --no-auto-orient
  --strip            Write no metadata at all, for publishing without
                     camera or location.          --strip photo.jpg
  --strip=gps        Drop only the location (EXIF GPS, XMP exif:GPS...)
                     and keep the rest.           --strip=gps photo.jpg
  --info             Print one JSON object per input on standard output
                     (file times and size, picture size, EXIF orientation,
                     XMP ratings, IPTC datasets, interest and comment) and
                     carve nothing.                qor-carve --info photo.jpg

  -h, --help         Show this help and exit.
  -V, --version      Show the version and exit.

A progress bar is drawn on standard error when it is a terminal; one
summary line per input follows, with the sizes and the carving time.

Examples:
  qor-carve --size 600x photo.jpg -o narrower.jpg
  qor-carve --scale 125% --steps 3 --views views/ photo.png -o wider.png
  qor-carve in.tga -o out.png                           (lossless conversion)
  qor-carve --size x480 --format png *.jpg -o out/      (a folder of pictures)

Exit status:
  0  success
  1  an unexpected failure (such as running out of memory)
  2  bad usage: unknown option, malformed value, an output extension other
     than .jpg .jpeg .png .bmp, or a target beyond the limits
  3  an input missing or not loadable
  4  an output or view not writable
With several inputs every input is tried; the status is that of the first
failure. Errors are single lines on standard error starting "qor-carve: ".
)";
}

}  // namespace qor
