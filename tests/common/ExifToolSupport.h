#pragma once
// Reading pictures' metadata with exiftool, an independent reader, for the
// tests of what the program carries into its outputs.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qor::test {

// Runs a shell command and answers what it wrote on standard output.
inline std::string CommandOutput(const std::string &Command) {
  std::string Output;
  if (std::FILE *Pipe = popen(Command.c_str(), "r")) {
    char Buffer[4096];
    for (std::size_t N; (N = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Output.append(Buffer, N);
    pclose(Pipe);
  }
  return Output;
}

inline std::string ShellQuoted(const std::string &Text) {
  std::string Quoted = "'";
  for (char C : Text) Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Quoted + "'";
}

// The tags that exiftool reads from Path, as numbers (-n), name to value,
// lists joined with "|". Tags names the tags wanted ("-Make -XMP:Rating"),
// with a group prefix to pick one source.
inline std::map<std::string, std::string> ExifToolTags(const std::string &Path,
                                                       const std::string &Tags) {
  std::map<std::string, std::string> Result;
  const std::string Text =
      CommandOutput("exiftool -args -n -sep '|' " + Tags + " " + ShellQuoted(Path) + " 2>/dev/null");
  std::size_t Begin = 0;
  while (Begin < Text.size()) {
    std::size_t End = Text.find('\n', Begin);
    if (End == std::string::npos) End = Text.size();
    const std::string Line = Text.substr(Begin, End - Begin);
    const std::size_t Eq = Line.find('=');
    if (Line.size() > 1 && Line[0] == '-' && Eq != std::string::npos)
      Result[Line.substr(1, Eq - 1)] = Line.substr(Eq + 1);
    Begin = End + 1;
  }
  return Result;
}

// The bytes of one binary tag (such as ICC_Profile), empty when missing.
inline std::string ExifToolBinary(const std::string &Path, const std::string &Tag) {
  return CommandOutput("exiftool -b -" + Tag + " " + ShellQuoted(Path) + " 2>/dev/null");
}

inline bool ExifToolPresent() { return !CommandOutput("exiftool -ver 2>/dev/null").empty(); }

}  // namespace qor::test
