#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/threads/event.h"

namespace platform::threads {

// A joinable thread created suspended: its body runs only after Resume. Dropping a Thread that
// was never resumed lets the body go (skipped), then joins; a running one is joined.
class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  // Creates the thread suspended; false when the platform refused to create it.
  bool CreateSuspended(std::function<void()> body);
  void Resume();
  bool Exists() const { return worker_.joinable(); }
  // Waits for the body to end, at most the given time, and joins the thread when it has ended.
  // Several threads may wait at once. Asked on the thread itself it answers false at once.
  bool Wait(std::uint32_t milliseconds = kInfinite);
  bool IsCurrent() const { return gate_ && workerId_ == std::this_thread::get_id(); }
  std::uint32_t Id() const { return id_; }

 private:
  struct Gate;
  std::shared_ptr<Gate> gate_;
  std::mutex joinMutex_;  // the first waiter to see the end joins; the others find it joined
  std::thread worker_;
  std::thread::id workerId_;
  std::uint32_t id_ = 0;
};

std::uint32_t CurrentThreadId();
void Sleep(std::uint32_t milliseconds);
// Names the calling thread for debuggers and profilers; at most 15 bytes are kept.
void NameCurrentThread(const char* name);

}  // namespace platform::threads
