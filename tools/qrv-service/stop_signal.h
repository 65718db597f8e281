#pragma once

#include <chrono>

namespace qrv_service {

// Releases every handler that holds an answer back (delays, hangs) when the service stops, so
// that stopping never waits for them.
class StopSignal {
 public:
  enum class WaitEnd { Stopped, ClientGone, TimedOut };

  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void Raise();

  // Waits until the service stops, the time is up or, with a connection socket given (not -1),
  // the client at its other end closes the connection.
  WaitEnd Wait(std::chrono::milliseconds bound, int connectionSocket = -1) const;

 private:
  // A pipe written once and never read stays readable, which wakes all waiters, present and
  // future, in the same poll that watches their connection.
  int readEnd_ = -1;
  int writeEnd_ = -1;
};

}  // namespace qrv_service
