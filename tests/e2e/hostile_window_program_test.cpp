// The dialog against window programs that break it on purpose, and releases at the moments a
// host may pick: the host's thread never waits on the program without a bound, its loop keeps
// turning, and nothing reaches the host after a release.
#include <poll.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/support/captured_output.h"
#include "sign_in_dialog_fixture.h"

using namespace sign_in_dialog_test;

#if defined(__SANITIZE_ADDRESS__)
// Freed memory waits in the sanitizer's quarantine, which would read as growth; a small one
// fills during the first moments of the flood and keeps use-after-free detection.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "quarantine_size_mb=2";
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

Milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
}

// A release from a thread of the host's own, a given time after it is made.
class LaterRelease {
 public:
  explicit LaterRelease(Milliseconds after)
      : thread_([this, after] {
          std::this_thread::sleep_for(after);
          asked_ = Clock::now();
          QRV_ReleaseLoginDLL();
          returned_ = Clock::now();
        }) {}
  ~LaterRelease() { Join(); }
  LaterRelease(const LaterRelease&) = delete;
  LaterRelease& operator=(const LaterRelease&) = delete;
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  Clock::time_point Asked() const { return asked_; }
  Clock::time_point Returned() const { return returned_; }
  Milliseconds Took() const { return std::chrono::duration_cast<Milliseconds>(returned_ - asked_); }

 private:
  Clock::time_point asked_;
  Clock::time_point returned_;
  std::thread thread_;
};

class HostileProgram : public SignInDialog {
 protected:
  void SetUp() override {
    SignInDialog::SetUp();
    if (IsSkipped()) return;
    realProgram_ = std::getenv("QRV_SIGN_IN_WINDOW");
    UseSignInPage("/cas/login");
    Init();
  }
  void TearDown() override {
    ::setenv("QRV_SIGN_IN_WINDOW", realProgram_.c_str(), 1);
    ::unsetenv("QRV_DEBUG_OUTPUT");
    QRV_ReleaseLoginDLL();
    SignInDialog::TearDown();
  }
  void Init() {
    HostContext host = plugin_test::PluginWorld::Context();
    ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  }
  static void UseProgram(const std::string& name) {
    ::setenv("QRV_SIGN_IN_WINDOW", (std::string(QRV_FAKE_WINDOW_PROGRAMS) + "/" + name).c_str(), 1);
  }
  std::string realProgram_;
};

// Each program ends its own run in time, with the line that says why, and the next dialog in the
// process starts its program and shows: nothing of a broken run is left marked.
TEST_F(HostileProgram, EachEndsItsRunInTimeWithItsLineAndTheNextDialogShows) {
  ::setenv("QRV_DEBUG_OUTPUT", "1", 1);
  const std::string prefix = "quorvault-login: sign-in dialog: the sign-in window program ";
  struct Case {
    const char* program;
    std::string line;  // the start of the one debug line
    Milliseconds bound;
  };
  const Case cases[] = {
      {"nested_arrays.sh", prefix + "broke the protocol: a frame that is no message\n", Milliseconds(3000)},
      {"shown_twice.sh", prefix + "broke the protocol: a message of no known type, of a wrong shape or out of turn\n",
       Milliseconds(3000)},
      {"never_reads.sh", prefix + "stopped reading: ", Milliseconds(6000)},
      {"nested_arrays.sh", prefix + "broke the protocol: a frame that is no message\n", Milliseconds(3000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    UseProgram(c.program);
    test_support::CapturedOutput captured(world_.Root() / "stderr.txt");
    const auto start = Clock::now();
    const int result = QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0);
    const Milliseconds took = Since(start);
    const std::string output = captured.Finish();
    EXPECT_EQ(result, 1) << "the dialog showed";
    EXPECT_LT(took, c.bound);
    EXPECT_EQ(output.rfind(c.line, 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  }
}

// A release from another thread while the program fails in each way returns within a second.
TEST_F(HostileProgram, AReleaseFromAnotherThreadReturnsWithinASecond) {
  for (const char* program : {"never_reads.sh", "nested_arrays.sh", "silent.sh"}) {
    SCOPED_TRACE(program);
    UseProgram(program);
    HostCalls calls;
    LaterRelease release(Milliseconds(500));
    const int result = QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0);
    const auto returned = Clock::now();
    release.Join();
    EXPECT_EQ(result, 1);
    EXPECT_LT(release.Took(), Milliseconds(1000));
    EXPECT_LT(std::chrono::duration_cast<Milliseconds>(returned - release.Asked()), Milliseconds(1000));
    EXPECT_TRUE(calls.results.empty());
    Init();
  }
}

std::size_t PeakResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

struct FloodWatch {
  std::mutex mutex;
  std::vector<Clock::time_point> opened;
};

void CountOpened(const wchar_t*, void* userData) {
  auto* watch = static_cast<FloodWatch*>(userData);
  std::lock_guard lock(watch->mutex);
  watch->opened.push_back(Clock::now());
}

// A program that floods the plug-in with valid frames for a minute: the host's memory stays
// bounded, its loop keeps its timer, the policy still lets one address through now and then, and
// after the release returns no callback comes.
TEST_F(HostileProgram, AFloodOfValidFramesLeavesTheHostLiveAndBounded) {
  UseProgram("floods_valid_frames.sh");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on
  const std::size_t peakBefore = PeakResidentKilobytes();
  FloodWatch watch;
  Milliseconds longestGap{0};
  Milliseconds longestGapAt{0};
  const auto start = Clock::now();
  auto lastTick = Clock::now();
  const foreign::Ticker timer(20, [&] {
    const auto now = Clock::now();
    const auto gap = std::chrono::duration_cast<Milliseconds>(now - lastTick);
    if (gap > longestGap) {
      longestGap = gap;
      longestGapAt = Since(start);
    }
    lastTick = now;
    return true;
  });
  constexpr Milliseconds kFlood{60000};
  LaterRelease release(kFlood);
  const int result = QRV_ShowLoginDialog(OnResult, CountOpened, &watch, 0);
  release.Join();
  EXPECT_EQ(result, 1);
  EXPECT_LT(release.Took(), Milliseconds(6000));
  const std::size_t growthKilobytes = PeakResidentKilobytes() - peakBefore;
  EXPECT_LT(growthKilobytes, 16u * 1024) << "the peak grew by " << growthKilobytes << " KiB";
  EXPECT_LT(longestGap, Milliseconds(100))
      << "the host's 20 ms timer stopped for " << longestGap.count() << " ms at " << longestGapAt.count() << " ms";
  std::lock_guard lock(watch.mutex);
  const std::size_t halfSeconds = kFlood / Milliseconds(500);
  EXPECT_GE(watch.opened.size(), halfSeconds * 9 / 10) << "one address per half second reaches the host";
  EXPECT_LE(watch.opened.size(), halfSeconds + 2);
  for (const auto& at : watch.opened) EXPECT_LT(at, release.Returned()) << "a callback after the release";
  EXPECT_GE(Since(start), kFlood);
}

struct ReleaseInOpen {
  int opened = 0;
  int results = 0;
};

void ReleaseFromOpenUrl(const wchar_t*, void* userData) {
  static_cast<ReleaseInOpen*>(userData)->opened++;
  EXPECT_EQ(QRV_ReleaseLoginDLL(), 0);
}

void CountResult(SessionRecord* session, const char*, void* userData) {
  if (session != nullptr) static_cast<ReleaseInOpen*>(userData)->results++;
}

// The page's sign-in right after a release from inside the open-URL callback completes nothing.
TEST_F(HostileProgram, ASignInAfterAReleaseFromTheOpenUrlCallbackReachesNoOne) {
  UseSignInPage("/cas/login");
  Init();
  const std::string base = service_.baseUrl();
  ::setenv("QRV_TEST_LOGIN_HOST", base.c_str(), 1);
  UseProgram("opens_then_signs_in.sh");
  ReleaseInOpen seen;
  const auto start = Clock::now();
  EXPECT_EQ(QRV_ShowLoginDialog(CountResult, ReleaseFromOpenUrl, &seen, 0), 1);
  EXPECT_LT(Since(start), Milliseconds(3000));
  ::unsetenv("QRV_TEST_LOGIN_HOST");
  EXPECT_EQ(seen.opened, 1);
  EXPECT_EQ(seen.results, 0);
  const std::wstring hostKey =
      L"Software\\Brennick\\Lectern 12.1\\plugins\\" + std::wstring(base.begin() + 8, base.end()) + L"\\";
  EXPECT_EQ(Stored(hostKey, L"KeyLoginedUserEmail"), L"(none)");
}

// A release in the dialog's first moments, before the program has read its hello or shown its
// window, with a page that signs itself in as soon as it loads: honoured at once. The dialog is
// opened on the host's loop so that the release certainly follows the open; the host turns the
// dialog through its descriptor.
TEST_F(SignInDialog, AReleaseInTheDialogsFirstMomentsIsHonouredAndNothingIsRemembered) {
  UseSignInPage("/cas/filled/ada@example.test/ada-password");
  const std::wstring base = Base();
  const std::wstring hostKey = L"Software\\Brennick\\Lectern 12.1\\plugins\\" + base.substr(8) + L"\\";
  for (const int after : {0, 1, 10, 30, 50}) {
    SCOPED_TRACE(after);
    HostContext host = plugin_test::PluginWorld::Context();
    ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
    HostCalls calls;
    ASSERT_GT(QRV_OpenLoginDialog("", 0, OnResult, OnOpenUrl, nullptr, &calls), 0);
    const int descriptor = QRV_LoginDialogDescriptor();
    std::optional<Clock::time_point> endedAt;
    {
      // The end is seen from the dispatch's answer.
      LaterRelease release{Milliseconds(after)};
      const auto bound = Clock::now() + Milliseconds(10000);
      while (!endedAt && Clock::now() < bound) {
        pollfd ready{descriptor, POLLIN, 0};
        ::poll(&ready, 1, 100);
        if (QRV_DispatchLoginDialog() == 0) endedAt = Clock::now();
      }
      release.Join();
      ASSERT_TRUE(endedAt) << "the dialog did not end";
      EXPECT_LT(std::chrono::duration_cast<Milliseconds>(*endedAt - release.Asked()), Milliseconds(1000));
      EXPECT_LT(release.Took(), Milliseconds(1000));
    }
    EXPECT_TRUE(calls.results.empty());
    EXPECT_EQ(Stored(hostKey, L"KeyLoginedUserEmail"), L"(none)");
    EXPECT_EQ(DialogWindow(), 0u);
  }
  QRV_ReleaseLoginDLL();
}

}  // namespace
