#pragma once
// Shared helpers of the qor-carve tests: running the built program as a
// user would (standard output and error captured, or standard error on a
// pseudo-terminal), a small JSON reader for --info, and the pictures the
// program's loaders deliver.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "QORImageLoaderFactory.h"
#include "QORStdLoader.h"
#include "U_Bitmap32.h"
#include "common/LoaderTestSupport.h"

extern char **environ;

namespace qor::test {

struct TRunResult {
  int Status = -1;  // exit status; -1 when the program did not exit normally
  // The most memory the program held at once (resident, KiB) as the kernel
  // reports it, which counts the memory of the test program that started it.
  long PeakKiB = 0;
  std::string Out;
  std::string Err;
  // The lines of Err.
  std::vector<std::string> ErrLines() const {
    std::vector<std::string> Lines;
    std::istringstream In(Err);
    for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
    return Lines;
  }
};

// The photograph most qor-carve tests carve: 451 x 300.
inline std::string Chelsea() { return CorpusPath("photos/chelsea.png"); }

inline std::string ReadText(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

// Runs qor-carve with Args. Standard output and error go to files that are
// read back; with Terminal, standard error is a pseudo-terminal instead and
// Err holds what the program drew on it. WorkDir, when given, is the
// program's working folder; Stdin the file its standard input reads.
inline TRunResult RunQorCarve(const std::vector<std::string> &Args, bool Terminal = false,
                              const std::string &WorkDir = "",
                              const std::string &Stdin = "/dev/null") {
  TRunResult Result;
  TTempDir Capture;
  const std::string OutFile = Capture.File("out"), ErrFile = Capture.File("err");
  std::vector<std::string> Words = {QOR_CARVE_EXE};
  Words.insert(Words.end(), Args.begin(), Args.end());
  std::vector<char *> Argv;
  for (std::string &W : Words) Argv.push_back(W.data());
  Argv.push_back(nullptr);

  int Master = -1;
  std::string Slave;
  if (Terminal) {
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return Result;
    Slave = ptsname(Master);
  }
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  if (!WorkDir.empty()) posix_spawn_file_actions_addchdir_np(&Actions, WorkDir.c_str());
  posix_spawn_file_actions_addopen(&Actions, 0, Stdin.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (Terminal)
    posix_spawn_file_actions_addopen(&Actions, 2, Slave.c_str(), O_RDWR | O_NOCTTY, 0);
  else
    posix_spawn_file_actions_addopen(&Actions, 2, ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t Pid = 0;
  const int Spawned = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Spawned != 0) {
    if (Master >= 0) close(Master);
    return Result;
  }
  if (Terminal) {
    // The master reads until the program has closed the terminal (EIO).
    char Buffer[4096];
    for (;;) {
      const ssize_t N = read(Master, Buffer, sizeof Buffer);
      if (N > 0) {
        Result.Err.append(Buffer, std::size_t(N));
      } else if (N < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    close(Master);
  }
  int WaitStatus = 0;
  rusage Usage{};
  while (wait4(Pid, &WaitStatus, 0, &Usage) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(WaitStatus)) Result.Status = WEXITSTATUS(WaitStatus);
  Result.PeakKiB = Usage.ru_maxrss;
  Result.Out = ReadText(OutFile);
  if (!Terminal) Result.Err = ReadText(ErrFile);
  return Result;
}

// A picture as the program's loaders deliver it (the JPEG loader, then the
// standard loader, full size); empty when none does.
inline TBitmap32 LoadAsProgram(const std::string &Path) {
  TBitmap32 Bitmap;
  (void)ProgramRegistry().LoadFile(&Bitmap, nullptr, Path, TMetaDataType(), LM_FULLVIEW);
  return Bitmap;
}

// A PNG or BMP file written by the program, decoded by the standard
// loader's decoder (our libpng reader for PNG).
inline TBitmap32 DecodeFile(const std::string &Path) {
  TBitmap32 Bitmap;
  (void)TQORStdLoader::Decode(ReadBytes(Path), Bitmap);
  return Bitmap;
}

// A picture with some structure for the carver: diagonal stripes and a
// disc, with an alpha ramp when Alpha.
inline TBitmap32 TestPicture(int W, int H, bool Alpha = false) {
  TBitmap32 B(W, H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const int Dx = X - W / 2, Dy = Y - H / 2;
      const bool Disc = Dx * Dx + Dy * Dy < (W * W + H * H) / 16;
      const std::uint8_t R = Disc ? 220 : std::uint8_t((X * 7 + Y * 3) % 256);
      const std::uint8_t G = Disc ? 40 : std::uint8_t((X * 2 + Y * 5) % 256);
      const std::uint8_t Bl = std::uint8_t((X + Y) % 2 ? 90 : 30);
      B.Pixel(X, Y) = Color32(R, G, Bl, Alpha ? std::uint8_t((X * 255) / std::max(1, W - 1)) : 255);
    }
  return B;
}

// --- A small JSON reader, enough for the objects of --info ---------------

struct TJson {
  using TObject = std::vector<std::pair<std::string, TJson>>;
  std::variant<std::nullptr_t, bool, double, std::string, std::vector<TJson>, TObject> Value;

  bool IsObject() const { return std::holds_alternative<TObject>(Value); }
  bool Has(const std::string &Key) const { return Find(Key) != nullptr; }
  const TJson *Find(const std::string &Key) const {
    if (!IsObject()) return nullptr;
    for (const auto &[K, V] : std::get<TObject>(Value))
      if (K == Key) return &V;
    return nullptr;
  }
  const TJson &operator[](const std::string &Key) const {
    static const TJson Null;
    const TJson *V = Find(Key);
    return V ? *V : Null;
  }
  long long Int() const { return std::holds_alternative<double>(Value) ? (long long)std::get<double>(Value) : -999999; }
  std::string Str() const {
    return std::holds_alternative<std::string>(Value) ? std::get<std::string>(Value) : "<not a string>";
  }
  const std::vector<TJson> &Array() const {
    static const std::vector<TJson> Empty;
    return std::holds_alternative<std::vector<TJson>>(Value) ? std::get<std::vector<TJson>>(Value) : Empty;
  }
  std::vector<std::string> Keys() const {
    std::vector<std::string> Result;
    if (IsObject())
      for (const auto &[K, V] : std::get<TObject>(Value)) Result.push_back(K);
    return Result;
  }
};

class TJsonReader {
 public:
  explicit TJsonReader(const std::string &Text) : FText(Text) {}
  // Reads one value that must fill the text (blanks aside); false on any
  // syntax error.
  bool Read(TJson &Result) {
    if (!Value(Result)) return false;
    Blank();
    return FPos == FText.size();
  }

 private:
  void Blank() {
    while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) ++FPos;
  }
  bool Take(char C) {
    Blank();
    if (FPos < FText.size() && FText[FPos] == C) {
      ++FPos;
      return true;
    }
    return false;
  }
  static void PutUtf8(std::string &Out, unsigned Code) {
    if (Code < 0x80) {
      Out += char(Code);
    } else if (Code < 0x800) {
      Out += char(0xC0 | (Code >> 6));
      Out += char(0x80 | (Code & 0x3F));
    } else {
      Out += char(0xE0 | (Code >> 12));
      Out += char(0x80 | ((Code >> 6) & 0x3F));
      Out += char(0x80 | (Code & 0x3F));
    }
  }
  bool String(std::string &Out) {
    if (!Take('"')) return false;
    while (FPos < FText.size()) {
      const char C = FText[FPos++];
      if (C == '"') return true;
      if (static_cast<unsigned char>(C) < 0x20) return false;
      if (C != '\\') {
        Out += C;
        continue;
      }
      if (FPos >= FText.size()) return false;
      const char E = FText[FPos++];
      switch (E) {
        case '"': Out += '"'; break;
        case '\\': Out += '\\'; break;
        case '/': Out += '/'; break;
        case 'n': Out += '\n'; break;
        case 'r': Out += '\r'; break;
        case 't': Out += '\t'; break;
        case 'b': Out += '\b'; break;
        case 'f': Out += '\f'; break;
        case 'u': {
          if (FPos + 4 > FText.size()) return false;
          const unsigned Code = unsigned(std::stoul(FText.substr(FPos, 4), nullptr, 16));
          FPos += 4;
          PutUtf8(Out, Code);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool Value(TJson &Result) {
    Blank();
    if (FPos >= FText.size()) return false;
    const char C = FText[FPos];
    if (C == '{') {
      ++FPos;
      TJson::TObject Object;
      if (!Take('}')) {
        do {
          std::string Key;
          TJson V;
          Blank();
          if (!String(Key) || !Take(':') || !Value(V)) return false;
          Object.emplace_back(Key, V);
        } while (Take(','));
        if (!Take('}')) return false;
      }
      Result.Value = Object;
      return true;
    }
    if (C == '[') {
      ++FPos;
      std::vector<TJson> Array;
      if (!Take(']')) {
        do {
          TJson V;
          if (!Value(V)) return false;
          Array.push_back(V);
        } while (Take(','));
        if (!Take(']')) return false;
      }
      Result.Value = Array;
      return true;
    }
    if (C == '"') {
      std::string S;
      if (!String(S)) return false;
      Result.Value = S;
      return true;
    }
    for (const char *Word : {"true", "false", "null"})
      if (FText.compare(FPos, std::strlen(Word), Word) == 0) {
        FPos += std::strlen(Word);
        if (Word[0] == 'n')
          Result.Value = nullptr;
        else
          Result.Value = Word[0] == 't';
        return true;
      }
    std::size_t End = FPos;
    while (End < FText.size() && std::strchr("-+.eE0123456789", FText[End])) ++End;
    if (End == FPos) return false;
    Result.Value = std::stod(FText.substr(FPos, End - FPos));
    FPos = End;
    return true;
  }

  const std::string &FText;
  std::size_t FPos = 0;
};

// The objects of --info, one a line.
inline std::vector<TJson> ReadJsonLines(const std::string &Text, bool &AllRead) {
  std::vector<TJson> Objects;
  AllRead = true;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) {
    TJson Object;
    if (!TJsonReader(Line).Read(Object) || !Object.IsObject()) AllRead = false;
    Objects.push_back(Object);
  }
  return Objects;
}

}  // namespace qor::test
