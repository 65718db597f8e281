#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "credentials/credential_store.h"
#include "platform/ipc/host_wait.h"
#include "plugin/browser_cookie_store.h"
#include "quorvault/login_plugin.h"
#include "plugin/sign_in_page_host.h"
#include "service/async_win_http.h"
#include "service/auto_login_host.h"

class SignInDlgProxy;
struct LoginDialogCallbacks;

// The one process-wide object that owns all of the plug-in's state. Created on first use by any
// export and released only by QRV_ReleaseLoginDLL. Every export and every run of the automatic
// sign-in holds the object while it works in it, so a release on another thread, or from a
// callback, never frees it under them: the last holder destroys it.
class CQuorvaultLoginPlugin : public AutoLoginHost,
                              public SignInPageHost,
                              public std::enable_shared_from_this<CQuorvaultLoginPlugin> {
 public:
  // Null when the object could not be constructed.
  static std::shared_ptr<CQuorvaultLoginPlugin> GetInstance();
  // QRV_ReleaseLoginDLL: constructs the object when there is none, cancels, ends the dialog and
  // lets the object go; a later export makes a new one.
  static void ReleaseInstance();
  // QRV_IsLogin.
  static bool InstanceIsLogin();

  CQuorvaultLoginPlugin(const CQuorvaultLoginPlugin&) = delete;
  CQuorvaultLoginPlugin& operator=(const CQuorvaultLoginPlugin&) = delete;
  ~CQuorvaultLoginPlugin() override;

  bool InitPlugin(const HostContext& context);
  // A copy of the host's context; empty before the first QRV_InitLoginDLL with a record.
  std::optional<HostContext> HostContextCopy() const override;

  // The SDK start-up before a URL lookup; failures go to the automatic sign-in's callback, when
  // one was ever installed.
  bool StartSdk();
  // The same for a run of the automatic sign-in, which reports the failure itself.
  bool StartSdkOrRaise();
  std::wstring GetServiceUrl(const std::string& serviceKey) override;

  // Service hosts and the sign-out cookie.
  std::wstring QueryRecordedHost(int flag) override;
  void ApplyRecordedHost();
  bool SwitchHost(const std::wstring& loginHost) override;
  // Process-wide state only: they also serve a dialog whose plug-in object was released.
  static std::wstring GetAuthServerUrl();
  // Expires the ticket cookie of the authentication server in the dialog's browser store.
  static std::uint32_t ClearAuthCookie(BrowserCookieStore& store);

  // Remembered credentials, per service host below the host's registry key (see CredentialStore).
  std::wstring RememberedValuesKey() const;
  void SaveServiceHost(const std::wstring& host) override;
  void SaveRememberedEmail(const std::wstring& email) override;
  void SaveRememberedToken(const std::wstring& token) override;
  void SaveRememberedPassword(const std::wstring& password) override;
  RememberedSignIn LoadRememberedSignIn();

  // The automatic sign-in. A start while a run is at work adds none; a cancellation stops the
  // runs that exist and waits for them, except the caller's own (see AutoLoginRuns::WaitFor).
  void SetAutoLoginCallback(AutoLoginCallback callback, void* userData);
  void CallAutoLoginCallback(SessionRecord* session, const char* error) override;
  bool StartAutoLogin();
  void CancelAutoLogin();
  bool IsLogin() const;
  // Closed by the release's cancellation: no run starts any more.
  bool IsClosing() const override { return closing_.load(); }
  void MarkClosing() override { closing_ = true; }
  // A run's start on its thread, and its writes to the session record.
  std::optional<AutoLoginStart> BeginRun(const std::function<bool()>& stillWanted) override;
  void RememberSessionCredentials(const std::wstring& email, const std::wstring& token) override;
  SessionRecord CompleteSession(const std::wstring& userId, const std::wstring& displayName,
                                const std::wstring& avatar) override;
  SessionRecord SessionCopy() const;

  // The interactive sign-in; mode 1 asks for the enterprise page. parent: the host's window as
  // ParseParentWindow reads it. Opens the dialog on loop (empty: the host turns it through its
  // descriptor) and returns its number, 0 when none can be shown.
  int OpenSignInDialog(LoginDialogCallbacks callbacks, int mode, const std::string& parent,
                       platform::ipc::HostLoop loop);
  // The blocking form: opens, and turns the calling thread's loop until the dialog has ended.
  int ShowSignInDialog(AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                       void* userData, int mode, const std::string& parent);
  // A release ends a running dialog first: from another thread it waits until the dialog has
  // ended; on the dialog's own thread it ends it there, bounded. False when the release must wait
  // for the dialog's end instead (asked from the dialog's own worker).
  static bool EndSignInDialog();
  static std::shared_ptr<SignInDlgProxy> SignInDialog();

 private:
  CQuorvaultLoginPlugin();

  CredentialStore Credentials() const;
  void StopAutoLogin(bool closing);

  std::atomic<int> initialized_{0};
  std::atomic<bool> closing_{false};
  std::mutex initMutex_;  // one initialisation at a time
  mutable std::mutex mutex_;  // guards the fields below, shared with the worker threads
  std::unique_ptr<HostContext> hostContext_;
  std::unique_ptr<SessionRecord> session_;
  // From the first automatic sign-in on, so that its runs share one HTTP session and thread.
  std::unique_ptr<SharedSessionHold> httpSession_;
  AutoLoginCallback autoLoginCallback_ = nullptr;
  void* autoLoginUserData_ = nullptr;
  // Fetched on first need, shared by the host's thread and the workers; wiped with the object.
  mutable ProtectionKeys protectionKeys_;
};
