#pragma once

#include <string_view>

namespace platform::debug {

// The platform's debugger output. Linux has no debugger channel: with QRV_DEBUG_OUTPUT set and
// not empty, each line goes to standard error, prefixed with the library's name; otherwise
// nowhere. A line must never hold a secret.
void OutputDebugLine(std::string_view line);

// Whether lines go anywhere: a line that costs work to make is made only then.
bool DebugOutputWanted();

}  // namespace platform::debug
