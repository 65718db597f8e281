/*
 * Writes a line to standard error, deciding from the environment at each call.
 */
#include "common/debug_line.h"

#include <cstdio>
#include <cstdlib>

void OutputDebugLine(const std::string& line) {
  const char* wanted = std::getenv("QRV_DEBUG_OUTPUT");
  if (wanted != nullptr && *wanted != '\0') std::fprintf(stderr, "%s\n", line.c_str());
}
