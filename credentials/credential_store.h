#pragma once

#include <functional>
#include <string>

#include "common/plugin_exception.h"
#include "common/remembered_sign_in.h"
#include "credentials/protection_keys.h"
#include "credentials/registry_text.h"

// A save the user's hive refused: the store's own message, with the hive's code beside it so
// that whoever reports the failure can say why.
class HiveWriteFailed : public PluginException {
 public:
  HiveWriteFailed(const std::string& message, platform::registry::Code code)
      : PluginException("error", message), code_(code) {}
  platform::registry::Code code() const noexcept { return code_; }

 private:
  platform::registry::Code code_;
};

// The remembered credentials of one host application: per service host, below the host's own
// registry key, the e-mail address, and the access token and password protected.
class CredentialStore {
 public:
  // The service SDK's current host, whose values are the ones read and written; raises when it
  // cannot be asked.
  using CurrentHost = std::function<std::wstring()>;

  // registryPath is the host's "HKEY_CURRENT_USER\..." key; with none, nothing is read or written.
  // The keys protect the token and password; they outlive the store.
  CredentialStore(std::string registryPath, CurrentHost currentHost, ProtectionKeys& keys);

  // The current host as the key names it: without its scheme's first eight characters.
  std::wstring StoreHostName() const;
  void SaveServiceHost(const std::wstring& host) const;
  void SaveRememberedEmail(const std::wstring& email) const;
  void SaveRememberedToken(const std::wstring& token) const;
  void SaveRememberedPassword(const std::wstring& password) const;
  // Empty when nothing is remembered, or when the token's key is not to be had; raises when the
  // hive could not be read at all.
  RememberedSignIn LoadRememberedSignIn() const;
  // The key below HKEY_CURRENT_USER that holds the current host's values.
  std::wstring HostKeyPath() const;

 private:
  std::wstring ServiceKeyPath() const;
  static std::wstring EmailOf(const RegistryRead& read);
  std::wstring TokenOf(const RegistryRead& read) const;
  void SaveProtected(const std::wstring& valueName, const std::wstring& text) const;

  std::string registryPath_;
  CurrentHost currentHost_;
  ProtectionKeys& keys_;
};
