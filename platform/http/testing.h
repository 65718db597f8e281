#pragma once

#include <cstddef>
#include <functional>

#include "platform/http/http.h"

// Ways for tests to make the layer misbehave as a server or the platform can, and to observe it.
// One fault is active for the whole process at a time.
namespace platform::http::testing {

enum class Fault {
  kNone,
  // ReceiveResponse fails with kErrorInternal and no notification follows.
  kReceiveResponseFailsSilently,
  // ReadData fails with kErrorInternal and no notification follows.
  kReadDataFailsSilently,
  // The first QueryDataAvailable of a request reports 0 bytes although the body has not begun.
  kZeroBytesBeforeBody,
  // Removing a request's callback or closing it keeps the notification that its pending
  // operation would have received (a request error when none was pending) for
  // DeliverLateNotifications, which delivers it to the removed callback anyway.
  kLateNotification,
};

// Also discards late notifications kept so far.
void SetFault(Fault fault);

class ScopedFault {
 public:
  explicit ScopedFault(Fault fault) { SetFault(fault); }
  ~ScopedFault() { SetFault(Fault::kNone); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
};

// Delivers the kept late notifications on the layer's thread and returns how many ran.
std::size_t DeliverLateNotifications();

// Called on the layer's thread after each status callback has returned, still inside the
// notification (a close waits for it too); empty to stop. Replacing it waits for a call in
// progress, so the observer must not call this itself.
void SetNotificationObserver(std::function<void(Status)> observer);

}  // namespace platform::http::testing
