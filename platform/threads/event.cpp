#include "platform/threads/event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <ctime>

namespace platform::threads {
namespace {

std::uint32_t* Word(std::atomic<std::uint32_t>& word) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                std::atomic<std::uint32_t>::is_always_lock_free);
  return reinterpret_cast<std::uint32_t*>(&word);
}

// Sleeps while the word holds `expected`, at most `relative` (null: without limit). Returns early
// on a wake, a signal or a word that changed before the sleep; the caller looks again.
void SleepWhile(std::atomic<std::uint32_t>& word, std::uint32_t expected, const timespec* relative) {
  syscall(SYS_futex, Word(word), FUTEX_WAIT_PRIVATE, expected, relative, nullptr, 0);
}

void WakeSleepers(std::atomic<std::uint32_t>& word, int count) {
  syscall(SYS_futex, Word(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

timespec ToTimespec(std::chrono::steady_clock::duration duration) {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
  return {static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
}

}  // namespace

Event::Event(Mode mode, bool signalled) : mode_(mode), signalled_(signalled ? 1 : 0) {}

// Both sides use sequentially consistent order on the two words: either Set sees the sleeper, or
// the sleeper's futex call sees the signal and does not sleep.
void Event::Set() {
  signalled_.store(1);
  if (sleepers_.load() != 0) WakeSleepers(signalled_, mode_ == Mode::ManualReset ? INT_MAX : 1);
}

void Event::Reset() { signalled_.store(0); }

bool Event::TryPass() {
  if (mode_ == Mode::ManualReset) return signalled_.load() == 1;
  std::uint32_t expected = 1;
  return signalled_.compare_exchange_strong(expected, 0);
}

bool Event::Wait(std::uint32_t milliseconds) {
  using Clock = std::chrono::steady_clock;
  const bool limited = milliseconds != kInfinite;
  const Clock::time_point deadline =
      limited ? Clock::now() + std::chrono::milliseconds(milliseconds) : Clock::time_point::max();
  for (;;) {
    if (TryPass()) return true;
    timespec left{};
    if (limited) {
      const Clock::duration remaining = deadline - Clock::now();
      if (remaining <= Clock::duration::zero()) return false;
      left = ToTimespec(remaining);
    }
    sleepers_.fetch_add(1);
    SleepWhile(signalled_, 0, limited ? &left : nullptr);
    sleepers_.fetch_sub(1);
  }
}

}  // namespace platform::threads
