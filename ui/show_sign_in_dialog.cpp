// The interactive sign-in: the modal dialog on the host's thread, then the sign-out cookie.
#include <stdexcept>

#include "platform/cookies/browser_store.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"
#include "plugin/login_plugin.h"
#include "ui/sign_in_dlg.h"

int CQuorvaultLoginPlugin::ShowSignInDialog(AutoLoginCallback resultCallback,
                                            OpenUrlCallback openUrlCallback, void* userData,
                                            int mode, std::uint64_t parent) {
  // Without a display there is no dialog to show, and nothing else changes.
  if (!platform::window::InitializeUi()) return 0;
  platform::cookies::AttachBrowserStore();
  if (signInDialog_) {
    if (platform::window::IsWindow(signInDialog_->Window())) {
      platform::window::DestroyWindow(signInDialog_->Window());
    }
    signInDialog_.reset();
  }
  signInDialog_ = std::make_unique<SignInDlg>(parent);
  signInDialog_->mode = mode;
  signInDialog_->loginView.hostChangedCallback = nullptr;
  signInDialog_->loginView.resultCallback = resultCallback;
  signInDialog_->loginView.openUrlCallback = openUrlCallback;
  signInDialog_->loginView.userData = userData;
  signInDialog_->DoModal();
  try {
    ClearAuthCookie();
  } catch (const std::logic_error&) {
    // "Get Current Host error": the dialog has closed all the same.
  }
  return 1;
}

void CQuorvaultLoginPlugin::CloseSignInDialog() {
  if (!signInDialog_) return;
  if (!platform::window::IsUiThread()) {
    // Released from another thread (a worker's callback): the dialog's widgets belong to the
    // UI thread and cannot be touched here, so the object is left to the process.
    static_cast<void>(signInDialog_.release());
    return;
  }
  if (platform::window::IsWindow(signInDialog_->Window())) {
    platform::window::SendMessage(signInDialog_->Window(), {platform::window::kWmClose, 0, 0});
  }
  signInDialog_.reset();
}
