// The sign-in dialog against a bare program showing the same page in a GTK 3 window with one
// WebKitGTK view. Each side starts a process of its own (toolkit, browser and all), and each is
// timed from the moment it is started: until the service receives the page's request, and until
// the page's heading is on the screen. Then each shows its page idle for a while, and the CPU time
// and wake-ups of its window program (the process that owns the window) are counted.
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "bench/bench_stats.h"
#include "bench/heading_probe.h"
#include "platform/window/foreign_window.h"
#include "quorvault/login_plugin.h"
#include "tests/plugin/plugin_world.h"
#include "tools/qrv-service/launcher/local_service.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace foreign = platform::window::foreign;

constexpr char kPagePath[] = "/cas/login";
constexpr char kDialogClass[] = "qrv-sign-in-window";
constexpr char kPeerClass[] = "bare_web_view";
// The screen is looked at this often on both sides.
constexpr int kPollMs = 1;
// A side that shows nothing in this time has failed; the benchmark stops.
constexpr auto kShowBound = std::chrono::seconds(30);

void Ignore(SessionRecord*, const char*, void*) {}
void IgnoreUrl(const wchar_t*, void*) {}

int Rounds() {
  const char* value = std::getenv("QRV_BENCH_DIALOGS");
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 20;
}

int IdleSeconds() {
  const char* value = std::getenv("QRV_BENCH_IDLE_SECONDS");
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 10;
}

// What the scheduler counted for every thread of a process: the time on a CPU, and how often a
// thread was put on one, which for an idle program is how often it woke.
struct Scheduled {
  double cpuMs = 0;
  long wakeUps = 0;
};

std::optional<Scheduled> ScheduledOf(pid_t pid) {
  std::error_code error;
  Scheduled total;
  int threads = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream stat(task.path() / "schedstat");
    long long onCpuNs = 0;
    long long waitedNs = 0;
    long slices = 0;
    if (!(stat >> onCpuNs >> waitedNs >> slices)) continue;
    total.cpuMs += static_cast<double>(onCpuNs) / 1e6;
    total.wakeUps += slices;
    ++threads;
  }
  if (threads == 0) return std::nullopt;
  return total;
}

// This process's child running the named program; 0 when there is none.
pid_t ChildNamed(const std::string& program) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    // The kernel keeps the first 15 bytes of a program's name.
    if (line.substr(open + 1, close - open - 1) != program.substr(0, 15)) continue;
    char state = 0;
    pid_t parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid()) {
      return static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    }
  }
  return 0;
}

// One side's readings of one round, from its start; with an idle time, what its window program
// used while its page stood idle.
struct Round {
  std::optional<Clock::time_point> shown;
  std::optional<Clock::time_point> requested;
  std::chrono::seconds idleFor{0};
  pid_t program = 0;
  std::optional<Scheduled> idleStart;
  std::optional<Scheduled> idleEnd;
};

// Looks for the window and its heading every kPollMs while this thread's loop turns; once the
// heading is there, notes the time and closes the window as its close button would (after the
// round's idle time, if it has one: only the clock is looked at meanwhile).
// With QRV_BENCH_PICTURES naming a folder, the window as it was when the heading was seen is
// kept there, to check by eye what the probe took for the page.
class ScreenWatch {
 public:
  ScreenWatch(bench::HeadingProbe& probe, const char* className, Clock::time_point start,
              Round& round)
      : ticker_(kPollMs, [&probe, className, start, &round, this] {
          if (round.shown) {
            if (Clock::now() - *round.shown < round.idleFor) return true;
            round.idleEnd = ScheduledOf(round.program);
            foreign::RequestClose(window_);
            done_ = true;
            return false;
          }
          if (window_ == 0) window_ = platform::window::foreign::FindChildProcessWindow(className);
          if (window_ != 0 && probe.ShowsText(window_)) {
            round.shown = Clock::now();
            if (round.idleFor.count() > 0) {
              if (round.program == 0) round.program = ChildNamed(className);
              round.idleStart = ScheduledOf(round.program);
              return true;
            }
            if (const char* folder = std::getenv("QRV_BENCH_PICTURES")) {
              foreign::SavePicture(window_, std::string(folder) + "/" + className + "-" +
                                                std::to_string(++pictures_) + ".png");
            }
            foreign::RequestClose(window_);
            done_ = true;
            return false;
          }
          if (Clock::now() - start < kShowBound) return true;
          // Nothing to see in time: close what there is, and let the caller report it.
          if (window_ != 0) foreign::RequestClose(window_);
          done_ = true;
          return false;
        }) {}

  bool Done() const { return done_; }

 private:
  std::uint64_t window_ = 0;
  bool done_ = false;
  static inline int pictures_ = 0;
  foreign::Ticker ticker_;
};

bool RequestedInRound(qrv_test::LocalService& service, Clock::time_point start, Round& round) {
  round.requested = service.LastPageRequestTime(kPagePath);
  return round.requested && *round.requested >= start;
}

bool DialogRound(qrv_test::LocalService& service, bench::HeadingProbe& probe, Round& round) {
  const auto start = Clock::now();
  {
    ScreenWatch watch(probe, kDialogClass, start, round);
    if (QRV_ShowLoginDialog(Ignore, IgnoreUrl, nullptr, 0) != 1) {
      std::fprintf(stderr, "the dialog did not show\n");
      return false;
    }
  }
  if (!round.shown) std::fprintf(stderr, "the dialog never showed the page's heading\n");
  if (!RequestedInRound(service, start, round)) {
    std::fprintf(stderr, "the dialog's page request did not reach the service\n");
  }
  return round.shown && round.requested;
}

bool WaitExit(pid_t pid, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool PeerRound(qrv_test::LocalService& service, bench::HeadingProbe& probe,
               const std::string& program, const std::string& page, Round& round) {
  std::string path = program;
  std::string url = page;
  char* argv[] = {path.data(), url.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", path.c_str());
    return false;
  }
  round.program = pid;
  {
    ScreenWatch watch(probe, kPeerClass, start, round);
    // The peer's own loop is in its process; this one turns only for the watch.
    while (!watch.Done()) g_main_context_iteration(nullptr, TRUE);
  }
  if (!WaitExit(pid, std::chrono::seconds(5))) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (!round.shown) std::fprintf(stderr, "the peer never showed the page's heading\n");
  if (!RequestedInRound(service, start, round)) {
    std::fprintf(stderr, "the peer's page request did not reach the service\n");
  }
  return round.shown && round.requested;
}

void PrintIdle(const Round& dialog, const Round& peer) {
  if (!dialog.idleStart || !dialog.idleEnd || !peer.idleStart || !peer.idleEnd) {
    std::printf("idle page: not counted (a window program's threads could not be read)\n");
    return;
  }
  const double dialogMs = dialog.idleEnd->cpuMs - dialog.idleStart->cpuMs;
  const double peerMs = peer.idleEnd->cpuMs - peer.idleStart->cpuMs;
  std::printf("the page shown and left idle for %lld s: the window program's CPU and wake-ups, all its threads\n",
              static_cast<long long>(dialog.idleFor.count()));
  std::printf("  qrv-sign-in-window: %.2f ms, %ld wake-ups; bare program: %.2f ms, %ld wake-ups\n", dialogMs,
              dialog.idleEnd->wakeUps - dialog.idleStart->wakeUps, peerMs,
              peer.idleEnd->wakeUps - peer.idleStart->wakeUps);
  PrintGoal("ratio of CPU", dialogMs / peerMs, Bound::kAtMost, 1.5);
}

}  // namespace

int main() {
  PrintPinning("sign_in_dialog_bench");
  const char* peer = std::getenv("QRV_BENCH_BARE_WEB_VIEW");
  if (peer == nullptr || *peer == '\0') {
    std::fprintf(stderr, "QRV_BENCH_BARE_WEB_VIEW names the peer program\n");
    return 1;
  }
  bench::HeadingProbe probe;
  if (std::getenv("DISPLAY") == nullptr || !probe.Connected()) {
    std::fprintf(stderr, "sign_in_dialog_bench needs a display (run it under xvfb-run)\n");
    return 1;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "qrv-bench-XXXXXX").string();
  const std::filesystem::path data = mkdtemp(pattern.data());
  ::setenv("QRV_DATA_DIR", data.c_str(), 1);
  // The peer's browser keeps its data where the user's would be; both sides get the same.
  ::setenv("XDG_DATA_HOME", (data / "share").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (data / "cache").c_str(), 1);
  qrv_test::LocalService service;
  plugin_test::PluginWorld world;
  ::unsetenv("QRVSDK_JOURNAL");  // the journal is a test seam, not part of the product's cost
  world.WriteSdkConfig(plugin_test::SdkConfig(service.baseUrl(), service.baseUrl()));
  HostContext host = plugin_test::PluginWorld::Context();
  QRV_InitLoginDLL(&host);
  const std::string page = service.baseUrl() + kPagePath;

  Samples dialogRequested, dialogShown, dialogPaint, peerRequested, peerShown, peerPaint;
  const int rounds = Rounds();
  // Round 0 of each side is a warm-up: the first start fills the file and font caches.
  for (int i = 0; i <= rounds; ++i) {
    // Alternate the two so that drift in the machine's load falls on both alike.
    const auto dialogStart = Clock::now();
    Round dialog;
    if (!DialogRound(service, probe, dialog)) return 1;
    const auto peerStart = Clock::now();
    Round bare;
    if (!PeerRound(service, probe, peer, page, bare)) return 1;
    if (i == 0) continue;
    dialogRequested.Add(*dialog.requested - dialogStart);
    dialogShown.Add(*dialog.shown - dialogStart);
    dialogPaint.Add(*dialog.shown - *dialog.requested);
    peerRequested.Add(*bare.requested - peerStart);
    peerShown.Add(*bare.shown - peerStart);
    peerPaint.Add(*bare.shown - *bare.requested);
  }
  // One more round of each with the page left idle.
  Round idleDialog;
  idleDialog.idleFor = std::chrono::seconds(IdleSeconds());
  Round idlePeer;
  idlePeer.idleFor = idleDialog.idleFor;
  if (!DialogRound(service, probe, idleDialog) || !PeerRound(service, probe, peer, page, idlePeer)) return 1;
  QRV_ReleaseLoginDLL();

  std::printf("sign-in dialog against a bare GTK 3 + WebKitGTK program showing the same page\n"
              "(loopback page, 420 x 500, each side a new process from its start, one warm-up)\n");
  PrintRow("dialog: start to page request at the service", dialogRequested);
  PrintRow("peer: start to page request at the service", peerRequested);
  PrintRow("dialog: start to page heading on the screen", dialogShown);
  PrintRow("peer: start to page heading on the screen", peerShown);
  PrintRow("dialog: page request to heading on the screen", dialogPaint);
  PrintRow("peer: page request to heading on the screen", peerPaint);
  std::printf("  ratio of medians, page requested: %.2f\n",
              dialogRequested.Median() / peerRequested.Median());
  PrintGoal("ratio of medians, page shown", dialogShown.Median() / peerShown.Median(), Bound::kAtMost, 1.15);
  PrintIdle(idleDialog, idlePeer);
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
  return 0;
}
