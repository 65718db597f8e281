/*
 * Keeps the pending fault and the request counts behind one mutex and wakes waiters through one
 * condition variable. Counting changes the state under the lock, releases it and then notifies
 * everyone; each waiter checks its own condition again, so one variable serves both kinds of
 * count. Stop sets a lasting flag that ends current waits and lets later ones return at once.
 */
#include "control_state.h"

namespace qrv_service {

void ControlState::SetFault(Fault fault, int count) {
  const std::lock_guard lock(mutex_);
  fault_ = PendingFault{std::move(fault), count};
}

std::optional<Fault> ControlState::TakeFault() {
  const std::lock_guard lock(mutex_);
  if (!fault_) return std::nullopt;
  Fault fault = fault_->fault;
  // With a count of 2 the first call leaves 1 and the second clears the fault, so a third gets
  // nullopt. Only an exact 0 clears it, so the count must start at 1 or more.
  if (--fault_->remaining == 0) fault_.reset();
  return fault;
}

void ControlState::CountUserInfoRequest() {
  {
    const std::lock_guard lock(mutex_);
    ++userInfoRequests_;
  }
  changed_.notify_all();
}

std::uint64_t ControlState::UserInfoRequests() const {
  const std::lock_guard lock(mutex_);
  return userInfoRequests_;
}

std::uint64_t ControlState::WaitForUserInfoRequests(std::uint64_t count,
                                                    std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, bound, [&] { return stopped_ || userInfoRequests_ >= count; });
  return userInfoRequests_;
}

void ControlState::CountPageRequest(const std::string& path) {
  // Read before locking, so that time spent waiting for the mutex does not shift the arrival time.
  const auto now = std::chrono::steady_clock::now();
  {
    const std::lock_guard lock(mutex_);
    ++pageRequests_[path];
    lastPageRequests_[path] = now;
  }
  changed_.notify_all();
}

std::map<std::string, std::uint64_t> ControlState::PageRequests() const {
  const std::lock_guard lock(mutex_);
  return pageRequests_;
}

std::map<std::string, std::chrono::steady_clock::time_point> ControlState::LastPageRequestTimes()
    const {
  const std::lock_guard lock(mutex_);
  return lastPageRequests_;
}

std::uint64_t ControlState::WaitForPageRequests(const std::string& path, std::uint64_t count,
                                                std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  // Uses find because operator[] would add a 0 entry for a path that is only being waited for, and
  // PageRequests would then list it.
  const auto seen = [&] {
    const auto found = pageRequests_.find(path);
    return found == pageRequests_.end() ? std::uint64_t{0} : found->second;
  };
  changed_.wait_for(lock, bound, [&] { return stopped_ || seen() >= count; });
  return seen();
}

// Nobody is notified, since lower counts cannot satisfy a waiter; stopped_ stays as it is.
void ControlState::Reset() {
  const std::lock_guard lock(mutex_);
  fault_.reset();
  userInfoRequests_ = 0;
  pageRequests_.clear();
  lastPageRequests_.clear();
}

void ControlState::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

}  // namespace qrv_service
