/*
 * Lets threads that hold back an answer sleep in poll and wakes them all together. Raise writes
 * one byte into a pipe, and Wait polls the pipe's read end, plus the client's socket if there is
 * one, against a fixed deadline.
 */
#include "stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qrv_service {

StopSignal::StopSignal() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
}

StopSignal::~StopSignal() {
  close(readEnd_);
  close(writeEnd_);
}

void StopSignal::Raise() {
  const char byte = 1;
  while (write(writeEnd_, &byte, 1) < 0 && errno == EINTR) {
  }
}

StopSignal::WaitEnd StopSignal::Wait(std::chrono::milliseconds bound,
                                     int connectionSocket) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  pollfd watched[2] = {{readEnd_, POLLIN, 0}, {connectionSocket, POLLRDHUP, 0}};
  // Without a socket only the first entry is polled.
  const nfds_t count = connectionSocket >= 0 ? 2 : 1;
  for (;;) {
    // Rounded up, so that a delay is never cut short by a part of a millisecond.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return WaitEnd::TimedOut;
    const int ready = poll(watched, count, static_cast<int>(left.count()));
    // The deadline stays fixed, so an interrupted wait resumes with only the time that is left.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return WaitEnd::Stopped;
    // The pipe is looked at first, so a stop wins over a client that left at the same moment.
    if (watched[0].revents != 0) return WaitEnd::Stopped;
    if (count == 2 && watched[1].revents != 0) return WaitEnd::ClientGone;
  }
}

}  // namespace qrv_service
