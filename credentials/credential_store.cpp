#include "credentials/credential_store.h"

#include <string>
#include <utility>

#include "common/plugin_exception.h"
#include "common/text.h"
#include "credentials/password_protection.h"
#include "credentials/registry_text.h"

namespace {

constexpr TextRequest kEmail{L"KeyLoginedUserEmail", 1024};
constexpr TextRequest kToken{L"KeyLoginedAutoKey", 2096};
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

RegistryRead ReadAt(const std::wstring& key, const TextRequest& request) {
  return Answered(ReadRegistryString(platform::registry::Root::CurrentUser, key, std::wstring(request.name),
                                     request.maximumCharacters));
}

}  // namespace

CredentialStore::CredentialStore(std::string registryPath, CurrentHost currentHost, ProtectionKeys& keys)
    : registryPath_(std::move(registryPath)), currentHost_(std::move(currentHost)), keys_(keys) {}

std::wstring CredentialStore::StoreHostName() const {
  std::wstring host = currentHost_();
  // Eight characters for "http://" too: stored values live under the name this gives.
  if (host.find(L"https://") != std::wstring::npos || host.find(L"http://") != std::wstring::npos) {
    host = host.size() > 8 ? host.substr(8) : std::wstring();
  }
  return host;
}

std::wstring CredentialStore::ServiceKeyPath() const {
  return BelowCurrentUser(registryPath_ + "\\plugins\\QVLTServer\\");
}

std::wstring CredentialStore::HostKeyPath() const {
  return BelowCurrentUser(registryPath_ + "\\plugins\\" + WideToUtf8(StoreHostName()) + "\\");
}

void CredentialStore::SaveServiceHost(const std::wstring& host) const {
  if (registryPath_.empty()) return;
  if (const RegistryWrite written = WriteRegistryString(ServiceKeyPath(), L"KeyLoginedService", host); !written) {
    throw HiveWriteFailed("save email is error", written.code);
  }
}

void CredentialStore::SaveRememberedEmail(const std::wstring& email) const {
  if (registryPath_.empty()) return;
  if (const RegistryWrite written = WriteRegistryString(HostKeyPath(), std::wstring(kEmail.name), email); !written) {
    throw HiveWriteFailed("save email is error", written.code);
  }
}

void CredentialStore::SaveProtected(const std::wstring& valueName, const std::wstring& text) const {
  if (registryPath_.empty()) return;
  const std::wstring path = HostKeyPath();
  if (const RegistryWrite written = WriteRegistryString(path, valueName, ProtectText(text, keys_.ToProtect())); !written) {
    throw HiveWriteFailed("save password is error", written.code);
  }
}

void CredentialStore::SaveRememberedToken(const std::wstring& token) const {
  SaveProtected(std::wstring(kToken.name), token);
}

void CredentialStore::SaveRememberedPassword(const std::wstring& password) const {
  SaveProtected(L"KeyLoginedAutoWord", password);
}

RememberedSignIn CredentialStore::LoadRememberedSignIn() const {
  if (registryPath_.empty()) return {};
  // Each value's key is named anew; both values come from one read of the hive when the two
  // names agree, as they do unless the current host changed in between.
  const std::wstring emailKey = HostKeyPath();
  const std::wstring tokenKey = HostKeyPath();
  if (emailKey != tokenKey) {
    return {EmailOf(ReadAt(emailKey, kEmail)), TokenOf(ReadAt(tokenKey, kToken))};
  }
  const TextRequest requests[] = {kEmail, kToken};
  const std::vector<RegistryRead> reads =
      ReadRegistryStrings(platform::registry::Root::CurrentUser, emailKey, requests);
  return {EmailOf(Answered(reads[0])), TokenOf(Answered(reads[1]))};
}

std::wstring CredentialStore::EmailOf(const RegistryRead& read) { return read.ok ? read.text : std::wstring(); }

std::wstring CredentialStore::TokenOf(const RegistryRead& read) const {
  if (!read.ok) return {};
  // Without its key the value is as good as missing: the automatic sign-in reports no token.
  const ProtectionKey* key = keys_.ToRead();
  return key != nullptr ? UnprotectText(read.text, *key) : std::wstring();
}
