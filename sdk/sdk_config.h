#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace qrvsdk {

// What QRVSDK64.conf says: "recorded_host", "current_host" and "service.<key>" URL templates.
struct SdkConfig {
  std::optional<std::wstring> recordedHost;
  std::optional<std::wstring> currentHost;
  std::map<std::string, std::wstring> serviceTemplates;
};

// One read of the file: its values, or (error not empty) why it is unusable, with no values.
struct ConfigRead {
  SdkConfig values;
  std::string error;
};

// Lines "name = value"; blank lines are skipped; '#' at the start of a line or after a blank
// begins a comment, so a '#' inside a URL stays part of it. An unknown or repeated name, a line
// without '=', or an empty name or value makes the whole file unusable.
ConfigRead ReadConfigFile(const std::filesystem::path& file);

}  // namespace qrvsdk
