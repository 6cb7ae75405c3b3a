// The file layer: what a path names, the atomic writer over every kind of
// target, and file extensions.

#include "U_FileLayer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LoaderTestSupport.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;

// Reads the whole file back as text, so the tests can compare what the writer left with a literal.
std::string Content(const std::string &Path) {
  const auto Bytes = test::ReadBytes(Path);
  return std::string(Bytes.begin(), Bytes.end());
}

// Passes the text's bytes to WriteFileAtomic. IntoStreams defaults to false, so only the tests
// that mean to write into a pipe or device in place pass true.
bool Write(const std::string &Path, const std::string &Text, std::string &Reason,
           bool IntoStreams = false) {
  return WriteFileAtomic(Path, Text.data(), Text.size(), Reason, IntoStreams);
}

// Everything in Dir: the writer leaves no temporary file behind.
std::vector<std::string> Names(const TTempDir &Dir) {
  std::vector<std::string> Result;
  for (const auto &Entry : fs::directory_iterator(Dir.Path()))
    Result.push_back(Entry.path().filename().string());
  // The directory order is unspecified, so the names are sorted; this lets tests compare them with
  // a sorted literal.
  std::sort(Result.begin(), Result.end());
  return Result;
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits. stat follows symlinks, so a link reports its target's mode. A failed stat gives 0 rather
// than stopping the test.
mode_t ModeOf(const std::string &Path) {
  struct stat Status;
  return stat(Path.c_str(), &Status) == 0 ? Status.st_mode & 07777 : 0;
}

// Builds one target of each kind in a fresh folder. "link" points by a relative name at "file" in
// the same folder, "dangling" points at a name that does not exist, and "loop" points at itself.
// Each case must then report the expected kind.
TEST(FileLayer, TargetKindOfEveryKind) {
  TTempDir Dir;
  test::WriteBytes(Dir.File("file"), {1});
  fs::create_directory(Dir.File("folder"));
  ASSERT_EQ(mkfifo(Dir.File("fifo").c_str(), 0600), 0);
  fs::create_symlink("file", Dir.File("link"));
  fs::create_symlink("nothing", Dir.File("dangling"));
  fs::create_symlink("loop", Dir.File("loop"));
  // Binding a Unix socket to a path creates a socket entry in the folder, which gives the Socket
  // case something to name.
  const int Socket = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  const std::string SocketName = Dir.File("socket");
  // The path must be strictly shorter than sun_path. copy writes no terminator, so the zeroed
  // Address supplies it.
  ASSERT_LT(SocketName.size(), sizeof(Address.sun_path));
  SocketName.copy(Address.sun_path, SocketName.size());
  ASSERT_EQ(bind(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)), 0);

  const struct {
    std::string Path;
    TTargetKind Kind;
    const char *Reason;  // part of the reason, for Other
  } Cases[] = {
      {Dir.File("missing"), TTargetKind::Missing, nullptr},
      {Dir.File("missing/below"), TTargetKind::Missing, nullptr},
      {Dir.File("file"), TTargetKind::Regular, nullptr},
      {Dir.File("link"), TTargetKind::Regular, nullptr},
      {Dir.File("folder"), TTargetKind::Directory, nullptr},
      {Dir.File("fifo"), TTargetKind::Fifo, nullptr},
      {"/dev/null", TTargetKind::CharDevice, nullptr},
      {SocketName, TTargetKind::Socket, nullptr},
      {Dir.File("dangling"), TTargetKind::Other, "points at nothing"},
      {Dir.File("loop"), TTargetKind::Other, "loop"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Path);
    std::string Reason;
    EXPECT_EQ(TargetKind(C.Path, &Reason), C.Kind);
    // The overload without a reason pointer must give the same kind.
    EXPECT_EQ(TargetKind(C.Path), C.Kind);
    // The reason is checked only for the cases that carry one, and only as a substring.
    if (C.Reason) {
      EXPECT_NE(Reason.find(C.Reason), std::string::npos) << Reason;
    }
  }
  close(Socket);
}

TEST(FileLayer, NewFileGetsTheUsualPermissions) {
  TTempDir Dir;
  // With umask 022, a file created with mode 0666 gets 0644, which is what the new file must show.
  // The old mask is put back right after the write.
  const mode_t Mask = umask(022);
  std::string Reason;
  ASSERT_TRUE(Write(Dir.File("new.png"), "picture", Reason)) << Reason;
  umask(Mask);
  EXPECT_EQ(Content(Dir.File("new.png")), "picture");
  EXPECT_EQ(ModeOf(Dir.File("new.png")), 0644u);
  // Only the target is present, so no temporary name is left.
  EXPECT_EQ(Names(Dir), std::vector<std::string>{"new.png"});
}

TEST(FileLayer, ReplacedFileKeepsItsPermissionsAndLinksStayLinks) {
  TTempDir Dir;
  test::WriteBytes(Dir.File("old.jpg"), {'o', 'l', 'd'});
  // Odd modes (0640, and 0604 below) cannot be produced by the umask, so keeping them shows that
  // the writer carried them over.
  ASSERT_EQ(chmod(Dir.File("old.jpg").c_str(), 0640), 0);
  fs::create_directory(Dir.File("real"));
  test::WriteBytes(Dir.File("real/target.jpg"), {'o', 'l', 'd'});
  ASSERT_EQ(chmod(Dir.File("real/target.jpg").c_str(), 0604), 0);
  fs::create_symlink("real/target.jpg", Dir.File("link.jpg"));

  std::string Reason;
  ASSERT_TRUE(Write(Dir.File("old.jpg"), "new", Reason)) << Reason;
  EXPECT_EQ(Content(Dir.File("old.jpg")), "new");
  EXPECT_EQ(ModeOf(Dir.File("old.jpg")), 0640u);

  // A write through a symlink must leave the link in place and put the bytes and the kept mode on
  // its target.
  ASSERT_TRUE(Write(Dir.File("link.jpg"), "through", Reason)) << Reason;
  EXPECT_TRUE(fs::is_symlink(Dir.File("link.jpg")));
  EXPECT_EQ(Content(Dir.File("real/target.jpg")), "through");
  EXPECT_EQ(ModeOf(Dir.File("real/target.jpg")), 0604u);
  EXPECT_EQ(Names(Dir), (std::vector<std::string>{"link.jpg", "old.jpg", "real"}));
}

TEST(FileLayer, LongestNameWorks) {
  TTempDir Dir;
  // 251 + 4 = 255 bytes, the largest single name component on common Linux filesystems; the write
  // must still succeed.
  const std::string Name = std::string(251, 'n') + ".png";
  std::string Reason;
  ASSERT_TRUE(Write(Dir.File(Name), "x", Reason)) << Reason;
  EXPECT_EQ(Content(Dir.File(Name)), "x");
}

// Every refusal: false, one line saying why, nothing replaced or left.
TEST(FileLayer, RefusalsReplaceNothing) {
  TTempDir Dir;
  fs::create_directory(Dir.File("folder"));
  ASSERT_EQ(mkfifo(Dir.File("fifo").c_str(), 0600), 0);
  fs::create_symlink("nothing", Dir.File("dangling"));
  // "keep" is a regular file, so "keep/x.png" uses it as a folder and the system reports "Not a
  // directory".
  test::WriteBytes(Dir.File("keep"), {'k'});
  const struct {
    std::string Path;
    bool IntoStreams;
    const char *Reason;
  } Cases[] = {
      {Dir.File("folder"), false, "folder"},
      {Dir.File("folder"), true, "folder"},
      {Dir.File("fifo"), false, "named pipe"},
      // With streams allowed, a pipe nobody reads is refused at once
      // instead of waiting for a reader.
      {Dir.File("fifo"), true, "no process reads"},
      {"/dev/null", false, "character device"},
      {Dir.File("dangling"), false, "points at nothing"},
      {Dir.File("no/such/folder/x.png"), false, "No such file or directory"},
      {Dir.File("keep/x.png"), false, "Not a directory"},
      {"", false, "empty"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Path);
    std::string Reason;
    // Every case must fail, whether or not streams are allowed.
    EXPECT_FALSE(Write(C.Path, "data", Reason, C.IntoStreams));
    EXPECT_NE(Reason.find(C.Reason), std::string::npos) << Reason;
    EXPECT_EQ(Reason.find('\n'), std::string::npos) << Reason;
  }
  // The folder holds exactly what was set up, so a refused write neither removed anything nor left
  // a temporary file.
  EXPECT_EQ(Names(Dir), (std::vector<std::string>{"dangling", "fifo", "folder", "keep"}));
  // Writing through the dangling link did not create the file it points at.
  EXPECT_FALSE(fs::exists(Dir.File("nothing")));
  EXPECT_EQ(Content(Dir.File("keep")), "k");
}

TEST(FileLayer, StreamsAreWrittenIntoWhenAllowed) {
  std::string Reason;
  EXPECT_TRUE(Write("/dev/null", "data", Reason, true)) << Reason;
  // A pipe with a reader takes the bytes as they are.
  TTempDir Dir;
  const std::string Fifo = Dir.File("fifo");
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  // Opening the read end with O_NONBLOCK returns at once without a writer. The open reader is what
  // lets the write below succeed instead of being refused.
  const int Reader = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(Reader, 0);
  EXPECT_TRUE(Write(Fifo, "piped", Reason, true)) << Reason;
  char Buffer[16] = {};
  // "piped" is 5 bytes. The zeroed 16-byte buffer keeps a NUL after them, so the string stops
  // there.
  EXPECT_EQ(read(Reader, Buffer, sizeof(Buffer)), 5);
  EXPECT_EQ(std::string(Buffer), "piped");
  close(Reader);
}

// Removes the temporary files still in progress, then ends with _exit. _exit skips atexit handlers
// and static destructors while writer threads still run. Exit code 0 lets the parent see a normal
// exit.
extern "C" void EndOnSignal(int) {
  RemovePendingTemporaryFiles();
  _exit(0);
}

// A signal that ends the process in the middle of writes leaves each file
// old or whole and no temporary file beside it. The writing threads hold
// the signal back, so the handler runs on another thread while they go on
// making files: as it does when a library's own threads run beside the
// writer. The files are small and in memory (/dev/shm where there is one),
// so that files are made all the time and the handler meets writers at
// every step.
TEST(FileLayer, InterruptedWritesLeaveNothingBehind) {
  constexpr int Writers = 3;
  const std::string Small(512, 'n');
  // Thirty rounds, each delaying the signal by Round * 100 µs (0 to 2.9 ms), so the signal lands
  // at different points of a write.
  for (int Round = 0; Round < 30; ++Round) {
    SCOPED_TRACE(Round);
    TTempDir Dir(fs::is_directory("/dev/shm") ? "/dev/shm" : "");
    ASSERT_FALSE(Dir.Path().empty());
    std::vector<std::string> Targets, Expected;
    for (int I = 0; I < Writers; ++I) {
      Expected.push_back("out" + std::to_string(I));
      Targets.push_back(Dir.File(Expected.back()));
      // Each target starts as "old", so afterwards the old content can be told apart from a whole
      // new one.
      test::WriteBytes(Targets.back(), {'o', 'l', 'd'});
    }
    // The forked child has only the calling thread. It installs the handler, blocks SIGTERM,
    // starts the writers, and then unblocks SIGTERM for itself alone.
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      struct sigaction Action {};
      Action.sa_handler = EndOnSignal;
      // Every signal is blocked while the handler runs, so a second signal cannot cut the cleanup
      // short.
      sigfillset(&Action.sa_mask);
      sigaction(SIGTERM, &Action, nullptr);
      sigset_t Term;
      sigemptyset(&Term);
      sigaddset(&Term, SIGTERM);
      pthread_sigmask(SIG_BLOCK, &Term, nullptr);  // inherited by the writers
      for (const std::string &Target : Targets)
        std::thread([&Target, &Small] {
          std::string Reason;
          for (;;) (void)WriteFileAtomic(Target, Small.data(), Small.size(), Reason);
        }).detach();
      // From here the main thread is the only one that accepts SIGTERM, so the handler runs there
      // while the writers keep going.
      pthread_sigmask(SIG_UNBLOCK, &Term, nullptr);
      for (;;) pause();
    }
    bool Seen = false;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls for up to 20 s for a name starting with ".qor", taken as a sign that writers are in
    // the middle of a write.
    while (!Seen && std::chrono::steady_clock::now() < Deadline)
      for (const std::string &Name : Names(Dir))
        if (Name.rfind(".qor", 0) == 0) Seen = true;
    // A moment later, so that the handler meets the writers anywhere.
    std::this_thread::sleep_for(std::chrono::microseconds(Round * 100));
    // SIGKILL is used only when no temporary file appeared, so the child does not linger; the test
    // then fails on Seen.
    kill(Child, Seen ? SIGTERM : SIGKILL);
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(Seen) << "no temporary file was ever seen";
    // Only the handler's _exit gives a normal exit; dying by the signal itself would fail here.
    ASSERT_TRUE(WIFEXITED(Status)) << Status;
    EXPECT_EQ(Names(Dir), Expected);
    for (const std::string &Target : Targets) {
      const std::string Left = Content(Target);
      // A partial write would give neither "old" nor the full 512 bytes.
      EXPECT_TRUE(Left == "old" || Left == Small) << Left.size();
    }
  }
}

TEST(FileLayer, ExtensionsAndCase) {
  const std::pair<const char *, const char *> Cases[] = {
      {"photo.jpg", "jpg"},  {"a.b.JPEG", "jpeg"}, {"name.", ""},        {"noext", ""},
      {"dir.v2/file", ""},   {"C:\\pics.d\\file", ""}, {"shot.jpg:1", ""}, {"/x/y.PnG", "png"},
      {"", ""},              {".hidden", "hidden"}, {"caf\xc3\xa9.\xc3\x89X", "\xc3\x89x"},
  };
  // Extensions come back lowered. A dot in a folder name, after a backslash, or followed by ":1"
  // yields none. "name." yields an empty extension, and ".hidden" yields "hidden".
  for (const auto &[Path, Extension] : Cases) EXPECT_EQ(FileExtension(Path), Extension) << Path;
  // '@' and '[' sit just outside 'A'-'Z', and '`' and '{' just outside 'a'-'z', so only the
  // letters change. Non-ASCII bytes pass through unchanged.
  EXPECT_EQ(AsciiLower("AbC-Z@[\xc3\x89]"), "abc-z@[\xc3\x89]");
  EXPECT_EQ(AsciiUpper("aBc-z`{\xc3\xa9}"), "ABC-Z`{\xc3\xa9}");
}

}  // namespace
}  // namespace qor
