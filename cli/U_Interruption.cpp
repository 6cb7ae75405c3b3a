#include "U_Interruption.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "U_FileLayer.h"

namespace qor {

namespace {

namespace fs = std::filesystem;

constexpr char FolderPrefix[] = "qor-carve-";

// The private folder, kept in a fixed buffer for the handler.
char PrivateFolder[4096];

std::string TemporaryRoot() {
  const char *Root = std::getenv("TMPDIR");
  return Root && *Root ? Root : "/tmp";
}

// The private folder, opened once, so that the handler can list it.
int PrivateFolderFd = -1;

// Removes the entries of the private folder and the folder, with
// async-signal-safe calls only (the raw directory reads of getdents64).
void RemovePrivateFolder() {
  if (!PrivateFolder[0]) return;
  if (PrivateFolderFd >= 0) {
    alignas(8) char Buffer[4096];
    lseek(PrivateFolderFd, 0, SEEK_SET);
    for (;;) {
      const long Got = syscall(SYS_getdents64, PrivateFolderFd, Buffer, sizeof Buffer);
      if (Got <= 0) break;
      for (long At = 0; At < Got;) {
        const auto *Entry = reinterpret_cast<const dirent64 *>(Buffer + At);
        At += Entry->d_reclen;
        const char *Name = Entry->d_name;
        if (std::strcmp(Name, ".") != 0 && std::strcmp(Name, "..") != 0)
          unlinkat(PrivateFolderFd, Name, 0);
      }
    }
  }
  rmdir(PrivateFolder);
}

extern "C" void OnInterrupt(int Signal) {
  // ImageMagick's own clean-up takes its locks, which the interrupted
  // thread may hold; its files are all in the private folder.
  RemovePendingTemporaryFiles();
  RemovePrivateFolder();
  _exit(128 + Signal);
}

// Removes the private folders of qor-carve processes that no longer run
// (ended by SIGKILL or a crash).
void RemoveStaleFolders(const std::string &Root) {
  std::error_code Ec;
  for (fs::directory_iterator It(Root, Ec), End; !Ec && It != End; It.increment(Ec)) {
    const std::string Name = It->path().filename().string();
    if (Name.rfind(FolderPrefix, 0) != 0) continue;
    char *Rest = nullptr;
    const long Pid = std::strtol(Name.c_str() + sizeof FolderPrefix - 1, &Rest, 10);
    if (Pid <= 0 || *Rest != '-' || Pid == long(getpid())) continue;
    if (kill(pid_t(Pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code Ignored;
    if (fs::is_directory(fs::symlink_status(It->path(), Ignored))) fs::remove_all(It->path(), Ignored);
  }
}

}  // namespace

std::string PrepareInterruption() {
  const std::string Root = TemporaryRoot();
  RemoveStaleFolders(Root);
  std::string Folder = Root + "/" + FolderPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (Folder.size() < sizeof PrivateFolder && mkdtemp(Folder.data())) {
    std::memcpy(PrivateFolder, Folder.c_str(), Folder.size() + 1);
    // ImageMagick names its temporary files in this folder.
    setenv("MAGICK_TEMPORARY_PATH", PrivateFolder, 1);
    PrivateFolderFd = open(PrivateFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    Folder.clear();
  }
  struct sigaction Action {};
  Action.sa_handler = OnInterrupt;
  sigfillset(&Action.sa_mask);
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(Signal, &Action, nullptr);
  return Folder;
}

std::string TemporaryFolder() { return PrivateFolder[0] ? PrivateFolder : TemporaryRoot(); }

void FinishInterruption() {
  // No handler may run on a folder being removed.
  sigset_t Block, Old;
  sigemptyset(&Block);
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&Block, Signal);
  sigprocmask(SIG_BLOCK, &Block, &Old);
  RemovePrivateFolder();
  PrivateFolder[0] = 0;
  if (PrivateFolderFd >= 0) close(PrivateFolderFd);
  PrivateFolderFd = -1;
  sigprocmask(SIG_SETMASK, &Old, nullptr);
}

}  // namespace qor
