/*
 * Answers a leading help or version switch on standard output, and otherwise leaves the arguments
 * to the caller.
 */
#include "help_and_version.h"

#include <iostream>
#include <string>

std::optional<int> AnswerHelpOrVersion(int argc, char** argv, std::string_view program,
                                       std::string_view usage) {
  if (argc < 2) return std::nullopt;
  const std::string argument = argv[1];
  if (argument == "--help" || argument == "-h") {
    std::cout << usage;
  } else if (argument == "--version") {
    std::cout << program << " " << QRV_VERSION << "\n";
  } else {
    return std::nullopt;
  }
  // Flushing here brings out a failed write, such as to a full disk, as exit status 1.
  return std::cout.flush() ? 0 : 1;
}
