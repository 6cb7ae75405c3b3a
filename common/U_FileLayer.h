#pragma once
// The file layer every writer and every check of a name goes through: what
// a path names, writing a whole file so that no reader ever sees it
// half-written, and the extension of a file name.
//
// A file is replaced by writing a temporary file beside it and renaming
// that over the name: rename(2) within one folder is atomic, so a reader
// sees either the old file or the whole new one, and a failure at any
// point leaves the old file as it was. The temporary file is made in the
// folder of the file finally replaced (the target of a symbolic link, not
// the link), since a rename cannot cross file systems.

#include <cstddef>
#include <string>

namespace qor {

enum class TTargetKind { Missing, Regular, Directory, Fifo, CharDevice, BlockDevice, Socket, Other };

// What a path names, following symbolic links (a dangling link or loop is Other,
// with the reason in Reason when given). The reason does not repeat the path
// ("its symbolic links form a loop", "File name too long"); the caller names it.
TTargetKind TargetKind(const std::string &Path, std::string *Reason = nullptr);

// "a folder", "a named pipe", "a character device", "a block device", "a
// socket"; "not a regular file" for the other kinds.
const char *TargetKindName(TTargetKind Kind);

// Writes Size bytes as the whole content of Path. A missing path or a regular file
// (or a link to one: written through to its target) is replaced atomically: a
// temporary file in the same folder (short name, so a 255-character target works),
// fsync, permission bits (and owner when root) of the file replaced kept, rename.
// With IntoStreams, an existing FIFO or character device is written into directly;
// any other existing kind is refused. On failure nothing is replaced, the temporary
// file is gone, Reason holds one line saying why, and the result is false.
[[nodiscard]] bool WriteFileAtomic(const std::string &Path, const void *Data, size_t Size,
                                   std::string &Reason, bool IntoStreams = false);

// Removes the temporary files WriteFileAtomic is writing at this moment, in
// any thread; a write that makes its file afterwards removes it again and
// fails. Only async-signal-safe calls: meant for a handler of SIGINT,
// SIGTERM or SIGHUP that ends the process, so that an interrupted write
// leaves the old file and nothing beside it, whichever thread the signal
// lands on.
void RemovePendingTemporaryFiles();

// Where the extension of Path starts: the index of the last "." of its last
// component, or npos when there is none. "/", "\\" and ":" end a
// component, as they do for the loaders.
std::string::size_type ExtensionStart(const std::string &Path);

// The extension of the last component of Path, after its last ".", in
// lower-case ASCII and without the dot; "" when there is none.
std::string FileExtension(const std::string &Path);

// Text with the ASCII letters A-Z made lower case (a-z upper case); every
// other byte (UTF-8 included) is kept.
std::string AsciiLower(std::string Text);
std::string AsciiUpper(std::string Text);

}  // namespace qor
