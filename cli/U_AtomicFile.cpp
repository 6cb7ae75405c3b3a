#include "U_AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qor {

namespace {

mode_t CurrentUmask() {
  // The umask can only be read by setting it; it is put back at once.
  const mode_t Mask = umask(0);
  umask(Mask);
  return Mask;
}

}  // namespace

bool WriteFileAtomically(const std::string &FileName, const std::vector<std::uint8_t> &Data,
                         std::string &Error) {
  const std::filesystem::path Path(FileName);
  const std::filesystem::path Folder = Path.parent_path();
  // A hidden name beside the target, unique through mkstemp's six letters.
  std::string TempName = ".";
  TempName += Path.filename().string();
  TempName += ".XXXXXX";
  std::string Temp = ((Folder.empty() ? std::filesystem::path(".") : Folder) / TempName).string();
  const int Fd = mkstemp(Temp.data());
  if (Fd < 0) {
    Error = std::strerror(errno);
    return false;
  }
  const auto Fail = [&](int Code) {
    Error = std::strerror(Code);
    close(Fd);
    unlink(Temp.c_str());
    return false;
  };
  const std::uint8_t *P = Data.data();
  std::size_t Left = Data.size();
  while (Left > 0) {
    const ssize_t Written = write(Fd, P, Left);
    if (Written < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    P += Written;
    Left -= std::size_t(Written);
  }
  // mkstemp makes the file readable by its owner only.
  if (fchmod(Fd, 0666 & ~CurrentUmask()) != 0) return Fail(errno);
  // The data reaches the disk before the name points at it.
  if (fsync(Fd) != 0) return Fail(errno);
  if (close(Fd) != 0) {
    Error = std::strerror(errno);
    unlink(Temp.c_str());
    return false;
  }
  if (rename(Temp.c_str(), FileName.c_str()) != 0) {
    Error = std::strerror(errno);
    unlink(Temp.c_str());
    return false;
  }
  return true;
}

bool MakeFolders(const std::string &Folder, std::string &Error) {
  std::error_code Ec;
  std::filesystem::create_directories(Folder, Ec);
  if (std::filesystem::is_directory(Folder)) return true;
  Error = Ec ? Ec.message() : std::string(std::strerror(ENOTDIR));
  return false;
}

}  // namespace qor
