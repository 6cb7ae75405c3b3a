#pragma once
// The debug channel: diagnostics of external libraries and worker threads
// that no user should see. They go to standard error, one line each, and
// only when the environment variable QOR_DEBUG is set (to anything but an
// empty string); otherwise every call does nothing.

#include <string_view>

namespace qor {

// True when QOR_DEBUG is set and not empty. Read at every call, so a test
// or a debugger can switch the channel on while the program runs.
bool DebugOutputEnabled();

// Writes Text and a line break to standard error when the channel is on.
// Safe to call from any thread; a line is written with one call, so lines
// of different threads do not interleave.
void DebugOutput(std::string_view Text);

}  // namespace qor
