#pragma once

#include <initializer_list>

namespace platform::ipc {

// Waits on the calling thread until one of the descriptors is readable (or closed by its peer)
// or timeoutMs pass (-1: no limit); true when one is readable. While it waits, it turns the
// thread's GLib main context when the thread can own it, so a host that runs a GLib loop (GTK 3,
// GTK 4, Qt with its GLib dispatcher) keeps repainting and answering; a host without one simply
// waits. Host sources may run inside, on this thread.
bool WaitReadable(std::initializer_list<int> fds, int timeoutMs);

}  // namespace platform::ipc
