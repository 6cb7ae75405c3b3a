#pragma once
// Where the test pictures are: tests/data of the checkout (SOURCES.md there
// says where each comes from). A test that names a picture which is gone or
// cannot be read fails with a message naming it, before the missing bytes
// can be taken for a picture: an empty file would otherwise pass for a
// damaged one, or index its first byte.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace qor::test {

inline std::string CorpusDir() { return QOR_CORPUS_DIR; }

// Thrown by CorpusPath; GoogleTest reports it as a failure of the running
// test with this text, and the programs that are no tests print it.
class EMissingTestPicture : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why the file Path cannot serve as a test picture, or "" when it can: it
// must be a regular file that opens for reading.
inline std::string TestPictureProblem(const std::string &Path) {
  std::error_code Ec;
  if (!std::filesystem::is_regular_file(Path, Ec))
    return "test picture " + Path + " is missing" +
           (std::filesystem::exists(Path, Ec) ? " (not a regular file)" : "");
  std::ifstream In(Path, std::ios::binary);
  if (!In) return "test picture " + Path + " cannot be read: " + std::strerror(errno);
  return "";
}

// The path of the test picture Relative (to tests/data); throws
// EMissingTestPicture when it cannot serve.
inline std::string CorpusPath(const std::string &Relative) {
  const std::string Path = CorpusDir() + "/" + Relative;
  const std::string Problem = TestPictureProblem(Path);
  if (!Problem.empty()) throw EMissingTestPicture(Problem);
  return Path;
}

}  // namespace qor::test
