#include "service/auto_login_runs.h"

#include <algorithm>
#include <iterator>

AutoLoginRuns& AutoLoginRuns::Process() {
  // Never destroyed: at exit the HTTP layer may already be gone, and a release has waited for
  // every run of its plug-in object anyway.
  static AutoLoginRuns& runs = *new AutoLoginRuns;
  return runs;
}

AutoLoginRuns::Started AutoLoginRuns::Start(const std::shared_ptr<AutoLoginHost>& plugin) {
  std::vector<std::shared_ptr<CQV_ThreadAutoLogin>> ended;  // joined after the lock is left
  std::lock_guard lock(mutex_);
  ended = TakeEnded();
  if (plugin->IsClosing()) return Started::Refused;
  // A run that was stopped or has reached its callback does not count, so a new one may start
  // beside it.
  const bool atWork = std::any_of(runs_.begin(), runs_.end(), [&](const auto& run) {
    return run->Owner() == plugin.get() && run->AtWork();
  });
  if (atWork) return Started::AlreadyAtWork;
  auto run = std::make_shared<CQV_ThreadAutoLogin>(plugin);
  if (!run->Start()) return Started::Refused;
  runs_.push_back(std::move(run));
  return Started::New;
}

std::vector<std::shared_ptr<CQV_ThreadAutoLogin>> AutoLoginRuns::RunsToStop(AutoLoginHost& plugin,
                                                                            bool closing) {
  std::vector<std::shared_ptr<CQV_ThreadAutoLogin>> toStop;
  std::lock_guard lock(mutex_);
  if (closing) plugin.MarkClosing();
  for (const auto& run : runs_) {
    if (run->Owner() == &plugin) toStop.push_back(run);
  }
  return toStop;
}

void AutoLoginRuns::WaitFor(const std::vector<std::shared_ptr<CQV_ThreadAutoLogin>>& runs) {
  const bool reporting = CQV_ThreadAutoLogin::CallerIsReporting();
  for (const auto& run : runs) {
    if (run->IsCurrentThread() || (reporting && run->Reported())) continue;
    run->Stop();
  }
  std::vector<std::shared_ptr<CQV_ThreadAutoLogin>> ended;  // joined after the lock is left
  std::lock_guard lock(mutex_);
  ended = TakeEnded();
}

std::vector<std::shared_ptr<CQV_ThreadAutoLogin>> AutoLoginRuns::TakeEnded() {
  std::vector<std::shared_ptr<CQV_ThreadAutoLogin>> ended;
  const auto firstEnded = std::stable_partition(runs_.begin(), runs_.end(),
                                                [](const auto& run) { return !run->Ended(); });
  // Moves the pointers out first, so the erase drops empty ones and no run's joining destructor
  // executes under the mutex.
  std::move(firstEnded, runs_.end(), std::back_inserter(ended));
  runs_.erase(firstEnded, runs_.end());
  return ended;
}
