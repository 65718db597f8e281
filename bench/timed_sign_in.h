#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "quorvault/login_plugin.h"

// One automatic sign-in through the export (the linked one, or the one a loaded library gives),
// timed from the call to its callback; none when it failed or no callback came within 30 s.
namespace bench {

using AutoLoginExport = decltype(&QRV_AutoLoginAsync);

inline std::optional<std::chrono::steady_clock::duration> TimedAutoSignIn(AutoLoginExport autoLogin) {
  struct Signal {
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
    bool ok = false;
    std::chrono::steady_clock::time_point at;
  };
  const auto report = [](SessionRecord* session, const char*, void* userData) {
    auto* signal = static_cast<Signal*>(userData);
    std::lock_guard lock(signal->mutex);
    signal->done = true;
    signal->ok = session != nullptr;
    signal->at = std::chrono::steady_clock::now();
    signal->arrived.notify_all();
  };
  Signal signal;
  const auto start = std::chrono::steady_clock::now();
  autoLogin(report, &signal);
  std::unique_lock lock(signal.mutex);
  if (!signal.arrived.wait_for(lock, std::chrono::seconds(30), [&] { return signal.done; }) || !signal.ok) {
    return std::nullopt;
  }
  return signal.at - start;
}

// The same, for a benchmark that cannot go on without it: a failure ends the process.
inline std::chrono::steady_clock::duration TimedAutoSignInOrExit(AutoLoginExport autoLogin = &QRV_AutoLoginAsync) {
  const auto took = TimedAutoSignIn(autoLogin);
  if (!took) {
    std::fprintf(stderr, "automatic sign-in failed\n");
    std::exit(1);
  }
  return *took;
}

}  // namespace bench
