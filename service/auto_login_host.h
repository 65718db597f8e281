#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/remembered_sign_in.h"
#include "quorvault/login_plugin.h"

// What a run of the automatic sign-in needs to prove its token, gathered as it starts.
struct AutoLoginStart {
  RememberedSignIn remembered;
  HostContext context;
};

// What a run asks of the plug-in object that started it: its start once, on its own thread, then
// its results, to one sink in their order.
class AutoLoginHost {
 public:
  virtual ~AutoLoginHost() = default;

  // Reads the remembered values again and starts the SDK, asking stillWanted between the steps;
  // nullopt when the run is to end without a word (stopped, no token, no SDK, no context).
  // Raises with the host's message when the SDK fails to start.
  virtual std::optional<AutoLoginStart> BeginRun(const std::function<bool()>& stillWanted) = 0;
  // The record takes the remembered pair as the run's request goes out.
  virtual void RememberSessionCredentials(const std::wstring& email, const std::wstring& token) = 0;
  // The profile once proven; answers the record as it now stands, the callback's to hold.
  virtual SessionRecord CompleteSession(const std::wstring& userId, const std::wstring& displayName,
                                        const std::wstring& avatar) = 0;
  virtual void CallAutoLoginCallback(SessionRecord* session, const char* error) = 0;
  // Closed by a release: no run starts for it any more.
  virtual bool IsClosing() const = 0;
  virtual void MarkClosing() = 0;
};
