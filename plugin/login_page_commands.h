#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quorvault/login_plugin.h"

#include "common/action_pacing.h"
#include "plugin/sign_in_page_host.h"

// The sign-in page's window.external.DispatchFun, handled on the plug-in's side of the sign-in
// window: the host switch, the remembered credentials, the host's callbacks. One per dialog, so
// every dialog starts with the remember choice 1.
class LoginPageCommands {
 public:
  explicit LoginPageCommands(SignInPageHost& plugin) : plugin_(plugin) {}

  // The page's one method, with the page's UTF-8 texts; the first argument is not used. Each
  // value a command reads becomes wide text where it is read.
  std::wstring DispatchFun(std::string_view first, std::string_view command, std::string_view data);
  // A page's request for a new window goes to the host, which decides where it is shown: an
  // openable address only, and within the dialog's pacing.
  void OnNewWindow(const std::wstring& url);

  AutoLoginCallback resultCallback = nullptr;
  OpenUrlCallback openUrlCallback = nullptr;
  void* userData = nullptr;
  std::int32_t rememberCredentials = 1;
  // Asks the dialog to close once the page's call has been answered.
  std::function<void()> closeDialog;
  // Tells the user, in the dialog, that the page's sign-in failed and why.
  std::function<void(const std::wstring& text)> tellUser;
  // Where the pacing of new windows, forgotten-password pages and browser launches reads the time.
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;

 private:
  std::wstring SetUserIdAndUserToken(std::string_view data);
  void Remember(const std::wstring& email, const std::wstring& password, const std::wstring& accessToken);
  std::wstring ClickForgetPassword();
  std::wstring IsRemember(std::string_view data);
  std::wstring OpenWebPage(const std::wstring& data);
  // Whether the page's action may reach the host or the desktop now; a dropped one is said.
  bool Paced(const char* action);
  // A command that raised: the debug line names its step and why; a failed sign-in is told to
  // the user, who may close the dialog or try again.
  void Failed(std::string_view command, const std::exception& failure);

  SignInPageHost& plugin_;
  ActionPacing hostActions_;
  // The last line that said a drop, and the drops since that no line said.
  std::optional<std::chrono::steady_clock::time_point> lastDropLine_;
  std::size_t droppedUnsaid_ = 0;
  // The operation the running command is at, for the debug line of a failure.
  const char* step_ = "";
};
