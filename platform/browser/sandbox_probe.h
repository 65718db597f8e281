#pragma once

#include <string>

namespace platform::browser {

// Whether WebKit's web-process sandbox (bubblewrap) can start on this machine: a container
// without user namespaces, or a system without bwrap, cannot, and WebKit would then fail every
// page rather than show it unconfined.
struct SandboxProbe {
  bool canStart = false;
  std::string reason;  // why not, in a line: the launcher's own complaint where it gave one
};

// Starts the launcher once with the namespaces WebKit asks of it, bounded to a few seconds.
// QRV_TEST_SANDBOX_LAUNCHER names another launcher: tests use it to make the sandbox unable to
// start.
SandboxProbe ProbeSandbox();

}  // namespace platform::browser
