#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "fault.h"

namespace qrv_service {

// What the tests steer and observe: a fault for the next user-information requests, the count
// of those requests, and the count and last arrival of requests for each page path. Shared by
// every handler thread.
class ControlState {
 public:
  // The fault applies to the next `count` requests, in place of any fault set before.
  void SetFault(Fault fault, int count);
  // The fault for the request that has just arrived, using it up once.
  std::optional<Fault> TakeFault();

  void CountUserInfoRequest();
  std::uint64_t UserInfoRequests() const;
  // Waits until at least `count` requests have arrived, the time is up or the service stops;
  // answers the count then.
  std::uint64_t WaitForUserInfoRequests(std::uint64_t count, std::chrono::milliseconds bound);

  void CountPageRequest(const std::string& path);
  std::map<std::string, std::uint64_t> PageRequests() const;
  // When the last request of each page path arrived, on the steady clock: CLOCK_MONOTONIC on
  // Linux, so a benchmark in another process can set it against its own readings.
  std::map<std::string, std::chrono::steady_clock::time_point> LastPageRequestTimes() const;
  // As WaitForUserInfoRequests, for the requests of one page path.
  std::uint64_t WaitForPageRequests(const std::string& path, std::uint64_t count,
                                    std::chrono::milliseconds bound);

  // Forgets the fault and sets every count back to 0.
  void Reset();
  // Releases every waiter; called once when the service stops.
  void Stop();

 private:
  struct PendingFault {
    Fault fault;
    int remaining;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<PendingFault> fault_;
  std::uint64_t userInfoRequests_ = 0;
  std::map<std::string, std::uint64_t> pageRequests_;
  std::map<std::string, std::chrono::steady_clock::time_point> lastPageRequests_;
  bool stopped_ = false;
};

}  // namespace qrv_service
