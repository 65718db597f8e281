#pragma once

namespace qrv_service {

// SIGTERM and SIGINT become an ordinary wait instead of an asynchronous handler, so that the
// service can stop its server from a normal thread. Construct before any thread starts: the
// signals stay blocked in every thread created afterwards. SIGPIPE is ignored, since cut
// connections make later writes fail.
class TerminationSignals {
 public:
  TerminationSignals();

  // Blocks until SIGTERM or SIGINT arrives; answers the signal number.
  int Wait() const;
  // Wakes Wait as a SIGTERM would; used when the server ends by itself.
  void Interrupt() const;
};

}  // namespace qrv_service
