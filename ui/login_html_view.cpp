#include "ui/login_html_view.h"

#include <chrono>

#include "platform/window/message_box.h"
#include "platform/window/window.h"

CLoginHtmlView::CLoginHtmlView() {
  hostFlags = kHostFlagNo3dBorder | kHostFlagScrollNo | kHostFlagTheme;
}

void CLoginHtmlView::CallExternal(const platform::browser::ExternalArgs& args,
                                  const platform::browser::ExternalAnswer& answer) {
  if (host == nullptr) {
    answer({});
    return;
  }
  host->DispatchFun(args, answer);
}

void CLoginHtmlView::ShowSignInFailure(const std::wstring& text) {
  OnShowMessage(text, &messageCaption, platform::window::kMbOk | platform::window::kMbIconError);
}

void CLoginHtmlView::PostToDialog(std::uint32_t message, std::uintptr_t wParam) const {
  const platform::window::Handle dialog = platform::window::GetParent(Window());
  if (dialog != 0) platform::window::PostMessage(dialog, {message, wParam, 0});
}

void CLoginHtmlView::DocumentComplete(const std::wstring& url) {
  PostToDialog(kPageLoadedMessage, 1);
  CEmberHtmlView::DocumentComplete(url);
}

// The browser learns a page's title only after the load has finished; the dialog takes it as
// its caption on the page-loaded message, so the title's arrival sends that message again.
void CLoginHtmlView::OnTitleChanged(const std::wstring&) { PostToDialog(kPageLoadedMessage, 1); }

bool CLoginHtmlView::OnNewWindow(const std::wstring& url, bool userGesture) {
  if (host != nullptr &&
      newWindows_.Allows(url, userGesture, IsServicePage(browser.CurrentUri()),
                         std::chrono::steady_clock::now())) {
    host->OpenNewWindow(url);
  }
  return true;
}
