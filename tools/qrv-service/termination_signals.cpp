/*
 * Turns termination signals into something a thread can wait for: the constructor blocks them, and
 * Wait then takes them with sigwait.
 */
#include "termination_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qrv_service {

namespace {

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

TerminationSignals::TerminationSignals() {
  const sigset_t set = TerminationSet();
  if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
    throw std::system_error(error, std::generic_category(), "pthread_sigmask");
  }
  signal(SIGPIPE, SIG_IGN);
}

int TerminationSignals::Wait() const {
  const sigset_t set = TerminationSet();
  int received = 0;
  while (sigwait(&set, &received) != 0) {
  }
  return received;
}

// Sent to the whole process. As the signal is blocked, it stays pending until a Wait takes it,
// even one that starts later.
void TerminationSignals::Interrupt() const { kill(getpid(), SIGTERM); }

}  // namespace qrv_service
