#pragma once
// Shared helpers of the loader and writer tests: the programs' loader pair,
// SHA-256 of delivered pixels, the corpus table EXPECTED.tsv, temporary
// folders and file bytes.

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "QORIJL2Loader.h"
#include "QORImageLoaderFactory.h"
#include "QORStdLoader.h"
#include "TestPictures.h"
#include "U_Bitmap32.h"

namespace qor::test {

// A registry of the tests' own, apart from the process-wide one, holding
// the loaders as both programs register them: the JPEG loader, then the
// standard loader, neither as the default.
inline TQORImageLoaderFactory &ProgramRegistry() {
  static TQORImageLoaderFactory Factory;
  if (Factory.Count() == 0) {
    Factory.RegisterLoader(std::make_unique<TQORIJL2Loader>());
    Factory.RegisterLoader(std::make_unique<TQORStdLoader>());
  }
  return Factory;
}

// The width and height the test registry reads from File's headers
// without decoding; -1 x -1 when it answers anything but lrDone. A load of
// the file at full view must deliver exactly this size.
inline std::pair<int, int> HeaderSize(const std::string &File) {
  int W = 0, H = 0;
  if (ProgramRegistry().ReadPictureSize(File, W, H) != lrDone) return {-1, -1};
  return {W, H};
}

// SHA-256 of the bitmap's pixels as R, G, B, A bytes, row by row from the
// top-left: the form in which EXPECTED.tsv records decoded pictures.
inline std::string RgbaSha256(const TBitmap32 &Bitmap) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> Hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!Hash || !EVP_DigestInit_ex(Hash.get(), EVP_sha256(), nullptr)) return "no SHA-256";
  std::vector<std::uint8_t> Row(std::size_t(Bitmap.Width()) * 4);
  for (int Y = 0; Y < Bitmap.Height(); ++Y) {
    const TColor32 *P = Bitmap.ScanLine(Y);
    for (int X = 0; X < Bitmap.Width(); ++X) {
      Row[4 * X] = std::uint8_t(P[X] >> 16);
      Row[4 * X + 1] = std::uint8_t(P[X] >> 8);
      Row[4 * X + 2] = std::uint8_t(P[X]);
      Row[4 * X + 3] = std::uint8_t(P[X] >> 24);
    }
    EVP_DigestUpdate(Hash.get(), Row.data(), Row.size());
  }
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned Length = 0;
  EVP_DigestFinal_ex(Hash.get(), Digest, &Length);
  static const char Digits[] = "0123456789abcdef";
  std::string Hex;
  for (unsigned I = 0; I < Length; ++I) (Hex += Digits[Digest[I] >> 4]) += Digits[Digest[I] & 15];
  return Hex;
}

// One row of EXPECTED.tsv by column name.
using TExpectedRow = std::map<std::string, std::string>;

inline std::vector<std::string> SplitTabs(const std::string &Line) {
  std::vector<std::string> Fields;
  std::string Field;
  std::istringstream In(Line);
  while (std::getline(In, Field, '\t')) Fields.push_back(Field);
  if (!Line.empty() && Line.back() == '\t') Fields.emplace_back();
  return Fields;
}

inline const std::vector<TExpectedRow> &ExpectedRows() {
  static const std::vector<TExpectedRow> Rows = [] {
    std::vector<TExpectedRow> Result;
    const std::string Path = CorpusPath("EXPECTED.tsv");
    std::ifstream In(Path);
    std::string Line;
    if (!std::getline(In, Line)) throw EMissingTestPicture("the table " + Path + " is empty");
    const std::vector<std::string> Header = SplitTabs(Line);
    while (std::getline(In, Line)) {
      if (Line.empty()) continue;
      const std::vector<std::string> Fields = SplitTabs(Line);
      TExpectedRow Row;
      for (std::size_t I = 0; I < Header.size(); ++I)
        Row[Header[I]] = I < Fields.size() ? Fields[I] : std::string();
      Result.push_back(std::move(Row));
    }
    return Result;
  }();
  return Rows;
}

inline const TExpectedRow *ExpectedRow(const std::string &File) {
  for (const TExpectedRow &Row : ExpectedRows())
    if (Row.at("file") == File) return &Row;
  return nullptr;
}

inline std::string Field(const TExpectedRow &Row, const std::string &Name) {
  const auto It = Row.find(Name);
  return It == Row.end() ? std::string() : It->second;
}

// Hashes separated by spaces or commas.
inline std::vector<std::string> SplitHashes(const std::string &Text) {
  std::vector<std::string> Hashes;
  std::string Current;
  for (char C : Text + " ") {
    if (C == ' ' || C == ',' || C == ';') {
      if (!Current.empty()) Hashes.push_back(Current);
      Current.clear();
    } else {
      Current += C;
    }
  }
  return Hashes;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(In)),
                                   std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string &Path, const std::vector<std::uint8_t> &Data) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Data.data()), std::streamsize(Data.size()));
}

// ImageMagick's reading of a file as R, G, B, A bytes; empty when it fails.
inline std::string MagickRgba(const std::string &Path) {
  std::string Bytes;
  std::FILE *Pipe = popen(("convert '" + Path + "' rgba:- 2>/dev/null").c_str(), "r");
  if (!Pipe) return Bytes;
  char Buffer[65536];
  for (std::size_t N; (N = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Bytes.append(Buffer, N);
  pclose(Pipe);
  return Bytes;
}

// A bitmap's pixels as R, G, B, A bytes, rows from the top.
inline std::string RgbaBytes(const TBitmap32 &Bitmap) {
  std::string Bytes;
  for (int Y = 0; Y < Bitmap.Height(); ++Y)
    for (int X = 0; X < Bitmap.Width(); ++X) {
      const TColor32 P = Bitmap.Pixel(X, Y);
      Bytes += {char(P >> 16), char(P >> 8), char(P), char(P >> 24)};
    }
  return Bytes;
}

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes.
class TTempDir {
 public:
  // A new folder under Root (the system's temporary folder when empty).
  explicit TTempDir(const std::string &Root = {}) {
    std::string Pattern =
        ((Root.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(Root)) /
         "qorload-XXXXXX")
            .string();
    if (mkdtemp(Pattern.data())) FPath = Pattern;
  }
  ~TTempDir() {
    std::error_code Ec;
    if (FPath.empty()) return;
    // A test may have taken the folder's own permissions away.
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, Ec);
    std::filesystem::remove_all(FPath, Ec);
  }
  TTempDir(const TTempDir &) = delete;
  TTempDir &operator=(const TTempDir &) = delete;
  const std::string &Path() const { return FPath; }
  std::string File(const std::string &Name) const { return FPath + "/" + Name; }
  std::filesystem::path operator/(const std::string &Name) const {
    return std::filesystem::path(FPath) / Name;
  }
  // Copies a corpus file under a new name and answers the copy's path.
  std::string CopyAs(const std::string &Source, const std::string &Name) const {
    const std::string Target = File(Name);
    std::filesystem::copy_file(Source, Target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(Target, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write);
    return Target;
  }

 private:
  std::string FPath;
};

// A GIF (palette black, red, green, blue; every frame W x H at 0, 0) whose
// image data is LZW-coded without compression: 9-bit literal codes, with a
// clear code often enough that the code width never grows.
inline std::vector<std::uint8_t> MakeGif(int W, int H,
                                         const std::vector<std::vector<std::uint8_t>> &Frames,
                                         int TransparentIndex) {
  std::vector<std::uint8_t> G = {'G', 'I', 'F', '8', '9', 'a'};
  const auto U16 = [&](int V) {
    G.push_back(std::uint8_t(V));
    G.push_back(std::uint8_t(V >> 8));
  };
  U16(W);
  U16(H);
  G.insert(G.end(), {0xF1, 0, 0});  // 4-entry global colour table
  G.insert(G.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  for (const auto &Frame : Frames) {
    G.insert(G.end(), {0x21, 0xF9, 4, std::uint8_t(TransparentIndex >= 0 ? 1 : 0), 0, 0,
                       std::uint8_t(std::max(TransparentIndex, 0)), 0});
    G.push_back(0x2C);
    U16(0);
    U16(0);
    U16(W);
    U16(H);
    G.push_back(0);
    G.push_back(8);  // minimum code size: clear 256, end 257, 9-bit codes
    std::vector<std::uint8_t> Bits;
    std::uint32_t Acc = 0;
    int Count = 0;
    const auto Emit = [&](std::uint32_t Code) {
      Acc |= Code << Count;
      Count += 9;
      while (Count >= 8) {
        Bits.push_back(std::uint8_t(Acc));
        Acc >>= 8;
        Count -= 8;
      }
    };
    for (std::size_t I = 0; I < Frame.size(); ++I) {
      if (I % 200 == 0) Emit(256);
      Emit(Frame[I]);
    }
    Emit(257);
    if (Count > 0) Bits.push_back(std::uint8_t(Acc));
    for (std::size_t I = 0; I < Bits.size(); I += 255) {
      const std::size_t N = std::min<std::size_t>(255, Bits.size() - I);
      G.push_back(std::uint8_t(N));
      G.insert(G.end(), Bits.begin() + std::ptrdiff_t(I), Bits.begin() + std::ptrdiff_t(I + N));
    }
    G.push_back(0);
  }
  G.push_back(0x3B);
  return G;
}

// An Encapsulated PostScript file with a binary header: a small PostScript
// section and, when given, a TIFF preview section.
inline std::vector<std::uint8_t> MakeEps(const std::vector<std::uint8_t> &Tiff) {
  const std::string Ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";
  std::vector<std::uint8_t> E = {0xC5, 0xD0, 0xD3, 0xC6};
  const auto U32 = [&](std::size_t V) {
    for (int I = 0; I < 4; ++I) E.push_back(std::uint8_t(V >> (8 * I)));
  };
  U32(30);
  U32(Ps.size());
  U32(0);
  U32(0);
  U32(Tiff.empty() ? 0 : 30 + Ps.size());
  U32(Tiff.size());
  E.push_back(0xFF);
  E.push_back(0xFF);
  E.insert(E.end(), Ps.begin(), Ps.end());
  E.insert(E.end(), Tiff.begin(), Tiff.end());
  return E;
}

}  // namespace qor::test
