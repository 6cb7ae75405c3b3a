#include "U_FileLayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qor {

namespace {

std::string SystemReason(int Code) { return std::strerror(Code); }

TTargetKind KindOfMode(mode_t Mode) {
  if (S_ISREG(Mode)) return TTargetKind::Regular;
  if (S_ISDIR(Mode)) return TTargetKind::Directory;
  if (S_ISFIFO(Mode)) return TTargetKind::Fifo;
  if (S_ISCHR(Mode)) return TTargetKind::CharDevice;
  if (S_ISBLK(Mode)) return TTargetKind::BlockDevice;
  if (S_ISSOCK(Mode)) return TTargetKind::Socket;
  return TTargetKind::Other;
}

const char *KindName(TTargetKind Kind) {
  switch (Kind) {
    case TTargetKind::Directory: return "a folder";
    case TTargetKind::Fifo: return "a named pipe";
    case TTargetKind::CharDevice: return "a character device";
    case TTargetKind::BlockDevice: return "a block device";
    case TTargetKind::Socket: return "a socket";
    default: return "not a regular file";
  }
}

mode_t CurrentUmask() {
  // The umask can only be read by setting it; it is put back at once.
  const mode_t Mask = umask(0);
  umask(Mask);
  return Mask;
}

// Writes all of Data to Fd, retrying after signals; false with errno set.
bool WriteAll(int Fd, const void *Data, size_t Size) {
  const char *P = static_cast<const char *>(Data);
  while (Size > 0) {
    const ssize_t Written = write(Fd, P, Size);
    if (Written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    P += Written;
    Size -= size_t(Written);
  }
  return true;
}

// The folder part of a path ("." for a bare name, "/" for a name in the root).
std::string FolderOf(const std::string &Path) {
  const size_t Slash = Path.find_last_of('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

// A FIFO or character device written into as it is. A FIFO is opened
// without waiting first: with no reader, open(2) would block for ever.
bool WriteIntoStream(const std::string &Path, TTargetKind Kind, const void *Data, size_t Size,
                     std::string &Reason) {
  int Fd = open(Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC |
                                  (Kind == TTargetKind::Fifo ? O_NONBLOCK : 0));
  if (Fd < 0) {
    Reason = errno == ENXIO && Kind == TTargetKind::Fifo
                 ? "no process reads from the named pipe " + Path
                 : "cannot open " + Path + ": " + SystemReason(errno);
    return false;
  }
  if (Kind == TTargetKind::Fifo) {
    const int Flags = fcntl(Fd, F_GETFL);
    if (Flags >= 0) (void)fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK);
  }
  if (!WriteAll(Fd, Data, Size)) {
    Reason = "writing into " + Path + " failed: " + SystemReason(errno);
    close(Fd);
    return false;
  }
  if (close(Fd) != 0 && errno != EINTR) {
    Reason = "writing into " + Path + " failed: " + SystemReason(errno);
    return false;
  }
  return true;
}

}  // namespace

TTargetKind TargetKind(const std::string &Path, std::string *Reason) {
  struct stat Status;
  if (stat(Path.c_str(), &Status) == 0) return KindOfMode(Status.st_mode);
  const int Code = errno;
  std::string Why;
  TTargetKind Kind = TTargetKind::Other;
  if (Code == ENOENT || Code == ENOTDIR) {
    struct stat Link;
    if (lstat(Path.c_str(), &Link) == 0 && S_ISLNK(Link.st_mode))
      Why = "the symbolic link " + Path + " points at nothing";
    else
      Kind = TTargetKind::Missing;
  } else if (Code == ELOOP) {
    Why = "the symbolic links of " + Path + " form a loop";
  } else {
    Why = Path + ": " + SystemReason(Code);
  }
  if (Reason && Kind == TTargetKind::Other) *Reason = Why;
  return Kind;
}

bool WriteFileAtomic(const std::string &Path, const void *Data, size_t Size, std::string &Reason,
                     bool IntoStreams) {
  if (Path.empty()) {
    Reason = "the file name is empty";
    return false;
  }
  std::string Why;
  const TTargetKind Kind = TargetKind(Path, &Why);
  if (Kind == TTargetKind::Other) {
    Reason = Why;
    return false;
  }
  if (IntoStreams && (Kind == TTargetKind::Fifo || Kind == TTargetKind::CharDevice))
    return WriteIntoStream(Path, Kind, Data, Size, Reason);
  if (Kind != TTargetKind::Missing && Kind != TTargetKind::Regular) {
    Reason = Path + " is " + KindName(Kind) + ", not a regular file";
    return false;
  }

  // The file replaced is the one a link leads to; the link stays a link.
  std::string Target = Path;
  mode_t Mode = 0666 & ~CurrentUmask();
  bool KeepOwner = false;
  struct stat Old {};
  if (Kind == TTargetKind::Regular) {
    std::unique_ptr<char, decltype(&std::free)> Real(realpath(Path.c_str(), nullptr), &std::free);
    if (!Real || stat(Real.get(), &Old) != 0) {
      Reason = "cannot resolve " + Path + ": " + SystemReason(errno);
      return false;
    }
    Target = Real.get();
    Mode = Old.st_mode & 07777;
    KeepOwner = geteuid() == 0;
  }

  // ".qor" and mkstemp's six letters: short, so that the temporary name
  // fits wherever the target's name does.
  const std::string Folder = FolderOf(Target);
  std::string Temp = (Folder == "/" ? std::string() : Folder) + "/.qorXXXXXX";
  const int Fd = mkstemp(Temp.data());
  if (Fd < 0) {
    Reason = "cannot make a file in " + Folder + ": " + SystemReason(errno);
    return false;
  }
  const auto Fail = [&](const std::string &What, int Code, bool Open) {
    Reason = What + ": " + SystemReason(Code);
    if (Open) close(Fd);
    unlink(Temp.c_str());
    return false;
  };
  if (!WriteAll(Fd, Data, Size)) return Fail("writing " + Path + " failed", errno, true);
  // mkstemp makes the file readable by its owner only.
  if (KeepOwner && fchown(Fd, Old.st_uid, Old.st_gid) != 0)
    return Fail("cannot keep the owner of " + Path, errno, true);
  if (fchmod(Fd, Mode) != 0) return Fail("cannot set the permissions of " + Path, errno, true);
  // The data reaches the disk before the name points at it.
  if (fsync(Fd) != 0) return Fail("writing " + Path + " failed", errno, true);
  if (close(Fd) != 0) return Fail("writing " + Path + " failed", errno, false);
  if (rename(Temp.c_str(), Target.c_str()) != 0)
    return Fail("cannot put the new file in place of " + Target, errno, false);
  // The rename itself reaches the disk with the folder; a failure here
  // changes nothing the caller could act on.
  const int Dir = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Dir >= 0) {
    (void)fsync(Dir);
    close(Dir);
  }
  return true;
}

std::string FileExtension(const std::string &Path) {
  for (size_t I = Path.size(); I-- > 0;) {
    const char C = Path[I];
    if (C == '.') return AsciiLower(Path.substr(I + 1));
    if (C == '/' || C == '\\' || C == ':') break;
  }
  return {};
}

std::string AsciiLower(std::string Text) {
  for (char &C : Text)
    if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  return Text;
}

}  // namespace qor
