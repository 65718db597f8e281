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

  // Every run of the plug-in that exists now, in one step with closing it to new runs when
  // asked; a run started afterwards is not among them.
  std::vector<std::shared_ptr<CQV_ThreadAutoLogin>> RunsToStop(AutoLoginHost& plugin, bool closing);
  // Stops the runs and waits for them (the runs' own Stop, which alone clears their running
  // flag), except the caller's own and, from inside a callback, those in theirs: they may be
  // waiting for the caller, and are past their last look at the flag anyway.
  void WaitFor(const std::vector<std::shared_ptr<CQV_ThreadAutoLogin>>& runs);

 private:
  // The runs that have ended, out of the list; destroyed outside the lock.
  std::vector<std::shared_ptr<CQV_ThreadAutoLogin>> TakeEnded();

  std::mutex mutex_;
  std::vector<std::shared_ptr<CQV_ThreadAutoLogin>> runs_;
};
