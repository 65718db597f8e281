#pragma once

#include <optional>
#include <string_view>

// --help (or -h) and --version as the first argument, answered the way Linux tools answer them:
// the usage or "PROGRAM VERSION" on standard output, exit status 0. Gives that status when the
// arguments asked for either, nothing otherwise.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv, std::string_view program,
                                       std::string_view usage);
