#pragma once

#include <optional>
#include <string>

#include "common/remembered_sign_in.h"
#include "quorvault/login_plugin.h"

// What a run of the automatic sign-in asks of the plug-in object that started it: the
// remembered values, the SDK start-up, the session record and the host's callback.
class AutoLoginHost {
 public:
  virtual ~AutoLoginHost() = default;

  virtual RememberedSignIn LoadRememberedSignIn() = 0;
  // True when the SDK started; raises with the host's message when it failed to.
  virtual bool StartSdkOrRaise() = 0;
  virtual std::optional<HostContext> HostContextCopy() const = 0;
  virtual void RememberSessionCredentials(const std::wstring& email, const std::wstring& token) = 0;
  virtual void CompleteSession(const std::wstring& userId, const std::wstring& displayName,
                               const std::wstring& avatar) = 0;
  // The record as it stands, for a callback to hold while a later run writes the plug-in's own.
  virtual SessionRecord SessionCopy() const = 0;
  virtual void CallAutoLoginCallback(SessionRecord* session, const char* error) = 0;
  // Closed by a release: no run starts for it any more.
  virtual bool IsClosing() const = 0;
  virtual void MarkClosing() = 0;
};
