#pragma once

#include <string>

// The debugger line of the platform. Linux has none; QRV_DEBUG_OUTPUT set and not empty sends
// it to standard error. A line never holds a secret.
void OutputDebugLine(const std::string& line);
