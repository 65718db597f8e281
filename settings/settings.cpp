#include "settings/settings.h"

#include <json/json.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "common/plugin_exception.h"
#include "common/text.h"
#include "platform/json/json_reader.h"
#include "settings/library_folder.h"

namespace {

std::wstring BaseUrl(const Json::Value& root, const char* name) {
  const Json::Value& value = root[name];
  if (!value.isString() || value.asString().rfind("https://", 0) != 0 ||
      value.asString().size() <= 8) {
    RaiseError(std::string("settings: ") + name + " must be an https:// base URL");
  }
  return Utf8ToWide(value.asString());
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// QRV_SETTINGS, else the file beside the library (a build tree, a host that ships its own), else
// the installed one, in the installation's configuration folder, found from the library's folder.
std::string SettingsPath() {
  if (const char* named = std::getenv("QRV_SETTINGS"); named != nullptr && *named != '\0') {
    return named;
  }
  // QRV_SYSCONFDIR names a configuration folder in place of the installation's own.
  const char* root = std::getenv("QRV_SYSCONFDIR");
  const bool rootNamed = root != nullptr && *root != '\0';
  const std::filesystem::path& library = LibraryFolder();
  // Never a file of the working directory: without the library's folder there is none beside
  // it, and no installation to find the configuration folder from.
  if (!library.empty()) {
    const std::filesystem::path beside = library / "quorvault-login.json";
    std::error_code ignored;
    if (std::filesystem::exists(beside, ignored)) return beside.string();
  } else if (!rootNamed) {
    RaiseError("settings: the library's own folder is unknown and QRV_SETTINGS is not set");
  }
  const std::filesystem::path folder =
      rootNamed ? std::filesystem::path(root) / "quorvault" : library / QRV_SETTINGS_FROM_LIBRARY_FOLDER;
  return (folder / "quorvault-login.json").lexically_normal().string();
}

}  // namespace

Settings ParseSettings(const std::string& json) {
  const std::optional<Json::Value> parsed = platform::json::Parse(json, platform::json::AfterValue::kIgnored);
  if (!parsed || !parsed->isObject()) RaiseError("settings: not a JSON object");
  const Json::Value& root = *parsed;
  Settings settings;
  settings.configServer = BaseUrl(root, "configServer");
  settings.webServiceServer = BaseUrl(root, "webServiceServer");
  settings.authServer = BaseUrl(root, "authServer");

  const Json::Value& key = root["credentialKey"];
  if (!key.isString() || key.asString().size() != 32) {
    RaiseError("settings: credentialKey must be 32 hexadecimal digits");
  }
  for (size_t i = 0; i < 16; ++i) {
    const int high = HexDigit(key.asString()[2 * i]);
    const int low = HexDigit(key.asString()[2 * i + 1]);
    if (high < 0 || low < 0) RaiseError("settings: credentialKey must be 32 hexadecimal digits");
    settings.credentialKey[i] = static_cast<unsigned char>(high * 16 + low);
  }

  const Json::Value& iv = root["credentialIv"];
  if (!iv.isString() || iv.asString().size() != 16) {
    RaiseError("settings: credentialIv must be 16 decimal digits");
  }
  for (size_t i = 0; i < 16; ++i) {
    const char c = iv.asString()[i];
    if (c < '0' || c > '9') RaiseError("settings: credentialIv must be 16 decimal digits");
    settings.credentialIv[i] = static_cast<unsigned char>(c);
  }

  // Absent, it is the settings' key, as for every file written before the member existed.
  const bool sourceNamed = root.isMember("credentialKeySource");
  const Json::Value& source = root["credentialKeySource"];
  if (!sourceNamed || (source.isString() && source.asString() == "settings")) {
    settings.credentialKeySource = CredentialKeySource::kSettings;
  } else if (source.isString() && source.asString() == "secret-service") {
    settings.credentialKeySource = CredentialKeySource::kSecretService;
  } else {
    RaiseError(R"(settings: credentialKeySource must be "settings" or "secret-service")");
  }
  return settings;
}

namespace {

Settings ReadSettingsFile() {
  const std::string path = SettingsPath();
  std::ifstream file(path);
  if (!file) RaiseError("settings: cannot read " + path);
  std::stringstream content;
  content << file.rdbuf();
  try {
    return ParseSettings(content.str());
  } catch (const PluginException& e) {
    RaiseError(std::string(e.what()) + " (" + path + ")");
  }
}

}  // namespace

const Settings& PluginSettings() {
  // Kept once read; a file that could not be read is tried again at the next call, so that one
  // added or mended after a failed initialisation is taken.
  static std::mutex mutex;
  static std::unique_ptr<const Settings> settings;
  std::lock_guard lock(mutex);
  if (!settings) settings = std::make_unique<const Settings>(ReadSettingsFile());
  return *settings;
}
