#include "plugin/running_login_dialog.h"

#include <mutex>
#include <utility>

namespace {

std::mutex slotMutex;
std::shared_ptr<SignInDlgProxy> running;  // guarded by slotMutex, as are the two below
int runningNumber = 0;
int lastNumber = 0;

}  // namespace

std::shared_ptr<SignInDlgProxy> RunningLoginDialog::Current(int number) {
  std::lock_guard lock(slotMutex);
  if (number != 0 && number != runningNumber) return nullptr;
  return running;
}

void RunningLoginDialog::Vacate(const SignInDlgProxy* dialog) {
  std::shared_ptr<SignInDlgProxy> leaving;
  {
    std::lock_guard lock(slotMutex);
    if (running.get() != dialog) return;
    // The last holder may be this slot: the dialog goes outside the lock.
    leaving = std::move(running);
    runningNumber = 0;
  }
}

RunningLoginDialog::RunningLoginDialog(std::shared_ptr<SignInDlgProxy> dialog) : dialog_(std::move(dialog)) {
  std::lock_guard lock(slotMutex);
  if (running) return;
  running = dialog_;
  // Numbers stay positive when they wrap.
  lastNumber = lastNumber == 0x7fffffff ? 1 : lastNumber + 1;
  runningNumber = number_ = lastNumber;
}

RunningLoginDialog::~RunningLoginDialog() {
  if (number_ != 0 && !kept_) Vacate(dialog_.get());
}
