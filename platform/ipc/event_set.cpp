/*
 * Puts an epoll set and a timer behind one descriptor. The timer is itself a member of the set, so
 * a passed deadline makes the set readable just as a ready descriptor does. A caller waits,
 * handles what is ready, then calls Settle to take the timer's expiry.
 */
#include "platform/ipc/event_set.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform::ipc {

EventSet::EventSet()
    : epollFd_(::epoll_create1(EPOLL_CLOEXEC)), timerFd_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
  // If the timer cannot join the set, it is dropped, and IsOpen is false from then on.
  if (IsOpen() && !Watch(timerFd_, false)) {
    ::close(timerFd_);
    timerFd_ = -1;
  }
}

EventSet::~EventSet() {
  if (timerFd_ >= 0) ::close(timerFd_);
  if (epollFd_ >= 0) ::close(epollFd_);
}

bool EventSet::Watch(int fd, bool writable) {
  if (epollFd_ < 0 || fd < 0) return false;
  epoll_event event{};
  event.events = EPOLLIN | (writable ? EPOLLOUT : 0u);
  event.data.fd = fd;
  // Change first, add second: ENOENT means the descriptor is not in the set yet.
  if (::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &event) == 0) return true;
  return errno == ENOENT && ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void EventSet::Forget(int fd) {
  if (epollFd_ >= 0 && fd >= 0) ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
}

void EventSet::SetDeadline(int timeoutMs) {
  if (timerFd_ < 0) return;
  itimerspec when{};
  // A negative timeout leaves the value zero, which disarms the timer.
  if (timeoutMs >= 0) {
    // A zero value would disarm the timer: "at once" is one nanosecond from now.
    const std::int64_t nanoseconds = timeoutMs > 0 ? std::int64_t{timeoutMs} * 1000000 : 1;
    // 1500 ms becomes 1 s and 500000000 ns, since tv_nsec must stay below one second.
    when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  }
  ::timerfd_settime(timerFd_, 0, &when, nullptr);
}

void EventSet::Settle() {
  if (timerFd_ >= 0) {
    std::uint64_t expirations = 0;
    // Fails only when the deadline has not passed, which leaves nothing to take.
    [[maybe_unused]] const ssize_t taken = ::read(timerFd_, &expirations, sizeof expirations);
  }
  if (epollFd_ < 0) return;
  epoll_event events[32];
  while (::epoll_wait(epollFd_, events, 32, 0) == 32) {
  }
}

bool EventSet::WaitReady(int timeoutMs) const {
  pollfd ready{epollFd_, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&ready, 1, timeoutMs);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

}  // namespace platform::ipc
