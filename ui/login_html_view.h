#pragma once

#include <cstdint>
#include <string>

#include "quorvault/login_plugin.h"
#include "ui/ember_html_view.h"

// The sign-in dialog's view of the service's sign-in page. The page reports through
// window.external.DispatchFun; the view switches the host, remembers the credentials, hands the
// result to the host and closes the dialog.
class CLoginHtmlView : public CEmberHtmlView {
 public:
  // The dialog's private message that the page has loaded.
  static constexpr std::uint32_t kPageLoadedMessage = 1160;

  CLoginHtmlView();

  // The page's one method; the first argument is not used.
  std::wstring DispatchFun(const std::wstring& first, const std::wstring& command,
                           const std::wstring& data);

  void (*hostChangedCallback)(void* userData) = nullptr;
  AutoLoginCallback resultCallback = nullptr;
  OpenUrlCallback openUrlCallback = nullptr;
  void* userData = nullptr;
  std::int32_t rememberCredentials = 1;
  std::wstring enterpriseDisplayHost;

 protected:
  std::vector<DispatchMethod> GetDispatchMap() const override;
  void DocumentComplete(const std::wstring& url) override;
  void OnTitleChanged(const std::wstring& title) override;
  bool OnNewWindow(const std::wstring& url) override;

 private:
  std::wstring SetUserIdAndUserToken(const std::wstring& data);
  std::wstring ClickForgetPassword();
  std::wstring IsRemember(const std::wstring& data);
  std::wstring OpenWebPage(const std::wstring& data);
  void PostToDialog(std::uint32_t message, std::uintptr_t wParam) const;
};
