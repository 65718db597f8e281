// Sign-ins repeated many times in one process keep the resident memory flat; under the address
// sanitizer the same runs end with the leak checker's verdict.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <string>

#include "process_probe.h"
#include "tests/e2e/sign_in_dialog_fixture.h"
#include "tests/service/auto_login_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// Freed memory waits in the sanitizer's quarantine, which would read as growth; a small one
// fills during the first rounds and keeps use-after-free detection.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "quarantine_size_mb=8";
}
#endif

namespace {

using reliability_test::ResidentBytes;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Counts the callbacks without keeping them, so the recorder itself does not grow.
class RoundCounter {
 public:
  static void Callback(SessionRecord* session, const char* error, void* userData) {
    auto* counter = static_cast<RoundCounter*>(userData);
    std::lock_guard lock(counter->mutex_);
    ++counter->count_;
    if (session == nullptr && counter->firstError_.empty()) {
      counter->firstError_ = error != nullptr ? error : "(no text)";
    }
    counter->changed_.notify_all();
  }
  bool WaitFor(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= count; });
  }
  std::string FirstError() {
    std::lock_guard lock(mutex_);
    return firstError_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
  std::string firstError_;
};

void Report(const char* name, std::uint64_t bytes) {
  ::testing::Test::RecordProperty(name, std::to_string(bytes / 1024));
  std::cout << name << ": " << bytes / 1024 << " KiB\n";
}

TEST(Memory, TenThousandAutomaticSignInsKeepTheResidentSizeFlat) {
  constexpr int kRounds = 10000, kSettled = 1000;
  auto_login_test::AutoLoginWorld world;
  CQuorvaultLoginPlugin& plugin = world.SignedInBefore();
  RoundCounter counter;
  plugin.SetAutoLoginCallback(RoundCounter::Callback, &counter);
  std::uint64_t settled = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int round = 1; round <= kRounds; ++round) {
    ASSERT_TRUE(plugin.StartAutoLogin()) << "round " << round;
    ASSERT_TRUE(counter.WaitFor(round)) << "round " << round << " had no callback";
    plugin.CancelAutoLogin();
    ASSERT_EQ(counter.FirstError(), "") << "round " << round;
    if (round == kSettled) settled = ResidentBytes();
  }
  const std::uint64_t last = ResidentBytes();
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  Report("rss_after_1000_rounds_kib", settled);
  Report("rss_after_10000_rounds_kib", last);
  std::cout << "rounds took " << took.count() << " s\n";
  EXPECT_LE(last, settled + 8 * kMiB);
  EXPECT_EQ(world.service.UserInfoRequests(), static_cast<std::uint64_t>(kRounds));
}

class DialogMemory : public sign_in_dialog_test::SignInDialog {};

// The browser and its caches live in the window program, which ends with each dialog: the host
// keeps nothing of fifty runs. (Under AddressSanitizer the quarantine of freed blocks alone adds
// about 9 MiB over the forty runs measured; a leak of a dialog's worth per run would not fit.)
TEST_F(DialogMemory, FiftyDialogRunsKeepTheHostsResidentSizeFlat) {
  constexpr int kRuns = 50, kSettled = 10;
  UseSignInPage("/cas/filled/ada@example.test/ada-password");
  HostContext host = plugin_test::PluginWorld::Context();
  std::uint64_t settled = 0;
  for (int run = 1; run <= kRuns; ++run) {
    ASSERT_EQ(QRV_InitLoginDLL(&host), 1) << "run " << run;
    sign_in_dialog_test::HostCalls calls;
    ASSERT_EQ(QRV_ShowLoginDialog(sign_in_dialog_test::OnResult, sign_in_dialog_test::OnOpenUrl, &calls, 0), 1);
    ASSERT_EQ(calls.results.size(), 1u) << "run " << run;
    QRV_ReleaseLoginDLL();
    if (run == kSettled) settled = ResidentBytes();
  }
  const std::uint64_t last = ResidentBytes();
  Report("rss_after_10_dialogs_kib", settled);
  Report("rss_after_50_dialogs_kib", last);
  EXPECT_LE(last, settled + 16 * kMiB);
}

}  // namespace
