#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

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
  const Mode mode_;
  bool signalled_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace platform::threads
