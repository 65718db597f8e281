#pragma once

#include <ostream>
#include <string>

#include "command_line.h"

// Runs a parsed command against the hives, writing reg.exe's output to `out`. Returns the error
// text for the "ERROR: ..." line, empty on success.
std::string RunCommand(const Command& command, std::ostream& out);
