#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace platform::ipc {

// A GLib main context of the host's (GLib taken from the host, never brought in), held by
// reference; empty when the host has no GLib loaded.
class HostLoop {
 public:
  HostLoop() = default;
  // The calling thread's default context at the call: where the host's loop on that thread turns.
  static HostLoop ThreadDefault();
  ~HostLoop();
  HostLoop(HostLoop&& other) noexcept;
  HostLoop& operator=(HostLoop&& other) noexcept;
  HostLoop(const HostLoop&) = delete;
  HostLoop& operator=(const HostLoop&) = delete;

  explicit operator bool() const { return context_ != nullptr; }
  // Takes the context for the calling thread, so that it may turn it; false when another thread
  // owns it. Each successful Acquire is matched by a Release.
  bool Acquire() const;
  void Release() const;
  // Turns the context (which the caller has acquired) until done() holds.
  void TurnUntil(const std::function<bool()>& done) const;

 private:
  friend class HostLoopWatch;
  explicit HostLoop(void* context) : context_(context) {}
  void* context_ = nullptr;
};

// A watch on fd in a host loop: while it lives, each time fd is readable the loop calls
// onReady(tag) on the thread that turns it.
class HostLoopWatch {
 public:
  HostLoopWatch() = default;
  ~HostLoopWatch() { Stop(); }
  HostLoopWatch(const HostLoopWatch&) = delete;
  HostLoopWatch& operator=(const HostLoopWatch&) = delete;

  // Nothing is watched when loop is empty.
  void Start(const HostLoop& loop, int fd, void (*onReady)(std::uintptr_t tag), std::uintptr_t tag);
  bool IsWatching() const { return source_ != nullptr; }
  // The loop calls nothing more; safe from inside onReady.
  void Stop();

 private:
  void* source_ = nullptr;
};

// Waits on the calling thread until one of the descriptors is readable (or closed by its peer)
// or timeoutMs pass (-1: no limit); true when one is readable. While it waits, it turns the
// thread's GLib main context when the thread can own it, so a host that runs a GLib loop (GTK 3,
// GTK 4, Qt with its GLib dispatcher) keeps repainting and answering; a host without one simply
// waits. Host sources may run inside, on this thread.
bool WaitReadable(std::initializer_list<int> fds, int timeoutMs);

}  // namespace platform::ipc
