/*
 * Carries out a parsed Command on the registry and reports the result as text. RunCommand picks
 * Query, Add or Delete, and each returns an empty string on success or an error text, with
 * registry codes put into words by Failure. Output is written only after the registry calls have
 * succeeded, so a failed command prints nothing to the stream.
 */
#include "reg_operations.h"

#include <algorithm>

#include "console_text.h"
#include "value_data.h"

namespace registry = platform::registry;

namespace {

// Read access is needed beside write because Add looks for an existing value through the same key
// handle.
constexpr registry::Access kReadWrite = registry::kKeyRead | registry::kKeyWrite;
constexpr const char* kDone = "The operation completed successfully.\n";

std::string Failure(registry::Code code) {
  switch (code) {
    case registry::kFileNotFound:
      return "The system was unable to find the specified registry key or value.";
    case registry::kAccessDenied:
      return "Access is denied.";
    case registry::kBusy:
      return "The registry is busy; another program held it for too long.";
    case registry::kRegistryCorrupt:
      return "The registry hive file is damaged or is not a hive.";
    default:
      return "The registry operation failed (code " + std::to_string(code) + ").";
  }
}

// The default value has an empty name, which would leave a gap in the listing.
std::string ShownName(const std::wstring& name) { return name.empty() ? "(Default)" : ToConsole(name); }

void PrintValue(std::ostream& out, const std::wstring& name, registry::ValueType type,
                const std::vector<std::uint8_t>& bytes) {
  out << "    " << ShownName(name) << "    " << TypeName(type) << "    " << FormatData(type, bytes) << "\n";
}

std::string Query(const Command& command, std::ostream& out) {
  const registry::KeyResult opened = registry::OpenKey(command.root, command.path, registry::kKeyRead);
  if (opened.code != registry::kSuccess) return Failure(opened.code);

  const registry::ValuesResult values = registry::EnumValues(opened.key);
  if (values.code != registry::kSuccess) return Failure(values.code);

  // One value is shown under the name it was stored with, not as the command line spelt it.
  if (command.valueName) {
    const auto found = std::find_if(values.values.begin(), values.values.end(), [&](const auto& value) {
      return registry::SameName(value.name, *command.valueName);
    });
    // A missing value gets the same message as a missing key.
    if (found == values.values.end()) return Failure(registry::kFileNotFound);
    out << "\n" << command.keyName << "\n";
    PrintValue(out, found->name, found->type, found->bytes);
    out << "\n";
    return {};
  }

  const registry::SubkeysResult subkeys = registry::EnumSubkeys(opened.key);
  if (subkeys.code != registry::kSuccess) return Failure(subkeys.code);
  out << "\n" << command.keyName << "\n";
  for (const registry::NamedValue& value : values.values) {
    PrintValue(out, value.name, value.type, value.bytes);
  }
  out << "\n";
  for (const std::wstring& subkey : subkeys.names) {
    // keyName carries no trailing backslash, so the separator is added here.
    out << command.keyName << "\\" << ToConsole(subkey) << "\n";
  }
  return {};
}

std::string Add(const Command& command, std::ostream& out) {
  // REG_SZ is in the type table, so a failed lookup means that /t was given and *command.type
  // below holds a value.
  const auto type = TypeFromName(command.type.value_or("REG_SZ"));
  if (!type) {
    return "Invalid type \"" + *command.type +
           "\"; use REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY or REG_NONE.";
  }
  // Encoding comes before CreateKey so that bad data does not leave a new key behind. Without /d
  // the text types get just their terminator, a REG_DWORD gets zero, and the others get no bytes.
  const EncodedData data = EncodeData(*type, command.data.value_or(""));
  if (!data.error.empty()) return data.error;

  // With none of /v, /t and /d, the key is all that add asks for.
  const registry::KeyResult created = registry::CreateKey(command.root, command.path, kReadWrite);
  if (created.code != registry::kSuccess) return Failure(created.code);

  // /t or /d without /v set the default value, as reg.exe does.
  if (command.valueName || command.type || command.data) {
    const std::wstring name = command.valueName.value_or(L"");
    if (!command.force) {
      // Only existence matters, so kMoreData counts as found just like kSuccess. Any code other
      // than kFileNotFound stops the write, since it does not show that the value is absent.
      const registry::Code existing = registry::QueryValue(created.key, name, 0).code;
      if (existing == registry::kSuccess || existing == registry::kMoreData) {
        return "The value " + ShownName(name) + " already exists; add /f to overwrite it.";
      }
      if (existing != registry::kFileNotFound) return Failure(existing);
    }
    if (const registry::Code code = registry::SetValue(created.key, name, *type, data.bytes);
        code != registry::kSuccess) {
      return Failure(code);
    }
  }
  out << kDone;
  return {};
}

std::string Delete(const Command& command, std::ostream& out) {
  if (!command.force) return "Deleting needs /f; qrv-reg never asks for confirmation.";
  // The test is whether valueName is set, not whether it has text. /ve sets it to an empty name
  // and deletes the default value; taking that for "no name" would delete the whole key instead.
  if (command.valueName) {
    const registry::KeyResult opened = registry::OpenKey(command.root, command.path, kReadWrite);
    if (opened.code != registry::kSuccess) return Failure(opened.code);
    if (const registry::Code code = registry::DeleteValue(opened.key, *command.valueName);
        code != registry::kSuccess) {
      return Failure(code);
    }
  } else {
    // npos covers an empty path as well as one made of backslashes only. The parser keeps trailing
    // backslashes in path, so a test for an empty string would miss the second case.
    if (command.path.find_first_not_of(L'\\') == std::wstring::npos) {
      return "The root of a hive cannot be deleted.";
    }
    if (const registry::Code code = registry::DeleteKeyTree(command.root, command.path);
        code != registry::kSuccess) {
      return Failure(code);
    }
  }
  out << kDone;
  return {};
}

}  // namespace

std::string RunCommand(const Command& command, std::ostream& out) {
  switch (command.operation) {
    case Operation::Query:
      return Query(command, out);
    case Operation::Add:
      return Add(command, out);
    case Operation::Delete:
      return Delete(command, out);
  }
  // The three operations all return above; this gives the function a result on every path.
  return {};
}
