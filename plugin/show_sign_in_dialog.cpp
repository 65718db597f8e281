// The interactive sign-in: the dialog in the sign-in window program, opened on the host's loop,
// and its blocking form, which turns that loop until the dialog has ended.
#include <optional>
#include <utility>

#include "platform/ipc/host_wait.h"
#include "plugin/login_plugin.h"
#include "plugin/running_login_dialog.h"
#include "plugin/sign_in_dlg_proxy.h"

namespace {

// A GLib context this thread has taken for the blocking form's wait, given back at the end.
class AcquiredLoop {
 public:
  AcquiredLoop() : loop_(platform::ipc::HostLoop::ThreadDefault()), acquired_(loop_.Acquire()) {}
  ~AcquiredLoop() {
    if (acquired_) loop_.Release();
  }
  AcquiredLoop(const AcquiredLoop&) = delete;
  AcquiredLoop& operator=(const AcquiredLoop&) = delete;
  bool Acquired() const { return acquired_; }
  const platform::ipc::HostLoop& Loop() const { return loop_; }

 private:
  platform::ipc::HostLoop loop_;
  bool acquired_;
};

}  // namespace

int CQuorvaultLoginPlugin::OpenSignInDialog(LoginDialogCallbacks callbacks, int mode, const std::string& parent,
                                            platform::ipc::HostLoop loop) {
  auto dialog = std::make_shared<SignInDlgProxy>(shared_from_this(), mode, parent, std::move(callbacks));
  RunningLoginDialog claim(dialog);
  if (claim.Number() == 0) return 0;
  if (!dialog->Open(claim.Number(), std::move(loop))) return 0;
  claim.Keep();
  return claim.Number();
}

int CQuorvaultLoginPlugin::ShowSignInDialog(AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                                            void* userData, int mode, const std::string& parent) {
  // Only a loop this thread may turn serves the wait; elsewhere (a thread beside the host's loop)
  // the dialog is turned here from its descriptor, so its callbacks stay on this thread.
  const AcquiredLoop acquired;
  std::optional<bool> shown;
  LoginDialogCallbacks callbacks{resultCallback, openUrlCallback, userData,
                                 [&shown](bool wasShown) { shown = wasShown; }, true};
  const int number = OpenSignInDialog(std::move(callbacks), mode, parent,
                                      acquired.Acquired() ? platform::ipc::HostLoop::ThreadDefault()
                                                          : platform::ipc::HostLoop());
  if (number == 0) return 0;
  if (acquired.Acquired()) {
    acquired.Loop().TurnUntil([&shown] { return shown.has_value(); });
  } else {
    while (!shown) {
      const std::shared_ptr<SignInDlgProxy> dialog = RunningLoginDialog::Current(number);
      if (!dialog) break;
      dialog->WaitForWork(-1);
      dialog->Turn();
    }
  }
  return shown.value_or(false) ? 1 : 0;
}

std::shared_ptr<SignInDlgProxy> CQuorvaultLoginPlugin::SignInDialog() { return RunningLoginDialog::Current(); }

bool CQuorvaultLoginPlugin::EndSignInDialog() {
  const std::shared_ptr<SignInDlgProxy> dialog = SignInDialog();
  return !dialog || dialog->Release(WhoIsCalling(dialog.get()));
}
