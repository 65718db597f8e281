#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

// Runs the program (looked up in PATH when its name has no slash) with the arguments in a new
// process of this environment and gives back what it wrote on its standard output; none when it
// could not start or did not exit with 0.
std::optional<std::string> OutputOfFreshProcess(const std::vector<std::string>& arguments);

}  // namespace bench
