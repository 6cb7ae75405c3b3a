// The option parser in-process: every option, its forms (abbreviated,
// "--name=value", letters grouped, "--"), and values that are not numbers.

#include "U_CarveOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qor {
namespace {

// The parser's answer for one command: Ok is what ParseCarveOptions returned, Options what it
// filled in, and Error the message it left; Ok starts false so a default TParsed reads as refused.
struct TParsed {
  bool Ok = false;
  TCarveOptions Options;
  std::string Error;
};

// Words is taken by value so the strings that Argv points into live until the parser returns;
// "qor-carve" goes in front as argv[0], so {"-V"} becomes argc 2 with Argv {"qor-carve", "-V",
// nullptr}.
TParsed Parse(std::vector<std::string> Words) {
  Words.insert(Words.begin(), "qor-carve");
  std::vector<char *> Argv;
  // data() gives a writable char* into each string of Words; the insert above must come before
  // this loop, since growing Words afterwards could move the strings and leave these pointers
  // dangling.
  for (std::string &W : Words) Argv.push_back(W.data());
  Argv.push_back(nullptr);
  TParsed Result;
  // argc counts the program name but not the trailing nullptr, as main receives them.
  Result.Ok = ParseCarveOptions(int(Words.size()), Argv.data(), Result.Options, Result.Error);
  return Result;
}

// What a case checks of the options read.
using TCheck = bool (*)(const TCarveOptions &);

// One table row: the command's words without the program name, and a check of the options read;
// Check is a plain function pointer, so each lambda in the table must capture nothing.
struct TCase {
  std::vector<std::string> Words;
  TCheck Check;
};

// Every row must parse without error and pass its check. The rows cover "--size=800x" leaving the
// height 0, "--si" as a shortened "--size", "007" read as 7, "-oout/" with the value glued on, and
// "--format" matched in any letter case.
TEST(CarveOptions, EveryOptionAndEveryForm) {
  const TCase Cases[] = {
      {{"--size", "800x600", "in.jpg", "-o", "out.jpg"},
       [](const TCarveOptions &O) { return O.HasSize && O.SizeWidth == 800 && O.SizeHeight == 600; }},
      {{"--size=800x", "in.jpg", "-o", "out.jpg"},
       [](const TCarveOptions &O) { return O.HasSize && O.SizeWidth == 800 && O.SizeHeight == 0; }},
      {{"--si=X600", "in.jpg", "-o", "out.jpg"},
       [](const TCarveOptions &O) { return O.SizeWidth == 0 && O.SizeHeight == 600; }},
      {{"--scale", "33.5%", "in.jpg", "-o", "out.jpg"},
       [](const TCarveOptions &O) {
         // The check expects "33.5%" kept as the exact fraction 335/10 rather than a floating
         // value; the row below expects "75" as 75/1.
         return O.HasScale && O.Scale.Numerator == 335 && O.Scale.Denominator == 10;
       }},
      {{"--scale=75", "in.jpg", "-o", "out.jpg"},
       [](const TCarveOptions &O) { return O.Scale.Numerator == 75 && O.Scale.Denominator == 1; }},
      {{"--size", "9x", "--steps", "007", "in.jpg", "-o", "out.jpg"},
       [](const TCarveOptions &O) { return O.Steps == 7; }},
      {{"--size", "9x", "--keep", "--show", "--l2", "in.jpg", "-o", "out.jpg"},
       [](const TCarveOptions &O) { return O.KeepCentered && O.ShowSeams && O.L2Norm; }},
      {{"--size", "9x", "--standalone", "in.jpg", "-o", "out.jpg"},
       [](const TCarveOptions &O) { return O.Standalone && !O.L2Norm; }},
      {{"--views", "v/", "in.jpg", "-o", "out.jpg"},
       [](const TCarveOptions &O) { return O.ViewsDir == "v/"; }},
      {{"--info", "a.jpg", "b.jpg"},
       [](const TCarveOptions &O) { return O.Info && O.Output.empty() && O.Inputs.size() == 2; }},
      {{"--quality=100", "in.jpg", "--output=out.jpg"},
       [](const TCarveOptions &O) { return O.Quality == 100 && O.Output == "out.jpg"; }},
      {{"--format", "JPEG", "in.jpg", "-o", "out/"},
       [](const TCarveOptions &O) { return O.Format == TOutputFormat::Jpeg; }},
      {{"--form=Png", "in.jpg", "-oout/"},
       [](const TCarveOptions &O) { return O.Format == TOutputFormat::Png && O.Output == "out/"; }},
      // Metadata: orientation on by default; --strip's value only after "=",
      // so "--strip gps" strips everything and reads gps as an input.
      {{"in.jpg", "-o", "out.jpg"},
       [](const TCarveOptions &O) { return O.AutoOrient && O.Strip == TMetadataStrip::msNone; }},
      {{"--no-auto", "--strip", "in.jpg", "-o", "out.jpg"},
       [](const TCarveOptions &O) { return !O.AutoOrient && O.Strip == TMetadataStrip::msAll; }},
      {{"--strip=GPS", "in.jpg", "-o", "out.jpg"},
       [](const TCarveOptions &O) { return O.Strip == TMetadataStrip::msGps; }},
      {{"--str", "gps", "-o", "out/"},
       [](const TCarveOptions &O) {
         // "--str" is a shortened "--strip"; because its value is taken only after "=", "gps" is
         // left as the only input, and the strip is total.
         return O.Strip == TMetadataStrip::msAll && O.Inputs == std::vector<std::string>{"gps"};
       }},
      // Letters grouped, the last one taking the rest of the word or the
      // next word as its value.
      {{"-qoout.png", "in.jpg"},
       [](const TCarveOptions &O) { return O.Quiet && O.Output == "out.png"; }},
      {{"in.jpg", "-qo", "out.png"},
       [](const TCarveOptions &O) { return O.Quiet && O.Output == "out.png"; }},
      {{"-qh"}, [](const TCarveOptions &O) { return O.Quiet && O.Help; }},
      {{"--he"}, [](const TCarveOptions &O) { return O.Help; }},
      {{"-V"}, [](const TCarveOptions &O) { return O.Version; }},
      {{"--vers"}, [](const TCarveOptions &O) { return O.Version; }},
      // Inputs keep their order among the options; "-" is an input, and
      // after "--" everything is.
      {{"b.jpg", "-q", "a.jpg", "-", "-o", "out/", "--", "-o", "--size"},
       [](const TCarveOptions &O) {
         // The words after "--" are all inputs, so "-o" and "--size" there set neither Output
         // (which stays "out/") nor HasSize.
         return O.Inputs == std::vector<std::string>{"b.jpg", "a.jpg", "-", "-o", "--size"} &&
                O.Output == "out/" && !O.HasSize;
       }},
      // The mask and what acts on it.
      {{"--mask", "m.png", "--remove-objects", "Auto", "--no-resize", "--aspect=16/10", "in.jpg", "-o", "o.png"},
       [](const TCarveOptions &O) {
         // Mask, removal and aspect without a size or scale: the check expects Changes() to be
         // true while Carving() is false.
         return O.MaskFile == "m.png" && O.RemoveObjects == TRemoveObjects::Auto && !O.ResizeBack &&
                O.Aspect == TAspectRatio{16, 10} && O.Changes() && !O.Carving();
       }},
      {{"--ma=m.png", "--rem", "height", "in.jpg", "-o", "o.png"},
       [](const TCarveOptions &O) { return O.RemoveObjects == TRemoveObjects::Height && O.ResizeBack; }},
      {{"--mask", "m.png", "--size", "9x", "--keep", "in.jpg", "-o", "o.png"},
       [](const TCarveOptions &O) { return O.MaskFile == "m.png" && !O.RemoveObjects && O.KeepCentered; }},
      {{"--aspect", "4/3", "--l2", "in.jpg", "-o", "o.png"},
       [](const TCarveOptions &O) { return O.Aspect == TAspectRatio{4, 3} && O.L2Norm; }},
      // A value that looks like an option is still the value.
      {{"-o", "--size", "in.jpg"}, [](const TCarveOptions &O) { return O.Output == "--size"; }},
  };
  // Each row's words, joined with spaces, go into SCOPED_TRACE so a failure names the command that
  // caused it.
  for (const TCase &C : Cases) {
    std::string Shown;
    for (const std::string &W : C.Words) Shown += W + " ";
    SCOPED_TRACE(Shown);
    const TParsed P = Parse(C.Words);
    // ASSERT leaves the whole test, so the rows after the first refused command are not tried; the
    // parser's message is printed with the failure.
    ASSERT_TRUE(P.Ok) << P.Error;
    EXPECT_TRUE(C.Check(P.Options));
  }
}

// Every option of the help is one the parser takes, and the reverse.
TEST(CarveOptions, HelpListsTheTable) {
  // Each name from CarveOptionNames must appear in the help text with "--" in front of it.
  const std::string Help = CarveHelpText();
  for (const std::string &Name : CarveOptionNames()) {
    EXPECT_NE(Help.find("--" + Name), std::string::npos) << Name;
    // "v" follows every name as a possible value; options that take none leave it as an input. The
    // parse may still be refused for other rules (e.g. --standalone without a size), so the check
    // asks only that the message not say "unknown".
    const TParsed P = Parse({"--" + Name, "v", "in.jpg", "-o", "x.png"});
    EXPECT_EQ(P.Error.find("unknown"), std::string::npos) << P.Error;
  }
}

// Each row must be refused, its message must contain the row's fragment, and it must hold no
// newline. The rows show that whole numbers refuse empty, trailing spaces, a leading "+", hex and
// exponents, while "-0" is read as a number and then refused as too small.
TEST(CarveOptions, GarbageIsRefusedWithOneLine) {
  // Each row pairs the words with a fragment of the message expected; a fragment may be only part
  // of the full message.
  const std::pair<std::vector<std::string>, const char *> Cases[] = {
      {{"--steps", "", "--size", "9x", "in", "-o", "o.png"}, "--steps: '' is not a whole number"},
      {{"--steps", "4 ", "--size", "9x", "in", "-o", "o.png"}, "is not a whole number"},
      {{"--steps", "+4", "--size", "9x", "in", "-o", "o.png"}, "is not a whole number"},
      {{"--steps", "0x10", "--size", "9x", "in", "-o", "o.png"}, "is not a whole number"},
      {{"--steps", "-0", "--size", "9x", "in", "-o", "o.png"}, "--steps: -0 is too small"},
      {{"--quality", "1e2", "in", "-o", "o.jpg"}, "is not a whole number"},
      {{"--quality", "99999999999999999999999", "in", "-o", "o.jpg"}, "is too large"},
      {{"--size", "", "in", "-o", "o.png"}, "--size: '' is not WxH"},
      {{"--size", "800x600 ", "in", "-o", "o.png"}, "is not WxH, Wx or xH"},
      {{"--scale", ".", "in", "-o", "o.png"}, "is not a percentage"},
      {{"--scale", "50%%", "in", "-o", "o.png"}, "is not a percentage"},
      {{"--scale", "0.0000000001", "in", "-o", "o.png"}, "too many digits"},
      {{"--format", "", "in", "-o", "o/"}, "--format: '' is not one of jpg, png, bmp"},
      {{"--views=", "in", "-o", "o.png"}, "--views: the name is empty"},
      {{"in", "-o", ""}, "-o: the name is empty"},
      {{"--l2=1", "in", "-o", "o.png"}, "option '--l2' takes no value"},
      {{"--no-auto-orient=1", "in", "-o", "o.png"}, "option '--no-auto-orient' takes no value"},
      {{"--strip=location", "in", "-o", "o.png"}, "--strip: 'location' is not gps"},
      {{"--q", "in"}, "ambiguous; did you mean one of --quality, --quiet?"},
      {{"--", "-q"}, "no output given"},
      {{"-qz", "in"}, "unknown option '-z'"},
      {{"-quiet", "in"}, "long options take two dashes: '--quiet'"},
      {{"--=x", "in"}, "unknown option '--'"},
      {{"in", "--output"}, "option '--output' needs a value (e.g. -o carved.jpg)"},
      {{"--standalone", "in", "-o", "o.png"}, "--standalone only acts while carving; add --size or --scale"},
      {{"--size", "9x", "--standalone", "--l2", "in", "-o", "o.png"},
       "--standalone carves without options or views; leave out --l2"},
      {{"--scale", "50", "--standalone", "--views", "v", "in", "-o", "o.png"},
       "--standalone carves without options or views; leave out --views"},
      {{"--remove-objects", "sideways", "--mask", "m", "in", "-o", "o.png"},
       "--remove-objects: 'sideways' is not one of width, height, auto"},
      {{"--aspect", "3/2", "in", "-o", "o.png"}, "--aspect: '3/2' is not one of 4/3, 16/10, 15/9, 16/9"},
      {{"--aspect", "16/9 ", "in", "-o", "o.png"}, "is not one of"},
      {{"--mask=", "--size", "9x", "in", "-o", "o.png"}, "--mask: the name is empty"},
      {{"--remove-objects", "width", "in", "-o", "o.png"}, "add --mask FILE"},
      {{"--mask", "m", "--remove-objects", "width", "--scale", "50", "in", "-o", "o.png"},
       "--remove-objects and --scale both carve the picture as loaded"},
      {{"--mask", "m", "in", "-o", "o.png"}, "--mask only acts while carving"},
      {{"--no-resize-back", "--size", "9x", "in", "-o", "o.png"},
       "--no-resize-back only acts with --remove-objects"},
      {{"--info", "--aspect", "4/3", "in"}, "leave out --aspect"},
      {{"--aspect", "4/3", "--steps", "2", "in", "-o", "o.png"}, "--steps only acts while carving"},
  };
  for (const auto &[Words, Message] : Cases) {
    std::string Shown;
    for (const std::string &W : Words) Shown += W + " ";
    SCOPED_TRACE(Shown);
    const TParsed P = Parse(Words);
    EXPECT_FALSE(P.Ok);
    EXPECT_NE(P.Error.find(Message), std::string::npos) << P.Error;
    // A message is one line: no '\n' anywhere in it.
    EXPECT_EQ(P.Error.find('\n'), std::string::npos);
  }
}

// NearestOptionName answers an optional name close to a mistyped one. The checks expect a match
// across letter case ("SIZE"), swapped letters ("qualtiy", "verison", "outptu"), a changed letter
// ("l3" to "l2") and a dropped one ("sise"), and no answer for "xyzzy" or "zz".
TEST(CarveOptions, NearestNames) {
  const std::pair<const char *, const char *> Cases[] = {
      {"sise", "size"}, {"SIZE", "size"}, {"qualtiy", "quality"}, {"verison", "version"},
      {"l3", "l2"},     {"outptu", "output"}, {"xyzzy", nullptr},  {"zz", nullptr},
  };
  for (const auto &[Name, Near] : Cases) {
    const auto Found = NearestOptionName(Name);
    // A nullptr in the table marks a name that must find no near option.
    if (Near) {
      ASSERT_TRUE(Found) << Name;
      EXPECT_EQ(*Found, Near);
    } else {
      // value_or("") shows what was found, if anything, when an answer came where none was
      // expected.
      EXPECT_FALSE(Found) << Name << " -> " << Found.value_or("");
    }
  }
}

}  // namespace
}  // namespace qor
