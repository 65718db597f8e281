#pragma once

#include <optional>
#include <string>

#include "quorvault/login_plugin.h"

// What the sign-in page's commands and the page-address worker ask of the plug-in object: the
// host's context, the service's addresses and hosts, and the remembered credentials.
class SignInPageHost {
 public:
  virtual ~SignInPageHost() = default;

  virtual std::optional<HostContext> HostContextCopy() const = 0;
  virtual std::wstring QueryRecordedHost(int flag) = 0;
  virtual std::wstring GetServiceUrl(const std::string& serviceKey) = 0;
  // True when the page's host became the current one.
  virtual bool SwitchHost(const std::wstring& loginHost) = 0;
  virtual void SaveServiceHost(const std::wstring& host) = 0;
  virtual void SaveRememberedEmail(const std::wstring& email) = 0;
  virtual void SaveRememberedToken(const std::wstring& token) = 0;
  virtual void SaveRememberedPassword(const std::wstring& password) = 0;
};
