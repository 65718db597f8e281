#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "quorvault/login_plugin.h"

#include "plugin/sign_in_page_host.h"

// The sign-in page's window.external.DispatchFun, handled on the plug-in's side of the sign-in
// window: the host switch, the remembered credentials, the host's callbacks. One per dialog, so
// every dialog starts with the remember choice 1.
class LoginPageCommands {
 public:
  explicit LoginPageCommands(SignInPageHost& plugin) : plugin_(plugin) {}

  // The page's one method; the first argument is not used.
  std::wstring DispatchFun(const std::wstring& first, const std::wstring& command,
                           const std::wstring& data);
  // A page's request for a new window, once the dialog's NewWindowPolicy has let it through, goes
  // to the host, which decides where it is shown.
  void OnNewWindow(const std::wstring& url);

  void (*hostChangedCallback)(void* userData) = nullptr;
  AutoLoginCallback resultCallback = nullptr;
  OpenUrlCallback openUrlCallback = nullptr;
  void* userData = nullptr;
  std::int32_t rememberCredentials = 1;
  std::wstring enterpriseDisplayHost;
  // Asks the dialog to close once the page's call has been answered.
  std::function<void()> closeDialog;

 private:
  std::wstring SetUserIdAndUserToken(const std::wstring& data);
  void Remember(const std::wstring& email, const std::wstring& password, const std::wstring& accessToken);
  std::wstring ClickForgetPassword();
  std::wstring IsRemember(const std::wstring& data);
  std::wstring OpenWebPage(const std::wstring& data);

  SignInPageHost& plugin_;
};
