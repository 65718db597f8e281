/*
 * Runs one command per process: help or version first, then parsing, then RunCommand with standard
 * output as its stream. Parse errors and registry errors share one path, printed after "ERROR: "
 * on standard error with exit code 1.
 */
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "help_and_version.h"
#include "platform/registry/registry.h"
#include "reg_operations.h"

int main(int argc, char** argv) {
  if (const auto answered = AnswerHelpOrVersion(argc, argv, "qrv-reg", kUsage)) return *answered;
  // An installer's tool, on no host's thread: it waits out other writers rather than fail.
  platform::registry::SetBusyWait(std::chrono::seconds(10));
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParsedCommand parsed = ParseCommandLine(arguments);
  if (parsed.help) {
    std::cout << kUsage;
    return 0;
  }
  std::string error = parsed.error;
  if (error.empty()) error = RunCommand(parsed.command, std::cout);
  if (error.empty()) return 0;
  std::cerr << "ERROR: " << error << "\n";
  return 1;
}
