#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "service/auto_login_host.h"
#include "service/cqv_thread_auto_login.h"

// The runs of the automatic sign-in in the process. A run's thread is joined by whoever outlives
// it (a later start or cancellation), never by the run itself, so a run may end the plug-in
// object from its callback.
class AutoLoginRuns {
 public:
  enum class Started { New, AlreadyAtWork, Refused };

  static AutoLoginRuns& Process();

  AutoLoginRuns() = default;
  AutoLoginRuns(const AutoLoginRuns&) = delete;
  AutoLoginRuns& operator=(const AutoLoginRuns&) = delete;

  // A new run for the plug-in, unless one of its runs is still at work or it is closing.
  Started Start(const std::shared_ptr<AutoLoginHost>& plugin);

  // Stops every run of the plug-in that exists now, in one step with closing it to new runs
  // when asked; a run started afterwards is not touched.
  std::vector<std::shared_ptr<CQV_ThreadAutoLogin>> Stop(AutoLoginHost& plugin, bool closing);
  // Waits for the runs, except the caller's own and, from inside a callback, those in theirs:
  // they may be waiting for the caller.
  void WaitFor(const std::vector<std::shared_ptr<CQV_ThreadAutoLogin>>& runs);

 private:
  // The runs that have ended, out of the list; destroyed outside the lock.
  std::vector<std::shared_ptr<CQV_ThreadAutoLogin>> TakeEnded();

  std::mutex mutex_;
  std::vector<std::shared_ptr<CQV_ThreadAutoLogin>> runs_;
};
