#pragma once
// Writing a file so that it is never seen half-written: the bytes go to a
// temporary file in the same folder, which is then renamed over the name
// wanted. A reader sees either the old file or the whole new one, and a
// failure leaves the old file (if any) untouched and no temporary behind.

#include <cstdint>
#include <string>
#include <vector>

namespace qor {

// Writes Data under FileName. The new file gets the usual permissions of a
// new file (0666 less the umask). Answers false with Error holding the
// system's reason ("Permission denied", "No such file or directory") when
// the temporary file cannot be made, written or renamed.
[[nodiscard]] bool WriteFileAtomically(const std::string &FileName,
                                       const std::vector<std::uint8_t> &Data, std::string &Error);

// Makes Folder and its missing parents. Answers false with Error when it
// cannot, or when the name is taken by something that is not a folder.
[[nodiscard]] bool MakeFolders(const std::string &Folder, std::string &Error);

}  // namespace qor
