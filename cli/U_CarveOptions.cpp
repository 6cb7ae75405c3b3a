/*
 * Turns qor-carve's command-line words into a TCarveOptions and produces its help, version and
 * scaler-list texts. A single table of option rows drives all of it. ReadWords builds
 * getopt_long's letter string and long-option array from the table, maps each answer back to its
 * row and calls that row's Apply, which parses the value into the options through the Parse*
 * helpers. ParseCarveOptions then checks how the options combine and reports the first conflict as
 * one line in Error. The same table also feeds the help layout, the examples in error messages and
 * the typo suggestions, which rank option names by edit distance.
 */
#include "U_CarveOptions.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "QORImageLoader.h"
#include "U_AllResamplers.h"
#include "U_FileLayer.h"
#include "U_QorMP.h"

#ifndef QOR_VERSION
// CarveVersionText uses this when the build does not define QOR_VERSION.
#define QOR_VERSION "unknown"
#endif

namespace qor {

namespace {

// One row per option, and everything about it in that row: the long name,
// the letter (0 for none), the name of its value in the help (nullptr for
// an option without value), the help section, an example of the value for
// the error messages, the help text (lines split by "\n", laid out by
// CarveHelpText) and what the option does to TCarveOptions. A new option is
// one row here and, where it keeps a value, a field of TCarveOptions.
struct TOptionSpec {
  // The long name without dashes; FindLong matches it exactly or as a prefix, and
  // NearestOptionName offers it for typos.
  const char *Name;
  // When not 0, this is also getopt_long's answer for the option and a letter in ReadWords'
  // short-option string.
  char Letter;
  // Besides naming the value in the help, a non-null Value is what tells ReadWords that the option
  // takes an argument.
  const char *Value;
  // Consecutive rows with the same section share one heading; an empty section prints a blank line
  // and no heading.
  const char *Section;
  const char *Example;
  const char *Help;
  // Gets the value, or an empty string when getopt gave none; answering false stops ReadWords with
  // Error as set.
  bool (*Apply)(const std::string &Value, TCarveOptions &Options, std::string &Error);
  // The value may be left out; given, it follows "=" (getopt_long's
  // optional argument), and Value shows it in brackets.
  bool ValueOptional = false;
};

// These are declared here because the lambdas in OptionSpecs call them before their definitions.
bool ParseWhole(const std::string &Name, const std::string &Text, std::int64_t Min,
                std::int64_t Max, int &Result, std::string &Error);
bool ParseSize(const std::string &Text, TCarveOptions &Options, std::string &Error);
bool ParseScale(const std::string &Text, TCarveOptions &Options, std::string &Error);
bool ParseFormat(const std::string &Text, TCarveOptions &Options, std::string &Error);
bool ParseRemoveObjects(const std::string &Text, TCarveOptions &Options, std::string &Error);
bool ParseAspect(const std::string &Text, TCarveOptions &Options, std::string &Error);
bool ParseStrip(const std::string &Text, TCarveOptions &Options, std::string &Error);
bool ReadName(const char *Option, const char *Example, const std::string &Text,
              std::string &Name, std::string &Error);

// Row order sets the order of the help, breaks ties between equally near typo suggestions and
// fixes the getopt code of each option without a letter, so reordering rows changes all three.
const TOptionSpec OptionSpecs[] = {
    {"size", 0, "WxH", "Carving", "--size 800x600, --size 800x or --size x600",
     "Target width and height in pixels. Leave a side out to\n"
     "keep it.      --size 800x600   --size 800x   --size x600\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) { return ParseSize(V, O, E); }},
    {"scale", 0, "P%", "Carving", "--scale 75%",
     "Both sides scaled to P percent, rounded to the nearest\n"
     "pixel (halves to even); decimals allowed.  --scale 75%\n"
     "A target may be at most 2 x side - 1 (\"Maximum width.\",\n"
     "\"Maximum height.\") and at least 1.\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) { return ParseScale(V, O, E); }},
    {"steps", 0, "N", "Carving", "--steps 4",
     "Enlarge in N steps (default 1, \"Steps :\"): each step\n"
     "inserts its share of the seams into the picture the\n"
     "step before made.     --size 1200x --steps 4\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) {
       // The upper bound of a billion keeps the value within an int.
       return ParseWhole("steps", V, 1, 1000000000, O.Steps, E);
     }},
    {"keep-centered", 0, nullptr, "Carving", nullptr,
     "Seams end alternately in the left and right half\n"
     "(\"Keep centered\").            --scale 80% --keep-centered\n",
     [](const std::string &, TCarveOptions &O, std::string &) { return O.KeepCentered = true; }},
    {"show-seams", 0, nullptr, "Carving", nullptr,
     "Mark the removed or inserted seams in the output\n"
     "(\"Show seams\").               --size 600x --show-seams\n",
     [](const std::string &, TCarveOptions &O, std::string &) { return O.ShowSeams = true; }},
    {"l2", 0, nullptr, "Carving", nullptr,
     "Use the L2 norm for the energy (\"L2-Norm\").\n"
     "                              --size 600x --l2\n",
     [](const std::string &, TCarveOptions &O, std::string &) { return O.L2Norm = true; }},
    {"standalone", 0, nullptr, "Carving", nullptr,
     "Carve with the standalone carver instead of the\n"
     "window's engine: directional energy, no options, no\n"
     "views; an inserted pixel is the mean of its neighbours\n"
     "rounded half to even.          --size 600x --standalone\n",
     [](const std::string &, TCarveOptions &O, std::string &) { return O.Standalone = true; }},
    {"views", 0, "DIR", "Carving", "--views views/",
     "Also write the diagnostic views the run produced as PNG:\n"
     "edge.png (\"Edge detection\"), energy.png (\"Energy image\"),\n"
     "seams.png (\"Source image with seams\", enlargements),\n"
     "offsets.png (\"Offset visualization\", enlargements),\n"
     "stretch.png (\"Stretch\": the source resized plainly).\n"
     "Without --size or --scale only edge.png and stretch.png,\n"
     "of the picture as loaded. With several inputs each gets\n"
     "DIR/NAME/.    --size 600x --views views/\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) {
       // ReadName refuses only an empty name; nothing here checks the folder.
       return ReadName("--views", "--views views/", V, O.ViewsDir, E);
     }},
    {"reduce", 0, nullptr, "Carving", nullptr,
     "First reduce a picture larger than 800 x 600 as the\n"
     "window does on opening: 800 wide, or 600 high for a\n"
     "portrait picture, by the Lanczos scaler.\n"
     "                              --reduce --scale 80%\n",
     [](const std::string &, TCarveOptions &O, std::string &) { return O.Reduce = true; }},
    {"resize-only", 0, nullptr, "Resizing", nullptr,
     "Resize the whole picture to --size or --scale with a\n"
     "scaler instead of carving (all four channels alike, no\n"
     "colour conversion).      --size 1600x1200 --resize-only\n",
     [](const std::string &, TCarveOptions &O, std::string &) { return O.ResizeOnly = true; }},
    {"scaler", 0, "N", "Resizing", "--scaler 10",
     "Scaler of --resize-only, 0-33 (default 9, \"Lanczos\n"
     "(QOR)\"); --list-scalers shows them.   --scaler 10\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) {
       // Set before parsing, so even --scaler 9, the default, counts as given for FirstGiven,
       // unlike --steps 1.
       O.HasScaler = true;
       return ParseWhole("scaler", V, 0, 33, O.Scaler, E);
     }},
    {"param", 0, "NAME=VALUE", "Resizing", "--param TQorCubicKernel.Coeff=-1",
     "A kernel parameter of the scaler, repeatable: for the\n"
     "own scalers CLASS.PROPERTY=VALUE, for the libswscale\n"
     "ones a number per --param.\n"
     "                  --scaler 7 --param TQorCubicKernel.Coeff=-1\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) {
       // Each --param is appended unparsed, in the order given; only an empty one is refused.
       if (V.empty()) {
         E = "--param: the parameter is empty (e.g. --param TQorCubicKernel.Coeff=-1)";
         return false;
       }
       O.Params.push_back(V);
       return true;
     }},
    {"threads", 0, "T", "Resizing", "--threads 2",
     "Worker threads of an own scaler, 1-64 (default 1).\n"
     "                              --threads 2\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) {
       O.HasThreads = true;
       return ParseWhole("threads", V, 1, 64, O.Threads, E);
     }},
    {"list-scalers", 0, nullptr, "Resizing", nullptr,
     "Print the scalers (index, short name, long name,\n"
     "available or not) and exit.\n",
     [](const std::string &, TCarveOptions &O, std::string &) { return O.ListScalers = true; }},
    {"mask", 0, "FILE", "Mask and object removal", "--mask mask.png",
     "A picture of the input's size (upright, as it is carved)\n"
     "painted as the window's mask: pixels with red >= 240 are\n"
     "removed first, others with green >= 240 are protected\n"
     "from carving; the rest (any other colour, black,\n"
     "transparent) is no mark. Acts with --size, --scale,\n"
     "--remove-objects and --aspect.\n"
     "                              --mask mask.png --size 600x\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) {
       return ReadName("--mask", "--mask mask.png", V, O.MaskFile, E);
     }},
    {"remove-objects", 0, "D", "Mask and object removal", "--remove-objects width",
     "Delete the red marks of --mask. D is width (vertical\n"
     "seams, \"Remove by width\"), height (horizontal seams,\n"
     "\"Remove by height\") or auto (the direction the window\n"
     "colours green; width on a tie). As many seams are then\n"
     "inserted again, so the picture keeps its size. More\n"
     "than (width - 1) / 2 - 1 marked columns ((height - 1)\n"
     "/ 2 - 1 rows) stop with exit status 5, nothing written.\n"
     "                 --mask m.png --remove-objects auto\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) {
       return ParseRemoveObjects(V, O, E);
     }},
    {"no-resize-back", 0, nullptr, "Mask and object removal", nullptr,
     "After --remove-objects keep the picture narrower (lower)\n"
     "(\"Resize after removing\" unchecked).\n",
     [](const std::string &, TCarveOptions &O, std::string &) {
       // The true is returned separately, because returning the assignment would answer false and
       // stop the reading.
       O.ResizeBack = false;
       return true;
     }},
    {"aspect", 0, "A/B", "Mask and object removal", "--aspect 16/9",
     "Add or remove seams until the picture has the aspect\n"
     "ratio 4/3, 16/10, 15/9 or 16/9 (\"Aspect ratio :\"),\n"
     "turned for a portrait picture; after --size, --scale or\n"
     "--remove-objects it carves their result further.\n"
     "                              --aspect 16/9\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) { return ParseAspect(V, O, E); }},
    {"jobs", 'j', "N", "Carving", "--jobs 2",
     "Carve N inputs at once (default: every processor the\n"
     "process may run on). Outputs, summary lines and exit\n"
     "status are those of --jobs 1; the progress bar counts\n"
     "the pictures done.            --jobs 1\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) {
       // Accepts 1..1024; ParseCarveOptions handles a Jobs of 0.
       return ParseWhole("jobs", V, 1, 1024, O.Jobs, E);
     }},
    {"megapixel-limit", 0, "N", "Input", "--megapixel-limit 300",
     "Refuse pictures above N million pixels before decoding\n"
     "them (default 120, at most 268); a small file that\n"
     "announces a huge picture costs nothing.\n"
     "                              --megapixel-limit 200\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) {
       // The maximum is MaxLoadPixels in whole millions, rounded down by integer division.
       return ParseWhole("megapixel-limit", V, 1, MaxLoadPixels / 1000000, O.MaxMegapixels, E);
     }},
    {"output", 'o', "OUT", "Output", "-o carved.jpg",
     "The file to write; its extension picks the format:\n"
     ".jpg/.jpeg (baseline JPEG), .png (keeps alpha),\n"
     ".bmp (32-bit Windows bitmap, keeps alpha, carries no\n"
     "metadata). A name\n"
     "ending in \"/\" or an existing folder takes one output per\n"
     "input, named after the input.   -o carved.png   -o out/\n"
     "Files are written to a temporary name in the same\n"
     "folder and then renamed, never left half-written; a\n"
     "named pipe or a device is written into directly.\n"
     "-o - writes to standard output (--format required).\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) {
       // "-o -" is stored as given; ParseCarveOptions later checks what it needs (a --format and a
       // single input).
       return ReadName("-o", "-o carved.jpg", V, O.Output, E);
     }},
    {"format", 0, "F", "Output", "--format png",
     "Format of the files written into a folder, to standard\n"
     "output or to a pipe or device: jpg (default for a\n"
     "folder), png or bmp.   --format png -o out/\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) { return ParseFormat(V, O, E); }},
    {"quality", 0, "Q", "Output", "--quality 85",
     "JPEG quality 1-100 (default 90).   --quality 95\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) {
       return ParseWhole("quality", V, 1, 100, O.Quality, E);
     }},
    {"png-level", 0, "L", "Output", "--png-level 6",
     "PNG compression 0-9 (default 1), for outputs and views.\n"
     "0 writes fastest but stores the pixels unpacked (files\n"
     "about twice as large); 9 writes the smallest files\n"
     "(a few per cent smaller) but several times slower.\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) {
       return ParseWhole("png-level", V, 0, 9, O.PngLevel, E);
     }},
    {"quiet", 'q', nullptr, "Output", nullptr, "No progress bar and no summary lines.\n",
     [](const std::string &, TCarveOptions &O, std::string &) { return O.Quiet = true; }},
    {"no-auto-orient", 0, nullptr, "Metadata", nullptr,
     "Carve the pixels as stored and keep the orientation\n"
     "tag as it was.         --size 600x --no-auto-orient\n",
     [](const std::string &, TCarveOptions &O, std::string &) {
       // Same pattern as --no-resize-back: the false is stored and true is returned apart from it.
       O.AutoOrient = false;
       return true;
     }},
    {"strip", 0, "[=gps]", "Metadata", "--strip or --strip=gps",
     "Write no metadata at all, for publishing without\n"
     "camera or location; with =gps drop only the location\n"
     "(EXIF GPS, XMP exif:GPS...) and keep the rest.\n"
     "                       --strip   --strip=gps\n",
     [](const std::string &V, TCarveOptions &O, std::string &E) { return ParseStrip(V, O, E); },
     true},
    {"info", 0, nullptr, "Metadata", nullptr,
     "Print one JSON object per input on standard output\n"
     "(file times and size, picture size, EXIF orientation,\n"
     "XMP ratings, IPTC datasets, interest and comment) and\n"
     "carve nothing.                qor-carve --info photo.jpg\n",
     [](const std::string &, TCarveOptions &O, std::string &) { return O.Info = true; }},
    {"help", 'h', nullptr, "", nullptr, "Show this help and exit.\n",
     [](const std::string &, TCarveOptions &O, std::string &) { return O.Help = true; }},
    {"version", 'V', nullptr, "", nullptr, "Show the version and exit.\n",
     [](const std::string &, TCarveOptions &O, std::string &) { return O.Version = true; }},
};

// The value getopt_long answers for an option: its letter, or a number
// past every character for an option without one.
int OptionCode(const TOptionSpec &Spec) {
  // Example: "jobs" answers 'j', while "size", row 0, answers 256 and "scale" 257; codes from 256
  // up cannot clash with a letter or with getopt's answers 1, '?', ':' and -1.
  return Spec.Letter != 0 ? Spec.Letter : 256 + int(&Spec - OptionSpecs);
}

// A linear scan over the table. It is called both with getopt answers and with the letter in
// optopt, and answers nullptr when no row has that code.
const TOptionSpec *SpecOfCode(int Code) {
  for (const TOptionSpec &Spec : OptionSpecs)
    if (OptionCode(Spec) == Code) return &Spec;
  return nullptr;
}

// The example of an option's value, for the error messages.
std::string ExampleOf(const std::string &Name) {
  // Answers the first row with that name and an example; options without an example give an empty
  // string.
  for (const TOptionSpec &Spec : OptionSpecs)
    if (Name == Spec.Name && Spec.Example) return Spec.Example;
  return "";
}

// The empty string does not count as all digits, so an empty value fails every number check built
// on this.
bool AllDigits(const std::string &Text) {
  return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char C) {
    return C >= '0' && C <= '9';
  });
}

// Reads a decimal whole number of at most 18 digits (so it fits in 64 bits
// with room to compare); false for anything else.
bool ReadDigits(const std::string &Text, std::int64_t &Value) {
  // Leading zeros are skipped but the last digit is kept: "0007" starts at the 7, and "000" starts
  // at its final 0 and reads 0.
  std::size_t Start = 0;
  while (Start + 1 < Text.size() && Text[Start] == '0') ++Start;
  // The 18-digit limit counts only significant digits, so any number of leading zeros passes.
  // Since 10^18 - 1 is far below the int64 maximum, the loop below cannot overflow.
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
  // One leading minus is removed so that "-5" is reported as negative rather than malformed. "-"
  // alone leaves nothing and is not a whole number, and "+5" keeps its sign and fails AllDigits.
  const bool Negative = !Digits.empty() && Digits[0] == '-';
  if (Negative) Digits.erase(0, 1);
  if (!AllDigits(Digits)) {
    Error = "--" + Name + ": '" + Text + "' is not a whole number (e.g. " + ExampleOf(Name) + ")";
    return false;
  }
  std::int64_t Value = 0;
  const bool Fits = ReadDigits(Digits, Value);
  // Minus zero passes as 0 and is then judged against Min, so with Min 1, "-0" is too small. A
  // negative number too long to read is still reported as negative.
  if (Negative && (Value != 0 || !Fits)) {
    Error = "--" + Name + ": " + Text + " is negative; the value must be at least " +
            std::to_string(Min);
    return false;
  }
  // Nineteen or more significant digits make Fits false and land here as too large.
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
  // The value is narrowed to int only after all range checks have passed.
  Result = int(Value);
  return true;
}

// One side of --size: empty keeps the picture's side (0), otherwise
// 1..INT_MAX pixels.
bool ParseSide(const std::string &Text, const std::string &Whole, const char *Which, int &Side,
               std::string &Error) {
  // An empty side keeps the picture's side and is stored as 0, which is why a typed 0 is refused
  // below.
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
  // Too many digits for ReadDigits and values above INT_MAX both give the same too-large message.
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
  // The first x or X splits the text: "800x600" gives 800 and 600, "800x" gives 800 and 0, and
  // "x600" gives 0 and 600. In "800x600x3" the height "600x3" is not all digits and is refused.
  const std::size_t X = Text.find_first_of("xX");
  // "x" alone would give two empty sides that keep both sides, so it is refused along with words
  // that have no x.
  if (X == std::string::npos || Text.size() == 1) {
    Error = "--size: '" + Text + "' is not WxH, Wx or xH (e.g. " + ExampleOf("size") + ")";
    return false;
  }
  if (!ParseSide(Text.substr(0, X), Text, "width", Options.SizeWidth, Error) ||
      !ParseSide(Text.substr(X + 1), Text, "height", Options.SizeHeight, Error))
    return false;
  // HasSize is set only after both sides have been read.
  Options.HasSize = true;
  return true;
}

// "75%", "75", "33.5%": at most 9 digits before the point and 9 after, and
// more than 0.
bool ParseScale(const std::string &Text, TCarveOptions &Options, std::string &Error) {
  std::string Number = Text;
  // One trailing % is optional, so "75" and "75%" mean the same.
  if (!Number.empty() && Number.back() == '%') Number.pop_back();
  const std::size_t Point = Number.find('.');
  const std::string Whole = Number.substr(0, Point);
  const std::string Fraction = Point == std::string::npos ? "" : Number.substr(Point + 1);
  // Accepted shapes are digits, digits.digits and .digits. "5." has an empty fraction after its
  // point and is refused, as is "%" alone.
  const bool Shape = (AllDigits(Whole) || (Whole.empty() && !Fraction.empty())) &&
                     (Point == std::string::npos || AllDigits(Fraction));
  if (!Shape) {
    Error = "--scale: '" + Text + "' is not a percentage (e.g. " + ExampleOf("scale") + ")";
    return false;
  }
  std::int64_t W = 0, F = 0;
  // A whole part of at most 999999999 and at most 9 fraction digits keep the numerator below
  // 10^18, the bound ScaleSide's product assumes.
  if (!ReadDigits(Whole.empty() ? "0" : Whole, W) || W > 999999999 || Fraction.size() > 9) {
    Error = "--scale: '" + Text + "' has too many digits (at most 9 before and 9 after the point)";
    return false;
  }
  // Fraction holds 1 to 9 digits at this point, so this read cannot fail.
  if (!Fraction.empty()) (void)ReadDigits(Fraction, F);
  // The denominator is 10 to the fraction's length. "33.5%" gives W 33, F 5 and Denominator 10, so
  // 335/10 percent; "33.50%" gives 3350/100, the same value unreduced.
  std::int64_t Denominator = 1;
  for (std::size_t I = 0; I < Fraction.size(); ++I) Denominator *= 10;
  // Zero in any spelling ("0", "0.000", ".0") is refused.
  if (W == 0 && F == 0) {
    Error = "--scale: the percentage must be more than 0, got '" + Text + "'";
    return false;
  }
  Options.HasScale = true;
  Options.Scale.Numerator = W * Denominator + F;
  Options.Scale.Denominator = Denominator;
  return true;
}

// One word of a short list, in any case, for Option: Choices pairs each
// word with its value; Listed names them in the error.
template <class T>
bool ParseChoice(const char *Option, const std::string &Text,
                 std::initializer_list<std::pair<const char *, T>> Choices, const char *Listed,
                 std::optional<T> &Result, std::string &Error) {
  // The text is lowered by AsciiLower and the words in Choices are lowercase, so "PNG" and "Png"
  // both choose png.
  const std::string Word = AsciiLower(Text);
  for (const auto &[Name, Value] : Choices)
    if (Word == Name) {
      Result = Value;
      return true;
    }
  // When nothing matches, Result is left untouched.
  Error = std::string(Option) + ": '" + Text + "' is not one of " + Listed;
  return false;
}

// --strip alone (or with an empty value) drops every block; --strip=gps
// only the location.
bool ParseStrip(const std::string &Text, TCarveOptions &Options, std::string &Error) {
  // This optional-value row gets an empty string both for --strip and for --strip=. getopt takes
  // an optional value only after "=", so in "--strip gps" the word gps becomes an input.
  if (Text.empty()) {
    Options.Strip = TMetadataStrip::msAll;
  } else if (AsciiLower(Text) == "gps") {
    Options.Strip = TMetadataStrip::msGps;
  } else {
    Error = "--strip: '" + Text + "' is not gps (e.g. " + ExampleOf("strip") + ")";
    return false;
  }
  return true;
}

bool ParseFormat(const std::string &Text, TCarveOptions &Options, std::string &Error) {
  // jpg and jpeg both choose TOutputFormat::Jpeg.
  return ParseChoice<TOutputFormat>("--format", Text,
                                    {{"jpg", TOutputFormat::Jpeg},
                                     {"jpeg", TOutputFormat::Jpeg},
                                     {"png", TOutputFormat::Png},
                                     {"bmp", TOutputFormat::Bmp}},
                                    "jpg, png, bmp", Options.Format, Error);
}

bool ParseRemoveObjects(const std::string &Text, TCarveOptions &Options, std::string &Error) {
  return ParseChoice<TRemoveObjects>("--remove-objects", Text,
                                     {{"width", TRemoveObjects::Width},
                                      {"height", TRemoveObjects::Height},
                                      {"auto", TRemoveObjects::Auto}},
                                     "width, height, auto", Options.RemoveObjects, Error);
}

bool ParseAspect(const std::string &Text, TCarveOptions &Options, std::string &Error) {
  // The text goes to AspectRatioPreset unchanged, and an empty answer is refused.
  Options.Aspect = AspectRatioPreset(Text);
  if (!Options.Aspect) {
    Error = "--aspect: '" + Text + "' is not one of 4/3, 16/10, 15/9, 16/9";
    return false;
  }
  return true;
}

// Edit distance with adjacent swaps counted as one edit.
std::size_t EditDistance(const std::string &A, const std::string &B) {
  std::vector<std::vector<std::size_t>> D(A.size() + 1, std::vector<std::size_t>(B.size() + 1));
  // Turning a prefix into the empty string costs one deletion per letter, and the reverse costs
  // one insertion per letter.
  for (std::size_t I = 0; I <= A.size(); ++I) D[I][0] = I;
  for (std::size_t J = 0; J <= B.size(); ++J) D[0][J] = J;
  for (std::size_t I = 1; I <= A.size(); ++I)
    for (std::size_t J = 1; J <= B.size(); ++J) {
      const std::size_t Cost = A[I - 1] == B[J - 1] ? 0 : 1;
      // The three choices are deleting, inserting or replacing one letter.
      D[I][J] = std::min({D[I - 1][J] + 1, D[I][J - 1] + 1, D[I - 1][J - 1] + Cost});
      // Two swapped neighbours cost one edit, so "szie" against "size" is 1, where replacements
      // alone would count 2.
      if (I > 1 && J > 1 && A[I - 1] == B[J - 2] && A[I - 2] == B[J - 1])
        D[I][J] = std::min(D[I][J], D[I - 2][J - 2] + 1);
    }
  return D[A.size()][B.size()];
}


// A file or folder name given to Option; empty is refused.
bool ReadName(const char *Option, const char *Example, const std::string &Text,
              std::string &Name, std::string &Error) {
  if (Text.empty()) {
    Error = std::string(Option) + ": the name is empty (e.g. " + Example + ")";
    return false;
  }
  Name = Text;
  return true;
}

// The message for a word that names no option: the long option it was
// probably meant to be, or the list an abbreviation could stand for.
std::string UnknownLongOption(const std::string &Name) {
  // NearestOptionName decides whether a suggestion is close enough; otherwise the message points
  // to --help.
  const std::string Text = "unknown option '--" + Name + "'";
  if (const auto Near = NearestOptionName(Name)) return Text + "; did you mean '--" + *Near + "'?";
  return Text + " (see qor-carve --help)";
}

// "-size": a long option typed with one dash reads as the letters s, i, z, e.
std::string UnknownShortOption(const std::string &Word, char Letter) {
  // This is Word without its dash and any "=value", so "-size=5" gives "size". Without "=", find
  // answers npos, npos - 1 is huge, and substr simply runs to the end.
  const std::string Name = Word.substr(1, Word.find('=') - 1);
  // A one-letter name is a plain unknown letter; only longer words are checked for a missing
  // second dash or a typo.
  if (Name.size() > 1) {
    const std::string Text = "unknown option '" + Word.substr(0, Word.find('=')) + "'";
    // An exact option name behind a single dash gets the two-dash form instead of a typo guess.
    for (const std::string &Known : CarveOptionNames())
      if (Known == Name) return Text + "; long options take two dashes: '--" + Known + "'";
    if (const auto Near = NearestOptionName(Name)) return Text + "; did you mean '--" + *Near + "'?";
  }
  // Falls back to naming only the letter getopt refused, such as x in "-qx".
  return "unknown option '-" + std::string(1, Letter) + "' (see qor-carve --help)";
}

// CarveHelpText writes this first, before the option rows.
const char HelpIntro[] = R"(Usage: qor-carve [options] INPUT... -o OUTPUT
  or:  qor-carve --info INPUT...

Resizes photographs by seam carving, as the window's "Apply" does with
"Multi-step process" unchecked: the width first, then the height; a
reduction removes seams of least energy, an enlargement inserts them.
Without --size or --scale the picture is written exactly as it was
loaded (turned upright, see below), so qor-carve also converts between
formats without loss, of the pixels and of the metadata.

Inputs are read by the program's loaders: JPEG (.jpg, .jpeg) and, by
extension, .bmp .png .tif .gif .ico .rpf .bga .pic .sgi .cut .pal .psd .eps.
A file whose name no loader takes is recognised by its content: Targa,
TIFF, PCX, PPM/PGM/PBM, SGI, Photoshop, PNG, GIF, icons and Windows
bitmaps are read whatever their name (in.tga, scan.tiff, page.pcx, a.ppm).
An input "-" is read from standard input and recognised by its content.

A photograph is turned upright by its EXIF orientation before carving, so
--size 600x is 600 pixels wide as the picture is shown. JPEG and PNG
outputs keep what the input carries: EXIF (camera, dates, exposure, GPS),
the ICC colour profile (byte for byte), XMP and IPTC (ratings, captions,
keywords), the JPEG comment, and into PNG outputs a PNG input's text
chunks. Changed on the way: the EXIF pixel dimensions become the output's,
the orientation becomes 1 (the pixels are upright), and the embedded
thumbnail is dropped (it would show the picture before carving). BMP
outputs carry no metadata. See --no-auto-orient and --strip.
)";

// It starts with a newline, so a blank line separates the last option row from the closing notes.
const char HelpClosing[] = R"(
A progress bar is drawn on standard error when it is a terminal; one
summary line per input follows, with the sizes and the carving time.

Examples:
  $ qor-carve --size 600x photo.jpg -o narrower.jpg
  $ qor-carve --scale 125% --steps 3 --views views/ photo.png -o wider.png
  $ qor-carve in.tga -o out.png                      (lossless conversion)
  $ qor-carve --size x480 --format png *.jpg -o out/ (a folder of pictures)
  $ qor-carve --resize-only --size 800x600 photo.jpg -o plain.png
  $ qor-carve --mask dog-mask.png --remove-objects auto photo.jpg -o no-dog.jpg
  $ cat photo.jpg | qor-carve - --size 600x --format png -o - | identify -

Exit status:
  0  success
  1  an unexpected failure (such as running out of memory)
  2  bad usage: unknown option, malformed value, an output extension other
     than .jpg .jpeg .png .bmp, or a target beyond the limits
  3  an input missing or not loadable
  4  an output or view not writable
  5  --remove-objects: the marked object is too large ("Sorry, the portion
     of the image to be removed cannot be grater than half the image.")
With several inputs every input is tried; the status is that of the first
failure. Errors are single lines on standard error starting "qor-carve: ".
)";

// The option a long name stands for: an exact name, or the only option the
// name abbreviates. Error explains a miss.
const TOptionSpec *FindLong(const std::string &Name, std::string &Error) {
  // Prefix matches are collected during the scan, but an exact name returns at once: "--scale" is
  // scale even though "scaler" also begins with it, while "--sca" matches both and is ambiguous.
  std::vector<const TOptionSpec *> Matches;
  for (const TOptionSpec &Spec : OptionSpecs) {
    if (Name == Spec.Name) return &Spec;
    // An empty name would be a prefix of every option, so it matches nothing and is reported as
    // unknown.
    if (!Name.empty() && std::string(Spec.Name).rfind(Name, 0) == 0) Matches.push_back(&Spec);
  }
  if (Matches.size() == 1) return Matches[0];
  if (Matches.size() > 1) {
    std::string List;
    // The list reads "--scale, --scaler" in table order.
    for (const TOptionSpec *M : Matches) List += std::string(List.empty() ? "--" : ", --") + M->Name;
    Error = "option '--" + Name + "' is ambiguous; did you mean one of " + List + "?";
  } else {
    Error = UnknownLongOption(Name);
  }
  return nullptr;
}

// The line for a word getopt_long refused: Code is '?' (no such option, or
// a value given to an option that takes none) or ':' (the value missing).
// Word is the whole word, Letter the short option refused within it.
std::string RefusedWord(int Code, const std::string &Word, int Letter) {
  std::string Error;
  if (Word.rfind("--", 0) == 0) {
    // This is the name between "--" and any "=", so "--quiet=1" gives "quiet"; a word without "="
    // runs to its end, as in UnknownShortOption.
    const TOptionSpec *Spec = FindLong(Word.substr(2, Word.find('=') - 2), Error);
    if (!Spec) return Error;
    // Once the name resolves, ':' is reported as a missing value and any other code as a value
    // given to an option that takes none.
    if (Code == ':')
      return "option '--" + std::string(Spec->Name) + "' needs a value (e.g. " +
             ExampleOf(Spec->Name) + ")";
    return "option '--" + std::string(Spec->Name) + "' takes no value";
  }
  // For a short option optopt holds the refused letter; a missing value for a known letter, such
  // as -o at the end, gets its long name's example.
  const TOptionSpec *Spec = SpecOfCode(Letter);
  if (Code == ':' && Spec)
    return "option '-" + std::string(1, Spec->Letter) + "' needs a value (e.g. " +
           ExampleOf(Spec->Name) + ")";
  return UnknownShortOption(Word, char(Letter));
}

// Reads the words into Options with getopt_long(3) in its in-order mode
// ("-" leading the letters), so that inputs and options mix and inputs keep
// their order: "--name", "--name=value", "--name value", abbreviations,
// "-o value", "-ovalue", letters grouped ("-qh"), and "--" ending the
// options. A leading ":" makes a missing value answer ':' and silences
// getopt's own messages; ours say more.
bool ReadWords(int Argc, char **Argv, TCarveOptions &Options, std::string &Error) {
  // The "-" makes non-option words come back as code 1 in place, and ":" makes a missing value
  // answer ':'. Letters taking a value get their own ":", giving "-:j:o:qhV".
  std::string Letters = "-:";
  std::vector<option> Long;
  for (const TOptionSpec &Spec : OptionSpecs) {
    // The argument kind follows the row: no Value means no argument, ValueOptional accepts only
    // "--name=value", and anything else requires a value.
    const int Argument = !Spec.Value         ? no_argument
                         : Spec.ValueOptional ? optional_argument
                                              : required_argument;
    // With a null flag pointer, getopt_long answers the last field, here OptionCode, for this
    // option.
    Long.push_back({Spec.Name, Argument, nullptr, OptionCode(Spec)});
    if (Spec.Letter != 0) Letters += std::string(1, Spec.Letter) + (Spec.Value ? ":" : "");
  }
  // getopt_long needs an all-zero row to end the array.
  Long.push_back({nullptr, 0, nullptr, 0});
  // getopt keeps its place in globals; an optind of 0 starts it afresh.
  optind = 0;
  // Setting opterr to 0 keeps getopt from printing its own diagnostics.
  opterr = 0;
  for (;;) {
    // The word the next answer comes from: getopt moves optind past a word
    // only once it has read all of it.
    const int Word = std::max(optind, 1);
    const int Code = getopt_long(Argc, Argv, Letters.c_str(), Long.data(), nullptr);
    // getopt answers -1 at the end of the words or after "--"; the words left after that are added
    // as inputs below.
    if (Code == -1) break;
    // Code 1 is a non-option word returned in place, so "a.jpg --size 600x b.jpg" keeps a.jpg
    // before b.jpg.
    if (Code == 1) {
      Options.Inputs.emplace_back(optarg);
      continue;
    }
    // '?' and ':' are refusals rather than options; every other code maps back to its row.
    const TOptionSpec *Spec = Code == '?' || Code == ':' ? nullptr : SpecOfCode(Code);
    if (!Spec) {
      // RefusedWord reads optopt only for words that do not start with "--".
      Error = RefusedWord(Code, Argv[Word], optopt);
      return false;
    }
    // A missing optarg, as for flags and a bare --strip, becomes the empty string.
    if (!Spec->Apply(optarg ? optarg : "", Options, Error)) return false;
  }
  // After "--", every remaining word is an input, even one that begins with a dash.
  for (int I = optind; I < Argc; ++I) Options.Inputs.emplace_back(Argv[I]);
  return true;
}

// Whether an option was given, for the options the checks of
// ParseCarveOptions name in their messages.
struct TGiven {
  // Spelled with its dashes, as the messages show it; FirstGiven compares names against this.
  const char *Name;
  bool (*Given)(const TCarveOptions &Options);
};
// "Given" means different from the parsed default, so --steps 1 looks like no --steps, whereas
// --scaler and --threads track HasScaler and HasThreads and count even at their defaults.
const TGiven GivenOptions[] = {
    {"-o", [](const TCarveOptions &O) { return !O.Output.empty(); }},
    {"--size", [](const TCarveOptions &O) { return O.HasSize; }},
    {"--scale", [](const TCarveOptions &O) { return O.HasScale; }},
    {"--steps", [](const TCarveOptions &O) { return O.Steps != 1; }},
    {"--keep-centered", [](const TCarveOptions &O) { return O.KeepCentered; }},
    {"--show-seams", [](const TCarveOptions &O) { return O.ShowSeams; }},
    {"--l2", [](const TCarveOptions &O) { return O.L2Norm; }},
    {"--standalone", [](const TCarveOptions &O) { return O.Standalone; }},
    {"--views", [](const TCarveOptions &O) { return !O.ViewsDir.empty(); }},
    {"--reduce", [](const TCarveOptions &O) { return O.Reduce; }},
    {"--resize-only", [](const TCarveOptions &O) { return O.ResizeOnly; }},
    {"--scaler", [](const TCarveOptions &O) { return O.HasScaler; }},
    {"--param", [](const TCarveOptions &O) { return !O.Params.empty(); }},
    {"--threads", [](const TCarveOptions &O) { return O.HasThreads; }},
    {"--mask", [](const TCarveOptions &O) { return !O.MaskFile.empty(); }},
    {"--remove-objects", [](const TCarveOptions &O) { return O.RemoveObjects.has_value(); }},
    {"--aspect", [](const TCarveOptions &O) { return O.Aspect.has_value(); }},
};

// The first of Names that was given, in their order; nullptr for none.
const char *FirstGiven(const TCarveOptions &Options, std::initializer_list<const char *> Names) {
  // The order of Names, not of GivenOptions, decides which option is named first, and a name
  // absent from GivenOptions never matches.
  for (const char *Name : Names)
    for (const TGiven &Row : GivenOptions)
      if (std::string_view(Name) == Row.Name && Row.Given(Options)) return Name;
  return nullptr;
}

}  // namespace

// Answers the extension with its dot; a value outside the three cases falls through to an empty
// string.
const char *OutputFormatExtension(TOutputFormat Format) {
  switch (Format) {
    case TOutputFormat::Jpeg: return ".jpg";
    case TOutputFormat::Png: return ".png";
    case TOutputFormat::Bmp: return ".bmp";
  }
  return "";
}

std::optional<TOutputFormat> OutputFormatOfName(const std::string &FileName) {
  // The extension FileExtension reports is compared with jpg, jpeg, png and bmp; anything else
  // answers nullopt.
  const std::string Extension = FileExtension(FileName);
  if (Extension == "jpg" || Extension == "jpeg") return TOutputFormat::Jpeg;
  if (Extension == "png") return TOutputFormat::Png;
  if (Extension == "bmp") return TOutputFormat::Bmp;
  return std::nullopt;
}

// Rounds Side * Scale / 100 to the nearest whole number, halves to even. 7 at 50% is 350/100,
// quotient 3 with remainder 50; twice 50 equals Den and 3 is odd, so the answer is 4. 5 at 50%
// gives 2 exactly half and stays 2.
std::int64_t ScaleSide(std::int64_t Side, const TScalePercent &Scale) {
  // Side * Numerator fits easily in 128 bits (at most 2^31 * 10^18); the
  // quotient by 100 * Denominator is then rounded exactly.
  const __int128 Num = __int128(Side) * Scale.Numerator;
  const __int128 Den = __int128(100) * Scale.Denominator;
  __int128 Quotient = Num / Den;
  const __int128 Twice = 2 * (Num % Den);
  if (Twice > Den || (Twice == Den && (Quotient & 1) != 0)) ++Quotient;
  // A result beyond the int64 range is clamped to INT64_MAX.
  return Quotient > INT64_MAX ? INT64_MAX : std::int64_t(Quotient);
}

const std::vector<std::string> &CarveOptionNames() {
  // Built once on first use, in table order; a function-local static is initialized only once even
  // when several threads call.
  static const std::vector<std::string> Names = [] {
    std::vector<std::string> Result;
    for (const TOptionSpec &Spec : OptionSpecs) Result.emplace_back(Spec.Name);
    return Result;
  }();
  return Names;
}

// Every known name is scored against the lowered Name, and the strict comparison keeps the
// earliest row on a tie.
std::optional<std::string> NearestOptionName(const std::string &Name) {
  std::optional<std::string> Best;
  std::size_t BestDistance = SIZE_MAX;
  for (const std::string &Known : CarveOptionNames()) {
    const std::size_t D = EditDistance(AsciiLower(Name), Known);
    if (D < BestDistance) {
      BestDistance = D;
      Best = Known;
    }
  }
  // Two edits are a typo in a longer name; in a name of two or three
  // letters they would make anything a match.
  const std::size_t Allowed = Name.size() <= 3 ? 1 : Name.size() <= 5 ? 2 : 3;
  // Allowed depends on the typed name's length: 1 edit for up to 3 letters, 2 for 4 or 5, and 3
  // beyond. "sizee" is 1 edit from "size" and is suggested.
  if (!Best || BestDistance > Allowed) return std::nullopt;
  return Best;
}

bool ParseCarveOptions(int Argc, char **Argv, TCarveOptions &Options, std::string &Error) {
  // Reset first, so defaults hold for everything not given and a second call keeps nothing from
  // the first.
  Options = TCarveOptions();
  if (!ReadWords(Argc, Argv, Options, Error)) return false;
  // Help, version and the scaler list skip every check below, inputs and output included.
  if (Options.Help || Options.Version || Options.ListScalers) return true;

  // --jobs refuses values below 1, so a Jobs of 0 here did not come from the words; it becomes
  // AvailableProcessors().
  if (Options.Jobs == 0) Options.Jobs = AvailableProcessors();
  if (Options.Inputs.empty()) {
    Error = "no input picture given (usage: qor-carve [options] INPUT... -o OUTPUT; see qor-carve --help)";
    return false;
  }
  if (Options.HasSize && Options.HasScale) {
    Error = "--size and --scale both set the target; give only one of them";
    return false;
  }
  // --info is checked before the resize and carving rules and returns without needing -o; the
  // first writing or carving option, in the order listed, is the one named.
  if (Options.Info) {
    if (const char *Other = FirstGiven(Options, {"-o", "--size", "--scale", "--views", "--reduce",
                                                 "--resize-only", "--mask", "--remove-objects",
                                                 "--aspect"})) {
      Error = std::string("--info only prints metadata and writes nothing; leave out ") + Other;
      return false;
    }
    return true;
  }
  // The options that act only on the window's carving.
  const std::initializer_list<const char *> CarvingOptions = {
      "--steps", "--keep-centered", "--show-seams", "--l2", "--views", "--mask", "--remove-objects",
      "--aspect"};
  // The scaler options require --resize-only; with it, a target is required and the carving-only
  // options are refused.
  if (!Options.ResizeOnly) {
    if (const char *Needs = FirstGiven(Options, {"--scaler", "--param", "--threads"})) {
      Error = std::string(Needs) + " only acts with --resize-only";
      return false;
    }
  } else {
    if (!Options.Carving()) {
      Error = "--resize-only needs the target: add --size or --scale";
      return false;
    }
    if (const char *Carving = FirstGiven(Options, CarvingOptions)) {
      Error = std::string(Carving) + " only acts while carving; leave out --resize-only";
      return false;
    }
  }
  // Without a target, --steps and --standalone have nothing to act on; --steps is seen only when
  // it differs from 1.
  if (!Options.Carving()) {
    if (const char *Needs = FirstGiven(Options, {"--steps", "--standalone"})) {
      Error = std::string(Needs) + " only acts while carving; add --size or --scale";
      return false;
    }
  }
  // The message lists what gives these options work: a target, --remove-objects or --aspect.
  if (!Options.Changes()) {
    if (const char *Needs = FirstGiven(Options, {"--keep-centered", "--show-seams", "--l2", "--mask"})) {
      Error = std::string(Needs) +
              " only acts while carving; add --size, --scale, --remove-objects or --aspect";
      return false;
    }
  }
  // --standalone is refused together with any option of the window's carving, --mask and --aspect
  // included.
  if (Options.Standalone) {
    if (const char *Other = FirstGiven(Options, CarvingOptions)) {
      Error = std::string("--standalone carves without options or views; leave out ") + Other;
      return false;
    }
  }
  // --remove-objects needs a mask and refuses --size and --scale; --no-resize-back on its own is
  // refused.
  if (Options.RemoveObjects) {
    if (Options.MaskFile.empty()) {
      Error = "--remove-objects removes the red marks of a mask; add --mask FILE";
      return false;
    }
    // Both start again from the picture as loaded: one would undo the other.
    if (Options.Carving()) {
      Error = std::string("--remove-objects and ") + (Options.HasSize ? "--size" : "--scale") +
              " both carve the picture as loaded; give only one of them (--aspect may follow either)";
      return false;
    }
  } else if (!Options.ResizeBack) {
    Error = "--no-resize-back only acts with --remove-objects";
    return false;
  }
  // Counting the inputs equal to StandardStreamName finds repeated "-" inputs, which would read
  // the stream twice.
  if (std::count(Options.Inputs.begin(), Options.Inputs.end(), StandardStreamName) > 1) {
    Error = "standard input ('-') can be read only once; name it as one input";
    return false;
  }
  // Standard output has no extension to choose the format from and can take only one picture.
  if (Options.Output == StandardStreamName) {
    if (!Options.Format) {
      Error = "-o - writes to standard output and needs --format jpg, png or bmp";
      return false;
    }
    if (Options.Inputs.size() > 1) {
      Error = "-o - writes one picture to standard output; several inputs need a folder";
      return false;
    }
  }
  // Checked last; "-o -" is not empty and has already passed its own checks above.
  if (Options.Output.empty()) {
    Error = "no output given; add -o OUTPUT (a file such as carved.jpg, or a folder such as out/)";
    return false;
  }
  return true;
}

std::string ScalerListText() {
  std::string Text;
  // One tab-separated line per scaler index; an unavailable scaler names the library ScalerLibrary
  // gives in parentheses.
  for (int i = 0; i < ScalerCount; ++i) {
    const TScalerInformation &Row = ScalerTable[i];
    Text += std::to_string(i) + "\t" + Row.ShortName + "\t" + Row.LongName + "\t" +
            (ScalerAvailable(i) ? std::string("available") : std::string("missing (") + ScalerLibrary(i) + ")") +
            "\n";
  }
  return Text;
}

std::string CarveVersionText() { return std::string("qor-carve ") + QOR_VERSION + "\n"; }

// The help text: the rows of the option table under their sections,
// between an introduction and the closing notes.
std::string CarveHelpText() {
  // The column where the help of an option starts.
  constexpr std::size_t HelpColumn = 21;
  std::string Text = HelpIntro;
  // A null Section makes the first row open a section.
  const char *Section = nullptr;
  for (const TOptionSpec &Spec : OptionSpecs) {
    // Only the previous row is compared, so a row apart from the others of its section opens
    // another heading of the same name, as jobs does under Carving.
    if (!Section || std::string(Section) != Spec.Section) {
      Section = Spec.Section;
      Text += '\n';
      // help and version have an empty section, which prints a blank line and no heading.
      if (*Section) (Text += Section) += ":\n";
    }
    std::string Left = "  ";
    // Rows with a letter start as "-j, --jobs".
    if (Spec.Letter != 0) ((Left += '-') += Spec.Letter) += ", ";
    (Left += "--") += Spec.Name;
    // An optional value is joined directly to the name, giving "--strip[=gps]"; a required value
    // follows a space.
    if (Spec.Value) (Spec.ValueOptional ? Left : Left += ' ') += Spec.Value;
    // Two spaces at least between the option and its help, which the
    // manual page's generator reads as their boundary; an option too long
    // for that has its help start on the next line.
    if (Left.size() + 2 > HelpColumn) {
      // "  --remove-objects D" is 20 characters, 22 with the two spaces, which is more than 21, so
      // it stands alone and its help starts on the next line at column 21.
      Text += Left + "\n";
      Left.assign(HelpColumn, ' ');
    } else {
      // "  --size WxH" is 12 characters and is padded with spaces to 21.
      Left.resize(HelpColumn, ' ');
    }
    const std::string Help = Spec.Help;
    // Every help text in the table ends in "\n", so the last End is that newline and Start then
    // reaches the size, ending the loop.
    for (std::size_t Start = 0, End; Start < Help.size(); Start = End + 1) {
      End = Help.find('\n', Start);
      // Only the first help line follows the option; the other lines are indented to the help
      // column.
      Text += (Start == 0 ? Left : std::string(HelpColumn, ' ')) + Help.substr(Start, End - Start) + "\n";
    }
  }
  return Text + HelpClosing;
}

}  // namespace qor
