// The plug-in's remembered credentials: its host's store, for the SDK's current host.
#include "credentials/credential_store.h"
#include "plugin/login_plugin.h"
#include "service_sdk/sdk_loader.h"

CredentialStore CQuorvaultLoginPlugin::Credentials() const {
  const std::optional<HostContext> context = HostContextCopy();
  return CredentialStore(context ? context->registryPath : std::string(), [] {
    return SdkLibraryOrRaise().CurrentHost().value_or(std::wstring());
  }, protectionKeys_);
}

std::wstring CQuorvaultLoginPlugin::RememberedValuesKey() const { return Credentials().HostKeyPath(); }

void CQuorvaultLoginPlugin::SaveServiceHost(const std::wstring& host) {
  Credentials().SaveServiceHost(host);
}

void CQuorvaultLoginPlugin::SaveRememberedEmail(const std::wstring& email) {
  Credentials().SaveRememberedEmail(email);
}

void CQuorvaultLoginPlugin::SaveRememberedToken(const std::wstring& token) {
  Credentials().SaveRememberedToken(token);
}

void CQuorvaultLoginPlugin::SaveRememberedPassword(const std::wstring& password) {
  Credentials().SaveRememberedPassword(password);
}

RememberedSignIn CQuorvaultLoginPlugin::LoadRememberedSignIn() { return Credentials().LoadRememberedSignIn(); }
