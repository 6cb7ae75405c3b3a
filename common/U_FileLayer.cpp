#include "U_FileLayer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

}  // namespace

const char *TargetKindName(TTargetKind Kind) {
  switch (Kind) {
    case TTargetKind::Directory: return "a folder";
    case TTargetKind::Fifo: return "a named pipe";
    case TTargetKind::CharDevice: return "a character device";
    case TTargetKind::BlockDevice: return "a block device";
    case TTargetKind::Socket: return "a socket";
    default: return "not a regular file";
  }
}

namespace {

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

// The temporary files being written, for RemovePendingTemporaryFiles, which
// a signal handler calls on whichever thread the signal lands. A writer
// notes the name before the file is made, so the handler knows every file
// that exists; the slot says how far the writer is:
//   Free -> Busy (name being copied in) -> Noted (file about to be made)
//   -> Open (file made) -> Free.
// The handler claims a Noted or Open slot (Claimed); from then on the
// writer never frees it, so the name stays readable. A writer that finds
// its Noted slot claimed removes the file it just made and says so
// (Cleaned); the handler waits for that before it goes on to end the
// process. The writer holds the interrupting signals back from noting to
// Open, so no handler runs on its thread while it is in that step: the one
// a handler would wait for. More writers at once than slots go unrecorded;
// their files are still removed on every ordinary failure.
enum : int { psFree, psBusy, psNoted, psOpen, psClaimed, psCleaned };
struct TPendingSlot {
  std::atomic<int> State{psFree};
  char Name[4096];
};
TPendingSlot PendingSlots[16];

// Set by RemovePendingTemporaryFiles before it reads the slots; a writer
// reads it after noting its name. So either the handler sees the name or
// the writer sees the flag and makes no file.
std::atomic<bool> Ending{false};

// The slot holding Name (Noted), or nullptr when all are in use or Name is
// too long.
TPendingSlot *NotePending(const std::string &Name) {
  if (Name.size() >= sizeof(TPendingSlot::Name)) return nullptr;
  for (TPendingSlot &Slot : PendingSlots) {
    int Free = psFree;
    if (!Slot.State.compare_exchange_strong(Free, psBusy)) continue;
    std::memcpy(Slot.Name, Name.c_str(), Name.size() + 1);
    Slot.State.store(psNoted);
    return &Slot;
  }
  return nullptr;
}

// Gives the slot back, or, when the handler has claimed it, tells the
// handler that its file is gone.
void ReleaseSlot(TPendingSlot *Slot, int From) {
  if (Slot && !Slot->State.compare_exchange_strong(From, psFree)) Slot->State.store(psCleaned);
}

struct TPendingGuard {
  TPendingSlot *Slot;
  ~TPendingGuard() { ReleaseSlot(Slot, psOpen); }
};

// SIGINT, SIGTERM and SIGHUP held back in this thread while it lives.
class THeldInterrupts {
 public:
  THeldInterrupts() {
    sigset_t Interrupts;
    sigemptyset(&Interrupts);
    for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&Interrupts, Signal);
    pthread_sigmask(SIG_BLOCK, &Interrupts, &FBefore);
  }
  ~THeldInterrupts() { pthread_sigmask(SIG_SETMASK, &FBefore, nullptr); }
  THeldInterrupts(const THeldInterrupts &) = delete;
  THeldInterrupts &operator=(const THeldInterrupts &) = delete;

 private:
  sigset_t FBefore;
};

// Makes a new temporary file in Folder ("" for the root), noted before it
// exists. Its name is ".qor", the process number and a counter: short, so
// that it fits wherever the target's name does, and never the name of
// another live writer; a name left by an ended process is passed over.
// Returns the descriptor with the name in Temp and its slot (Open) in Slot,
// or -1 with errno set and no slot.
int MakeTemporaryFile(const std::string &Folder, std::string &Temp, TPendingSlot *&Slot) {
  static std::atomic<unsigned> Counter{0};
  const std::string Stem = Folder + "/.qor" + std::to_string(getpid()) + "-";
  const THeldInterrupts Held;
  for (int Try = 0; Try < 100; ++Try) {
    Temp = Stem + std::to_string(Counter.fetch_add(1));
    Slot = NotePending(Temp);
    if (Ending.load()) {
      ReleaseSlot(Slot, psNoted);
      Slot = nullptr;
      errno = EINTR;
      return -1;
    }
    const int Fd = open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int Code = errno;
    int Noted = psNoted;
    if (Slot && !Slot->State.compare_exchange_strong(Noted, psOpen)) {
      // Claimed: the handler waits for this file to be gone.
      if (Fd >= 0) {
        unlink(Temp.c_str());
        close(Fd);
      }
      Slot->State.store(psCleaned);
      Slot = nullptr;
      errno = EINTR;
      return -1;
    }
    if (Fd >= 0) return Fd;
    ReleaseSlot(Slot, psOpen);
    Slot = nullptr;
    if (Code != EEXIST) {
      errno = Code;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void RemovePendingTemporaryFiles() {
  // A second call (a second signal on another thread) waits for the first
  // instead of ending the process before the first has finished.
  static std::atomic<int> Phase{0};
  const auto WaitFor = [](const std::atomic<int> &Value, int Wanted) {
    const timespec Pause{0, 1000000};
    for (int Ms = 0; Ms < 2000 && Value.load() != Wanted; ++Ms) nanosleep(&Pause, nullptr);
  };
  int Idle = 0;
  if (!Phase.compare_exchange_strong(Idle, 1)) {
    WaitFor(Phase, 2);
    return;
  }
  Ending.store(true);
  for (TPendingSlot &Slot : PendingSlots) {
    int State = Slot.State.load();
    if ((State != psNoted && State != psOpen) ||
        !Slot.State.compare_exchange_strong(State, psClaimed))
      continue;
    // A writer between noting and making its file runs on another thread
    // (it holds the signals back meanwhile) and removes its file at once.
    if (State == psNoted) WaitFor(Slot.State, psCleaned);
    unlink(Slot.Name);
  }
  Phase.store(2);
}

TTargetKind TargetKind(const std::string &Path, std::string *Reason) {
  struct stat Status;
  if (stat(Path.c_str(), &Status) == 0) return KindOfMode(Status.st_mode);
  const int Code = errno;
  std::string Why;
  TTargetKind Kind = TTargetKind::Other;
  if (Code == ENOENT || Code == ENOTDIR) {
    struct stat Link;
    if (lstat(Path.c_str(), &Link) == 0 && S_ISLNK(Link.st_mode))
      Why = "the symbolic link points at nothing";
    else
      Kind = TTargetKind::Missing;
  } else if (Code == ELOOP) {
    Why = "its symbolic links form a loop";
  } else {
    Why = SystemReason(Code);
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
    Reason = Path + ": " + Why;
    return false;
  }
  if (IntoStreams && (Kind == TTargetKind::Fifo || Kind == TTargetKind::CharDevice))
    return WriteIntoStream(Path, Kind, Data, Size, Reason);
  if (Kind != TTargetKind::Missing && Kind != TTargetKind::Regular) {
    Reason = Path + " is " + TargetKindName(Kind) + ", not a regular file";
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

  const std::string Folder = FolderOf(Target);
  std::string Temp;
  TPendingSlot *Slot = nullptr;
  const int Fd = MakeTemporaryFile(Folder == "/" ? std::string() : Folder, Temp, Slot);
  if (Fd < 0) {
    Reason = "cannot make a file in " + Folder + ": " + SystemReason(errno);
    return false;
  }
  const TPendingGuard Pending{Slot};
  const auto Fail = [&](const std::string &What, int Code, bool Open) {
    Reason = What + ": " + SystemReason(Code);
    if (Open) close(Fd);
    unlink(Temp.c_str());
    return false;
  };
  if (!WriteAll(Fd, Data, Size)) return Fail("writing " + Path + " failed", errno, true);
  // The temporary file is readable by its owner only until now.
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

std::string::size_type ExtensionStart(const std::string &Path) {
  const auto Dot = Path.find_last_of("./\\:");
  return Dot != std::string::npos && Path[Dot] == '.' ? Dot : std::string::npos;
}

std::string FileExtension(const std::string &Path) {
  const auto Dot = ExtensionStart(Path);
  return Dot == std::string::npos ? std::string() : AsciiLower(Path.substr(Dot + 1));
}

std::string AsciiLower(std::string Text) {
  for (char &C : Text)
    if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  return Text;
}

std::string AsciiUpper(std::string Text) {
  for (char &C : Text)
    if (C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
  return Text;
}

}  // namespace qor
