#include "platform/debug/output.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::debug {

bool DebugOutputWanted() {
  const char* wanted = std::getenv("QRV_DEBUG_OUTPUT");
  return wanted != nullptr && *wanted != '\0';
}

void OutputDebugLine(std::string_view line) {
  if (!DebugOutputWanted()) return;
  // One write per line, so that lines of several threads stay whole.
  const std::string whole = "quorvault-login: " + std::string(line) + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stderr);
}

}  // namespace platform::debug
