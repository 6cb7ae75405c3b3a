/*
 * Writes a debug line to standard error only while QOR_DEBUG is set and non-empty.
 */
#include "U_DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qor {

bool DebugOutputEnabled() {
  const char *Value = std::getenv("QOR_DEBUG");
  return Value != nullptr && *Value != '\0';
}

void DebugOutput(std::string_view Text) {
  if (!DebugOutputEnabled()) return;
  std::string Line(Text);
  // Empty Text becomes a lone line break, and a trailing break is never doubled.
  if (Line.empty() || Line.back() != '\n') Line += '\n';
  std::fwrite(Line.data(), 1, Line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qor
