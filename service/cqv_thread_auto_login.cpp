#include "service/cqv_thread_auto_login.h"

#include <exception>
#include <optional>
#include <utility>

#include "platform/threads/thread.h"

namespace {
thread_local bool insideCallback = false;
}  // namespace

CQV_ThreadAutoLogin::CQV_ThreadAutoLogin(std::shared_ptr<AutoLoginHost> plugin)
    : plugin_(std::move(plugin)), owner_(plugin_.get()) {}

CQV_ThreadAutoLogin::~CQV_ThreadAutoLogin() { Stop(); }

int CQV_ThreadAutoLogin::Run() {
  platform::threads::NameCurrentThread("qrv-sign-in");
  // Every failure that raises ends the run with one error callback; one that is no
  // PluginException (the JSON library's, a failed allocation) is reported the same way rather
  // than ending the host's process.
  SessionRecord session;
  try {
    const std::optional<AutoLoginStart> start = plugin_->BeginRun([this] { return IsRunning(); });
    if (!start) return 0;
    const RememberedSignIn& remembered = start->remembered;
    // The record takes the token as its request goes out, in one step with the test for a
    // stop: a run stopped before its request writes nothing.
    const auto sending = [&] {
      if (!IsRunning()) return false;
      plugin_->RememberSessionCredentials(remembered.email, remembered.token);
      return true;
    };
    if (!userInfo_.GetUserInfo(start->context, remembered.token, sending)) return 0;
    session = plugin_->CompleteSession(userInfo_.userId, userInfo_.displayName, userInfo_.avatar);
  } catch (const std::exception& e) {
    Report(nullptr, e.what());
    return 0;
  } catch (...) {
    Report(nullptr, "unexpected error in the automatic sign-in");
    return 0;
  }
  Report(&session, nullptr);
  return 0;
}

void CQV_ThreadAutoLogin::EndRun() {
  CQV_Thread::EndRun();
  // The plug-in object may end here, released from the callback; the run is still alive then.
  plugin_.reset();
  Enter(Phase::Ended);
}

void CQV_ThreadAutoLogin::OnStop() {
  signIn_.Transport().StopRequest();
  userInfo_.Transport().StopRequest();
}

bool CQV_ThreadAutoLogin::AtWork() const {
  std::lock_guard lock(phaseMutex_);
  return phase_ == Phase::Working && IsRunning();
}

bool CQV_ThreadAutoLogin::Reported() const {
  std::lock_guard lock(phaseMutex_);
  return phase_ != Phase::Working;
}

bool CQV_ThreadAutoLogin::Ended() const {
  std::lock_guard lock(phaseMutex_);
  return phase_ == Phase::Ended;
}

bool CQV_ThreadAutoLogin::CallerIsReporting() { return insideCallback; }

void CQV_ThreadAutoLogin::Report(SessionRecord* session, const char* error) {
  Enter(Phase::Reporting);
  insideCallback = true;
  plugin_->CallAutoLoginCallback(session, error);
  insideCallback = false;
}

void CQV_ThreadAutoLogin::Enter(Phase phase) {
  std::lock_guard lock(phaseMutex_);
  phase_ = phase;
}
