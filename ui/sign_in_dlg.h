#pragma once

#include <cstdint>
#include <memory>

#include "platform/window/icon.h"
#include "platform/window/window.h"
#include "ui/loading_view.h"
#include "ui/login_html_view.h"

// The modal sign-in dialog: the loading animation until the sign-in page has loaded, then the
// page, whose script ends the dialog after a sign-in.
class SignInDlg {
 public:
  static constexpr std::uint32_t UM_PAGE_LOADED = CLoginHtmlView::kPageLoadedMessage;

  // The plug-in's end of the dialog: it answers the page and sends the page's address.
  class Owner : public LoginViewHost {
   public:
    // The dialog's window exists; the page's address may come from now on (OnSignInUrl).
    virtual void DialogCreated(SignInDlg& dialog) = 0;
  };

  SignInDlg(platform::window::DialogOwner parent, Owner& owner);
  SignInDlg(const SignInDlg&) = delete;
  SignInDlg& operator=(const SignInDlg&) = delete;
  virtual ~SignInDlg();

  // Creates the window, initialises it and runs it modally until it closes.
  std::intptr_t DoModal();
  bool OnInitDialog();
  std::intptr_t OnPageLoaded(std::uintptr_t wParam, std::intptr_t lParam);
  // The window manager's frame took its part of the dialog's size: both views fill what is left.
  void OnSize(int width, int height);
  // The sign-in page's whole address, as the plug-in made it: the view navigates to it.
  void OnSignInUrl(const std::wstring& address);

  platform::window::Handle Window() const { return window_; }

  CLoginHtmlView loginView;
  CLoadingView loadingView;
  platform::window::Icon icon;

 private:
  std::intptr_t OnMessage(const platform::window::Message& message);

  Owner& owner_;
  platform::window::DialogOwner parent_;
  platform::window::Handle window_ = 0;
};
