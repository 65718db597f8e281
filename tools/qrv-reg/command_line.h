#pragma once

#include <optional>
#include <span>
#include <string>

#include "platform/registry/registry.h"

enum class Operation { Query, Add, Delete };

struct Command {
  Operation operation = Operation::Query;
  platform::registry::Root root = platform::registry::Root::CurrentUser;
  std::string keyName;                    // the key as shown: full root name and the path
  std::wstring path;                      // below the root
  std::optional<std::wstring> valueName;  // /v NAME; empty for /ve or a /v without a name
  std::optional<std::string> type;        // /t
  std::optional<std::string> data;        // /d
  bool force = false;                     // /f
};

struct ParsedCommand {
  Command command;
  std::string error;  // empty when the command line is sound
  bool help = false;  // /? asked for the usage text
};

// The arguments after the program name, in reg.exe's syntax; switches in any case.
ParsedCommand ParseCommandLine(std::span<const std::string> arguments);

extern const char* const kUsage;
