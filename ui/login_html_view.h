#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ui/ember_html_view.h"
#include "common/new_window_policy.h"

// What the login view asks of the plug-in, which answers with its own state (the host switch,
// the remembered credentials, the host's callbacks).
class LoginViewHost {
 public:
  virtual ~LoginViewHost() = default;
  // The page's window.external.DispatchFun(first, command, data); the page waits for answer.
  virtual void DispatchFun(const platform::browser::ExternalArgs& args,
                           const platform::browser::ExternalAnswer& answer) = 0;
  // A page's request for a new window; none opens here.
  virtual void OpenNewWindow(const std::wstring& url) = 0;
};

// The sign-in dialog's view of the service's sign-in page. The page reports through
// window.external.DispatchFun, which the plug-in answers.
class CLoginHtmlView : public CEmberHtmlView {
 public:
  // The dialog's private message that the page has loaded.
  static constexpr std::uint32_t kPageLoadedMessage = 1160;

  CLoginHtmlView();

  LoginViewHost* host = nullptr;

  // The plug-in could not complete the page's sign-in: the user is told in a message box over
  // the page, as a script's message is shown; the page's call is answered once it is closed.
  void ShowSignInFailure(const std::wstring& text);

 protected:
  void CallExternal(const platform::browser::ExternalArgs& args,
                    const platform::browser::ExternalAnswer& answer) override;
  void DocumentComplete(const std::wstring& url) override;
  void OnTitleChanged(const std::wstring& title) override;
  bool OnNewWindow(const std::wstring& url, bool userGesture) override;

 private:
  void PostToDialog(std::uint32_t message, std::uintptr_t wParam) const;

  NewWindowPolicy newWindows_;
};
