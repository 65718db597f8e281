#include "bench/peer_requests.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/profile_get.h"
#include "platform/threads/thread.h"

namespace bench {
namespace {

// The plug-in's client header for the benchmarks' host.
ProfileGet Of(const PeerRequest& request) {
  return ProfileGet{request.url, request.caFile, "X-quorvault-UA:al(al-7);av(12.1);an(Brennick Lectern);cv(1.0.0.0)",
                    std::nullopt, request.share};
}

}  // namespace

bool PlainGet(const PeerRequest& request) {
  std::string body;
  return Get(Of(request), body);
}

bool SameShapeSignIn(const PeerRequest& request, std::chrono::steady_clock::time_point& signalled) {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  bool ok = false;
  std::thread worker([&] {
    platform::threads::NameCurrentThread("bench-peer");
    std::string body;
    const bool signedIn = Get(Of(request), body) && ReadsAsProfile(body);
    std::lock_guard lock(mutex);
    signalled = std::chrono::steady_clock::now();
    done = true;
    ok = signedIn;
    arrived.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return done; });
  }
  // The plug-in joins a run's thread at the next start, after its caller has been told.
  worker.join();
  return ok;
}

}  // namespace bench
