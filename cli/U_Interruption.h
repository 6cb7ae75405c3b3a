#pragma once
// What qor-carve leaves behind when it is interrupted: nothing.
//
// SIGINT, SIGTERM and SIGHUP remove the output file being written (the
// old one stays as it was), the temporary files of the picture decoders
// and the copy of standard input, then end the process with 128 + the
// signal's number, as a shell reports a process ended by that signal.
//
// Those temporary files go into a folder of this process's own,
// "qor-carve-PID-XXXXXX" in $TMPDIR (or /tmp). SIGKILL cannot be caught:
// the folder it leaves names its dead process, and the next qor-carve
// removes every such folder whose process is gone.

#include <string>

namespace qor {

// Makes the private temporary folder (after removing the stale ones) and
// installs the handlers. Answers the folder, or "" when none could be made
// (the decoders then use the system's temporary folder as usual).
std::string PrepareInterruption();

// Removes the private temporary folder at an ordinary end.
void FinishInterruption();

// Where this run's own temporary files go, so that an interruption takes
// them too: the private folder while there is one, otherwise $TMPDIR (or
// /tmp).
std::string TemporaryFolder();

}  // namespace qor
