#pragma once

namespace platform::ipc {

// A descriptor that becomes readable when any thread sets it, so that a wait on descriptors
// (WaitReadable) can be woken from another thread.
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  int Fd() const { return fd_; }
  void Set();
  // Back to not readable.
  void Clear();

 private:
  int fd_;
};

}  // namespace platform::ipc
