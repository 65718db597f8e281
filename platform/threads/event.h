#pragma once

#include <atomic>
#include <cstdint>

namespace platform::threads {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// A kernel-style event: an auto-reset event lets one waiter through per Set and clears itself;
// a manual-reset event stays signalled until Reset.
class Event {
 public:
  enum class Mode { AutoReset, ManualReset };

  explicit Event(Mode mode, bool signalled = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when the event was signalled within the time; kInfinite waits without limit.
  bool Wait(std::uint32_t milliseconds = kInfinite);

 private:
  // Takes the signal (auto-reset) or sees it (manual-reset).
  bool TryPass();

  const Mode mode_;
  // 1 while signalled. Waiters sleep on this word itself, so a Set that finds nobody asleep
  // costs no system call, and a woken waiter takes no lock.
  std::atomic<std::uint32_t> signalled_;
  std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace platform::threads
