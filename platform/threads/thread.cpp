/*
 * Runs a body on a std::thread that is held at a gate until Resume, and lets others wait for its
 * end. The worker shares ownership of the gate, so it can still signal `finished` after its Thread
 * object is gone. A Thread destroyed on its own thread passes the worker to Reaper, which
 * CreateSuspended empties before it starts another.
 */
#include "platform/threads/thread.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <vector>

namespace platform::threads {
namespace {

// A thread whose owner is destroyed on that very thread cannot join itself; it is handed here
// and joined by the next thread operation of the process, or at exit.
class Reaper {
 public:
  ~Reaper() { JoinAll(); }

  void Adopt(std::thread thread) {
    std::lock_guard lock(mutex_);
    orphans_.push_back(std::move(thread));
  }

  void JoinAll() {
    std::vector<std::thread> orphans;
    {
      std::lock_guard lock(mutex_);
      // Taken out under the lock and joined without it, so other threads can call Adopt during a
      // long join.
      orphans.swap(orphans_);
    }
    for (auto& orphan : orphans) {
      if (orphan.get_id() == std::this_thread::get_id()) {
        Adopt(std::move(orphan));
      } else {
        orphan.join();
      }
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> orphans_;
};

Reaper& Orphans() {
  static Reaper reaper;
  return reaper;
}

}  // namespace

struct Thread::Gate {
  Event resumed{Event::Mode::ManualReset};
  Event finished{Event::Mode::ManualReset};
  std::atomic<bool> cancelled{false};
};

Thread::~Thread() {
  if (!worker_.joinable()) return;
  if (IsCurrent()) {
    Orphans().Adopt(std::move(worker_));
    return;
  }
  // Set before the signal, so a worker still at the gate wakes to see it and skips the body. A
  // body already running is unaffected, and the join waits for it.
  gate_->cancelled = true;
  gate_->resumed.Set();
  worker_.join();
}

bool Thread::CreateSuspended(std::function<void()> body) {
  if (worker_.joinable()) return false;
  Orphans().JoinAll();
  gate_ = std::make_shared<Gate>();
  try {
    worker_ = std::thread([gate = gate_, body = std::move(body)] {
      gate->resumed.Wait();
      if (!gate->cancelled) body();
      gate->finished.Set();
    });
  } catch (const std::system_error&) {
    gate_.reset();
    return false;
  }
  // Kept apart because join() clears the id inside worker_, while IsCurrent still needs it.
  workerId_ = worker_.get_id();
  id_ = static_cast<std::uint32_t>(std::hash<std::thread::id>{}(workerId_));
  return true;
}

void Thread::Resume() {
  if (gate_) gate_->resumed.Set();
}

bool Thread::Wait(std::uint32_t milliseconds) {
  if (!gate_) return true;
  if (IsCurrent()) return false;  // a thread never sees its own end
  if (!gate_->finished.Wait(milliseconds)) return false;
  std::lock_guard lock(joinMutex_);
  if (worker_.joinable()) worker_.join();
  return true;
}

std::uint32_t CurrentThreadId() {
  return static_cast<std::uint32_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

void Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void NameCurrentThread(const char* name) {
  char kept[16] = {};
  // Cuts the name to 15 bytes and a terminator; pthread_setname_np refuses longer names.
  std::snprintf(kept, sizeof kept, "%s", name);
  pthread_setname_np(pthread_self(), kept);
}

}  // namespace platform::threads
