#pragma once

#include <memory>
#include <mutex>

#include "quorvault/login_plugin.h"
#include "service/account_objects.h"
#include "service/auto_login_host.h"
#include "service/cqv_thread.h"

// One run of the automatic sign-in: proves the remembered access token by fetching the user's
// profile and reports the session record, or an error text, to the host's callback. Every run
// has a thread and account objects of its own, so one run's end never touches the next run.
class CQV_ThreadAutoLogin : public CQV_Thread {
 public:
  // The run keeps the plug-in object alive until its work and its callback are over.
  explicit CQV_ThreadAutoLogin(std::shared_ptr<AutoLoginHost> plugin);
  ~CQV_ThreadAutoLogin() override;

  int Run() override;
  void EndRun() override;
  // Ends the request in progress, on every stop request and on a cancellation.
  void OnStop() override;

  const AutoLoginHost* Owner() const { return owner_; }
  // Started, not stopped and not yet reporting: a start meanwhile adds no run.
  bool AtWork() const;
  // Inside the host's callback, or past it.
  bool Reported() const;
  // Past its callback: nothing of the run is touched any more, and it may be destroyed.
  bool Ended() const;

  // True on a run's thread while it is inside the host's callback.
  static bool CallerIsReporting();

 private:
  enum class Phase { Working, Reporting, Ended };

  void Report(SessionRecord* session, const char* error);
  void Enter(Phase phase);

  std::shared_ptr<AutoLoginHost> plugin_;
  const AutoLoginHost* const owner_;
  QuorvaultSignIn signIn_;
  QuorvaultUserInfo userInfo_;
  mutable std::mutex phaseMutex_;
  Phase phase_ = Phase::Working;
};
