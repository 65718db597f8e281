/*
 * Turns the argument list into a Command or an error text. ParseCommandLine reads the operation
 * first, then the key, then the switches, and the first step to return a non-empty string ends the
 * parsing. That order is needed because ParseSwitches accepts /t, /d and /f according to the
 * operation already stored in the Command. After an error the Command may be only partly filled,
 * so the error has to be looked at first.
 */
#include "command_line.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "console_text.h"
#include "platform/text/ascii_case.h"

namespace registry = platform::registry;

const char* const kUsage =
    "Usage:\n"
    "  qrv-reg query KEY [/v [NAME] | /ve]\n"
    "  qrv-reg add KEY [/v [NAME] | /ve] [/t TYPE] [/d DATA] [/f]\n"
    "  qrv-reg delete KEY [/v [NAME] | /ve] /f\n"
    "KEY:  HKEY_CURRENT_USER\\PATH or HKEY_LOCAL_MACHINE\\PATH (or HKCU\\, HKLM\\)\n"
    "TYPE: REG_SZ (default), REG_EXPAND_SZ, REG_DWORD (decimal or 0x hex),\n"
    "      REG_BINARY (hex digits), REG_NONE (hex digits)\n"
    "/v without a NAME, or /ve, names the default value. Without /f nothing is overwritten or\n"
    "deleted: qrv-reg never asks, it fails.\n";

namespace {

using platform::text::AsciiLower;
using platform::text::EqualsIgnoringAsciiCase;

// Only whole switch names count, so a value name such as "/path" can still follow /v.
bool IsSwitch(std::string_view argument) {
  const std::string name = AsciiLower(std::string(argument));
  return name == "/v" || name == "/ve" || name == "/t" || name == "/d" || name == "/f";
}

struct RootName {
  const char* full;
  const char* brief;
  registry::Root root;
};

constexpr RootName kRoots[] = {
    {"HKEY_CURRENT_USER", "HKCU", registry::Root::CurrentUser},
    {"HKEY_LOCAL_MACHINE", "HKLM", registry::Root::LocalMachine},
};

// Splits at the first backslash: "hkcu\Software\A\" gives the root CurrentUser, the path
// "Software\A\" and the keyName "HKEY_CURRENT_USER\Software\A". A key without a backslash is the
// root itself, with an empty path.
std::string ParseKey(std::string_view key, Command& command) {
  const size_t separator = key.find('\\');
  const std::string_view rootName = key.substr(0, separator);
  const auto root = std::find_if(std::begin(kRoots), std::end(kRoots), [&](const RootName& r) {
    return EqualsIgnoringAsciiCase(rootName, r.full) || EqualsIgnoringAsciiCase(rootName, r.brief);
  });
  if (root == std::end(kRoots)) {
    return "Invalid key name \"" + std::string(key) +
           "\"; it must begin with HKEY_CURRENT_USER\\ or HKEY_LOCAL_MACHINE\\ (HKCU\\, HKLM\\).";
  }
  std::string_view path =
      separator == std::string_view::npos ? std::string_view() : key.substr(separator + 1);
  command.root = root->root;
  // Converted before the trim below, so path keeps its trailing backslashes and only keyName loses
  // them.
  command.path = FromConsole(path);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  command.keyName = std::string(root->full) + (path.empty() ? "" : "\\" + std::string(path));
  return {};
}

std::string ParseOperation(std::string_view name, Operation& operation) {
  if (EqualsIgnoringAsciiCase(name, "query")) {
    operation = Operation::Query;
  } else if (EqualsIgnoringAsciiCase(name, "add")) {
    operation = Operation::Add;
  } else if (EqualsIgnoringAsciiCase(name, "delete")) {
    operation = Operation::Delete;
  } else {
    return "Invalid operation \"" + std::string(name) + "\"; use query, add or delete.";
  }
  return {};
}

std::string ParseSwitches(std::span<const std::string> arguments, Command& command) {
  std::set<std::string> seen;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string name = AsciiLower(argument);
    const bool hasNext = i + 1 < arguments.size();
    // Folding /ve into /v makes "/v X /ve" count as a repeat; argument keeps the spelling that was
    // typed.
    if (name == "/ve") name = "/v";
    if (!seen.insert(name).second) return "Option " + argument + " is given twice (or with /ve).";

    if (name == "/v") {
      // A switch is not taken as NAME, so "/v /t REG_SZ" means the default value. /ve takes no
      // name at all: in "/ve Foo" the next round rejects Foo as an invalid option.
      const bool named =
          EqualsIgnoringAsciiCase(argument, "/v") && hasNext && !IsSwitch(arguments[i + 1]);
      command.valueName = named ? FromConsole(arguments[++i]) : std::wstring();
    } else if ((name == "/t" || name == "/d") && command.operation == Operation::Add) {
      // Unlike /v, these take whatever comes next, so "/d /f" stores the text "/f".
      if (!hasNext) return "Option " + argument + " needs an argument.";
      (name == "/t" ? command.type : command.data) = arguments[++i];
    } else if (name == "/f" && command.operation != Operation::Query) {
      command.force = true;
    } else {
      // Known switches that the operation does not take end here too, such as /d or /f with query.
      return "Invalid option \"" + argument + "\" for this operation.";
    }
  }
  return {};
}

}  // namespace

ParsedCommand ParseCommandLine(std::span<const std::string> arguments) {
  ParsedCommand parsed;
  if (std::find(arguments.begin(), arguments.end(), "/?") != arguments.end()) {
    parsed.help = true;
    return parsed;
  }
  if (arguments.size() < 2) {
    parsed.error = "Invalid syntax; an operation and a key are needed. Type \"qrv-reg /?\" for usage.";
    return parsed;
  }
  Command& command = parsed.command;
  parsed.error = ParseOperation(arguments[0], command.operation);
  if (parsed.error.empty()) parsed.error = ParseKey(arguments[1], command);
  if (parsed.error.empty()) parsed.error = ParseSwitches(arguments.subspan(2), command);
  return parsed;
}
