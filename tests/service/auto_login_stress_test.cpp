// Start, cancel, release and re-initialise in a loop on the host's thread while another thread
// asks for the sign-in state: run under ThreadSanitizer, it must report nothing and never hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "auto_login_fixture.h"
#include "quorvault/login_plugin.h"

namespace {

using auto_login_test::AutoLoginWorld;

struct Counts {
  std::atomic<int> sessions{0};
  std::atomic<int> errors{0};
};

void Count(SessionRecord* session, const char*, void* userData) {
  auto* counts = static_cast<Counts*>(userData);
  (session != nullptr ? counts->sessions : counts->errors)++;
}

int Rounds() {
  const char* rounds = std::getenv("QRV_STRESS_ROUNDS");
  return rounds != nullptr ? std::atoi(rounds) : 4000;
}

TEST(AutoLoginStress, StartCancelReleaseAndReinitialiseWhileTheStateIsPolled) {
  AutoLoginWorld world;
  world.SignedInBefore();
  HostContext host = plugin_test::PluginWorld::Context();

  std::atomic<bool> polling{true};
  std::atomic<long> polls{0};
  std::thread poller([&] {
    while (polling) {
      QRV_IsLogin();
      ++polls;
    }
  });

  Counts counts;
  const int rounds = Rounds();
  for (int round = 0; round < rounds; ++round) {
    ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
    ASSERT_EQ(QRV_AutoLoginAsync(Count, &counts), 1);
    switch (round % 4) {
      case 0:
        QRV_CancelAutoLogin();
        break;
      case 1:
        break;  // released while it runs
      case 2: {
        const int before = counts.sessions + counts.errors;
        for (int spin = 0; spin < 100000 && counts.sessions + counts.errors == before; ++spin) {
          std::this_thread::yield();
        }
        QRV_CancelAutoLogin();
        break;
      }
      default:
        QRV_CancelAutoLogin();
        QRV_CancelAutoLogin();
        break;
    }
    ASSERT_EQ(QRV_ReleaseLoginDLL(), 0);
  }
  polling = false;
  poller.join();
  EXPECT_GT(polls.load(), 0);
  // Every run that reported did so once; at most one report per round.
  EXPECT_LE(counts.sessions + counts.errors, rounds);
  EXPECT_GT(counts.sessions.load(), 0);
}

}  // namespace
