// Random schedules of the exports around the automatic sign-in, from the host's thread, a second
// thread and the runs' callbacks, checking what must hold in every order: no callback after a
// cancellation that no start overlapped, at most one callback per start, and QRV_IsLogin at 1
// only for a run that sent its request (such a run always reports). Seeded and bounded; the
// seed is printed, and QRV_STRESS_SEED replays it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "auto_login_fixture.h"
#include "quorvault/login_plugin.h"

namespace {

using namespace std::chrono_literals;
using auto_login_test::AutoLoginWorld;

enum class Action { Start, Cancel, Release, Init, Poll, Pause };

// What happened, in one order: enough to judge every callback afterwards.
class Timeline {
 public:
  enum class Kind { StartBegun, StartEnded, CancelBegun, CancelEnded, Callback };
  struct Event {
    Kind kind;
    int cancel;  // which cancellation (or release), for its two events
  };

  void Add(Kind kind, int cancel = -1) {
    std::lock_guard lock(mutex_);
    events_.push_back({kind, cancel});
  }
  int NextCancel() {
    std::lock_guard lock(mutex_);
    return cancels_++;
  }

  // A callback after the end of a cancellation that began with no start under way, with no
  // start begun since that beginning, is one the cancellation should have stopped.
  int LateCallbacks() {
    std::lock_guard lock(mutex_);
    int late = 0;
    for (size_t c = 0; c < events_.size(); ++c) {
      if (events_[c].kind != Kind::Callback) continue;
      int startsUnderWay = 0;
      std::vector<bool> quiet(static_cast<size_t>(cancels_), false);
      bool stoppedEverything = false;
      for (size_t e = 0; e < c; ++e) {
        const Event& event = events_[e];
        switch (event.kind) {
          case Kind::StartBegun:
            ++startsUnderWay;
            quiet.assign(quiet.size(), false);
            stoppedEverything = false;
            break;
          case Kind::StartEnded:
            --startsUnderWay;
            break;
          case Kind::CancelBegun:
            quiet[static_cast<size_t>(event.cancel)] = startsUnderWay == 0;
            break;
          case Kind::CancelEnded:
            stoppedEverything = stoppedEverything || quiet[static_cast<size_t>(event.cancel)];
            break;
          case Kind::Callback:
            break;
        }
      }
      if (stoppedEverything) ++late;
    }
    return late;
  }

  std::string Describe() {
    std::lock_guard lock(mutex_);
    static const char* const kNames[] = {"start(", ")start", "cancel(", ")cancel", "callback"};
    std::string text;
    for (const Event& event : events_) {
      text += kNames[static_cast<int>(event.kind)];
      if (event.cancel >= 0) text += std::to_string(event.cancel);
      text += ' ';
    }
    return text;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
  int cancels_ = 0;
};

struct Round {
  Timeline timeline;
  std::atomic<int> callbacks{0};
  std::atomic<int> startsAccepted{0};
  std::vector<Action> inCallback;  // the n-th callback does the n-th action (modulo)
  HostContext host = plugin_test::PluginWorld::Context();

  void Do(Action action) {
    switch (action) {
      case Action::Start:
        timeline.Add(Timeline::Kind::StartBegun);
        if (QRV_AutoLoginAsync(&Round::Callback, this) == 1) ++startsAccepted;
        timeline.Add(Timeline::Kind::StartEnded);
        break;
      case Action::Cancel:
      case Action::Release: {
        const int cancel = timeline.NextCancel();
        timeline.Add(Timeline::Kind::CancelBegun, cancel);
        if (action == Action::Cancel) {
          QRV_CancelAutoLogin();
        } else {
          QRV_ReleaseLoginDLL();
        }
        timeline.Add(Timeline::Kind::CancelEnded, cancel);
        break;
      }
      case Action::Init:
        QRV_InitLoginDLL(&host);
        break;
      case Action::Poll:
        QRV_IsLogin();
        break;
      case Action::Pause:
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        break;
    }
  }

  static void Callback(SessionRecord*, const char*, void* self) {
    auto& round = *static_cast<Round*>(self);
    round.timeline.Add(Timeline::Kind::Callback);
    const int index = round.callbacks++;
    // Only the first few callbacks act, so that a callback that starts again lets a round end.
    if (!round.inCallback.empty() && index < 3) {
      round.Do(round.inCallback[static_cast<size_t>(index) % round.inCallback.size()]);
    }
  }
};

std::uint64_t Seed() {
  const char* given = std::getenv("QRV_STRESS_SEED");
  return given != nullptr ? std::strtoull(given, nullptr, 10)
                          : static_cast<std::uint64_t>(std::random_device{}());
}

TEST(AutoLoginSchedules, RandomSchedulesKeepTheInvariants) {
  const std::uint64_t seed = Seed();
  std::cout << "QRV_STRESS_SEED=" << seed << std::endl;
  RecordProperty("seed", std::to_string(seed));
  std::mt19937_64 random(seed);
  const auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
  // The first four are what a callback may do.
  const Action actions[] = {Action::Start, Action::Cancel, Action::Release, Action::Poll,
                            Action::Start, Action::Init,   Action::Pause};
  const char* const faults[] = {"", R"({"delay_ms":5})", R"({"hang":"before_headers"})",
                                R"({"hang":"after_headers"})", R"({"cut":true})"};

  AutoLoginWorld world;
  world.SignedInBefore();
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  constexpr int kRounds = 150;
  int rounds = 0;
  for (; rounds < kRounds && std::chrono::steady_clock::now() < deadline; ++rounds) {
    SCOPED_TRACE("round " + std::to_string(rounds) + " of seed " + std::to_string(seed));
    world.service.Reset();
    if (const char* fault = faults[pick(5)]; *fault != '\0') world.service.SetFault(fault);
    Round round;
    for (int n = pick(3); n > 0; --n) round.inCallback.push_back(actions[pick(4)]);
    std::vector<Action> hostPlan{Action::Init, Action::Start};
    std::vector<Action> secondPlan;
    for (int n = pick(6); n > 0; --n) hostPlan.push_back(actions[pick(7)]);
    for (int n = pick(5); n > 0; --n) secondPlan.push_back(actions[pick(7)]);

    std::thread second([&] {
      for (const Action action : secondPlan) round.Do(action);
    });
    for (const Action action : hostPlan) round.Do(action);
    second.join();
    // Waits for every run left: each has sent its request and reported, or ends silently.
    QRV_CancelAutoLogin();
    EXPECT_LE(round.callbacks.load(), round.startsAccepted.load());
    EXPECT_EQ(round.timeline.LateCallbacks(), 0) << round.timeline.Describe();
    if (QRV_IsLogin() == 1) {
      EXPECT_GT(round.callbacks.load(), 0) << "signed in by a run that never reported";
    }
    QRV_ReleaseLoginDLL();
    const int settled = round.callbacks.load();
    EXPECT_EQ(QRV_IsLogin(), 0);
    EXPECT_EQ(round.callbacks.load(), settled) << "a callback after the release";
  }
  std::cout << rounds << " rounds" << std::endl;
}

}  // namespace
