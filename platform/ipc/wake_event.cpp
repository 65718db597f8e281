/*
 * An eventfd counter serves as the flag: Set adds one, and a single Clear reads it back to zero
 * however many Sets came before.
 */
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
  if (fd_ >= 0) static_cast<void>(::write(fd_, &one, sizeof one));
}

void WakeEvent::Clear() {
  std::uint64_t count = 0;
  if (fd_ >= 0) static_cast<void>(::read(fd_, &count, sizeof count));
}

}  // namespace platform::ipc
