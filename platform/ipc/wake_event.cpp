#include "platform/ipc/wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform::ipc {

// Non-blocking, so Clear returns at once when nothing was set.
WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::Set() {
  const std::uint64_t one = 1;
  if (fd_ < 0) return;
  // It fails only when the counter would overflow, and the event is set then all the same.
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

void WakeEvent::Clear() {
  std::uint64_t count = 0;
  if (fd_ < 0) return;
  // It fails only when the event is not set, which leaves it cleared.
  [[maybe_unused]] const ssize_t taken = ::read(fd_, &count, sizeof count);
}

}  // namespace platform::ipc
