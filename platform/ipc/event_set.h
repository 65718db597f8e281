#pragma once

namespace platform::ipc {

// A set of descriptors and one deadline behind a single descriptor, readable while any of them is
// ready or the deadline has passed: a host loop (GLib's, or a host's own poll) watches this one
// descriptor for all of a run's work. Level-triggered: what is left unread keeps it readable.
class EventSet {
 public:
  EventSet();
  ~EventSet();
  EventSet(const EventSet&) = delete;
  EventSet& operator=(const EventSet&) = delete;

  bool IsOpen() const { return epollFd_ >= 0 && timerFd_ >= 0; }
  int Fd() const { return epollFd_; }
  // Adds fd, or changes what it is watched for: readable always, writable when asked.
  bool Watch(int fd, bool writable);
  void Forget(int fd);
  // The deadline, in milliseconds from now (0: at once); -1 for none.
  void SetDeadline(int timeoutMs);
  // Takes what has become ready since the last call, so that only what is still ready (or a
  // new deadline) makes the set readable again.
  void Settle();
  // Waits up to timeoutMs (-1: no limit) for the set to become readable; true when it is.
  bool WaitReady(int timeoutMs) const;

 private:
  int epollFd_ = -1;
  int timerFd_ = -1;
};

}  // namespace platform::ipc
