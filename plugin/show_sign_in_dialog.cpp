// The interactive sign-in: the dialog in the sign-in window program, then the sign-out cookie.
#include <atomic>
#include <stdexcept>

#include "plugin/login_plugin.h"
#include "plugin/sign_in_dlg_proxy.h"

namespace {

// One dialog at a time in the process: a second show while one runs starts nothing.
std::atomic<bool> dialogRunning{false};

}  // namespace

int CQuorvaultLoginPlugin::ShowSignInDialog(AutoLoginCallback resultCallback,
                                            OpenUrlCallback openUrlCallback, void* userData,
                                            int mode, const std::string& parent) {
  if (dialogRunning.exchange(true)) return 0;
  auto dialog = std::make_shared<SignInDlgProxy>(*this, mode, parent);
  dialog->loginView.hostChangedCallback = nullptr;
  dialog->loginView.resultCallback = resultCallback;
  dialog->loginView.openUrlCallback = openUrlCallback;
  dialog->loginView.userData = userData;
  {
    std::lock_guard lock(mutex_);
    signInDialog_ = dialog;  // the previous dialog object goes here
  }
  const bool shown = dialog->DoModal();
  // A release from inside the run has torn this object down already: only what is process-wide
  // (the SDK library and the settings) is used from here on.
  if (shown) {
    try {
      ClearAuthCookie(*dialog);
    } catch (const std::logic_error&) {
      // "Get Current Host error": the dialog has closed all the same.
    }
  }
  dialog->End();
  dialogRunning = false;
  dialog->MarkFinished();
  if (dialog->ReleaseWanted()) ReleaseInstance();
  return shown ? 1 : 0;
}

std::shared_ptr<SignInDlgProxy> CQuorvaultLoginPlugin::SignInDialog() const {
  std::lock_guard lock(mutex_);
  return signInDialog_;
}

bool CQuorvaultLoginPlugin::EndSignInDialog() {
  const std::shared_ptr<SignInDlgProxy> dialog = SignInDialog();
  return !dialog || dialog->Release(WhoIsCalling(dialog.get()));
}

void CQuorvaultLoginPlugin::CloseSignInDialog() {
  std::lock_guard lock(mutex_);
  signInDialog_.reset();
}
