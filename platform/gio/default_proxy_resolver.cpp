#include "platform/gio/default_proxy_resolver.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/library/module.h"

namespace platform::gio {
namespace {

// The thread that makes the resolver ahead, from its start to its join. GLib keeps the resolver
// for the process's life, so it is made at most once.
class ResolverMaker {
 public:
  ResolverMaker() = default;
  ResolverMaker(const ResolverMaker&) = delete;
  ResolverMaker& operator=(const ResolverMaker&) = delete;
  // At unload or exit: the thread runs this library's code, so it ends first.
  ~ResolverMaker() { Finish(); }

  void Start(const GioCalls& gio) {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::kNotStarted) return;
    try {
      // The thread records the end under the lock, so never before the start is recorded.
      thread_ = std::thread([this, get_default = gio.g_proxy_resolver_get_default] {
        get_default();
        std::lock_guard made(mutex_);
        phase_ = Phase::kMade;
        changed_.notify_all();
      });
      phase_ = Phase::kMaking;
    } catch (const std::system_error&) {
      // No thread to spare: the first lookup makes the resolver itself.
    }
  }

  void WaitUntilMade() {
    std::unique_lock lock(mutex_);
    WaitWhileMaking(lock);
  }

  void Finish() {
    std::thread made;
    {
      std::unique_lock lock(mutex_);
      WaitWhileMaking(lock);
      made = std::move(thread_);
    }
    if (made.joinable()) made.join();
  }

 private:
  enum class Phase { kNotStarted, kMaking, kMade };

  void WaitWhileMaking(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return phase_ != Phase::kMaking; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Phase phase_ = Phase::kNotStarted;
  std::thread thread_;
};

ResolverMaker& Maker() {
  static ResolverMaker maker;
  return maker;
}

}  // namespace

void StartMakingDefaultProxyResolver() {
  if (!library::Module::FindLoadedSystemLibrary("libgio-2.0.so.0").IsLoaded()) return;
  const GioCalls* gio = Gio();
  if (gio != nullptr) Maker().Start(*gio);
}

void FinishMakingDefaultProxyResolver() { Maker().Finish(); }

GProxyResolver* DefaultProxyResolver(const GioCalls& gio) {
  Maker().WaitUntilMade();
  return gio.g_proxy_resolver_get_default();
}

}  // namespace platform::gio
