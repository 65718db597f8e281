// The remembered credentials: operations of the plug-in object, since they build their key
// paths from its host context and the service SDK library's current host.
#include <optional>
#include <string>

#include "common/plugin_exception.h"
#include "common/text.h"
#include "credentials/password_protection.h"
#include "credentials/registry_text.h"
#include "plugin/login_plugin.h"
#include "plugin/sdk_loader.h"

namespace {

constexpr size_t kEmailMaximum = 1024;
constexpr size_t kTokenMaximum = 2096;
constexpr wchar_t kRootPrefix[] = L"HKEY_CURRENT_USER\\";

// A key path below HKEY_CURRENT_USER: the registry path up to and including its first
// "HKEY_CURRENT_USER\" dropped, or the whole text when it has none.
std::wstring BelowCurrentUser(const std::string& path) {
  const std::wstring wide = Utf8ToWide(path);
  const auto root = wide.find(kRootPrefix);
  return root == std::wstring::npos ? wide : wide.substr(root + std::size(kRootPrefix) - 1);
}

// A read that the hive answered, with a value or without. A hive that could not be read at all
// (held by another process, unreadable, damaged) raises with the registry's code: read as
// empty, it would pass for a sign-in that was never remembered.
RegistryRead Answered(RegistryRead read) {
  if (read.hiveFailure != platform::registry::kSuccess) {
    RaiseError("read registry err code: " + std::to_string(read.hiveFailure));
  }
  return read;
}

std::string RegistryPathOf(const CQuorvaultLoginPlugin& plugin) {
  const std::optional<HostContext> context = plugin.HostContextCopy();
  return context ? context->registryPath : std::string();
}

}  // namespace

std::wstring CQuorvaultLoginPlugin::StoreHostName() {
  QRVSDKMoudle* library = SdkLibrary();
  if (library == nullptr) RaiseError("QRVSDK DLL is not create");
  wchar_t* text = nullptr;
  const int result = library->QRV_GetCurrentHost(&text);
  std::wstring host = result == 0 && text != nullptr ? std::wstring(text) : std::wstring();
  library->QRV_ReleaseBuffer2(text);
  // Eight characters for "http://" too: stored values live under the name this gives.
  if (host.find(L"https://") != std::wstring::npos || host.find(L"http://") != std::wstring::npos) {
    host = host.size() > 8 ? host.substr(8) : std::wstring();
  }
  return host;
}

std::wstring CQuorvaultLoginPlugin::ServiceKeyPath() const {
  return BelowCurrentUser(RegistryPathOf(*this) + "\\plugins\\QVLTServer\\");
}

std::wstring CQuorvaultLoginPlugin::HostKeyPath() {
  return BelowCurrentUser(RegistryPathOf(*this) + "\\plugins\\" + WideToUtf8(StoreHostName()) +
                          "\\");
}

void CQuorvaultLoginPlugin::SaveServiceHost(const std::wstring& host) {
  if (RegistryPathOf(*this).empty()) return;
  if (!WriteRegistryString(ServiceKeyPath(), L"KeyLoginedService", host)) {
    RaiseError("save email is error");
  }
}

void CQuorvaultLoginPlugin::SaveRememberedEmail(const std::wstring& email) {
  if (RegistryPathOf(*this).empty()) return;
  if (!WriteRegistryString(HostKeyPath(), L"KeyLoginedUserEmail", email)) {
    RaiseError("save email is error");
  }
}

void CQuorvaultLoginPlugin::SaveProtected(const std::wstring& valueName, const std::wstring& text) {
  if (RegistryPathOf(*this).empty()) return;
  const std::wstring path = HostKeyPath();
  if (!WriteRegistryString(path, valueName, ProtectText(text))) RaiseError("save password is error");
}

void CQuorvaultLoginPlugin::SaveRememberedToken(const std::wstring& token) {
  SaveProtected(L"KeyLoginedAutoKey", token);
}

void CQuorvaultLoginPlugin::SaveRememberedPassword(const std::wstring& password) {
  SaveProtected(L"KeyLoginedAutoWord", password);
}

std::wstring CQuorvaultLoginPlugin::LoadRememberedEmail() {
  if (RegistryPathOf(*this).empty()) return {};
  const RegistryRead read = Answered(ReadRegistryString(platform::registry::Root::CurrentUser,
                                                        HostKeyPath(), L"KeyLoginedUserEmail", kEmailMaximum));
  return read.ok ? read.text : std::wstring();
}

std::wstring CQuorvaultLoginPlugin::LoadRememberedToken() {
  if (RegistryPathOf(*this).empty()) return {};
  const RegistryRead read = Answered(ReadRegistryString(platform::registry::Root::CurrentUser,
                                                        HostKeyPath(), L"KeyLoginedAutoKey", kTokenMaximum));
  return read.ok ? UnprotectText(read.text) : std::wstring();
}
