// The sign-in dialog against a bare program showing the same page in a modal GTK 3 window with
// one WebKitGTK view. Each side starts a process of its own (toolkit, browser and all), and each is
// timed from the moment it is started: until the service receives the page's request, and until
// the page's heading is on the screen. Then each shows its page idle for a while, and the CPU time
// and wake-ups of its window program (the process that owns the window) are counted.
// The same comparison runs again on a native Wayland display of mutter's, where the screen cannot
// be read from outside: there the page itself reports when it has been drawn.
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
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "bench/bench_stats.h"
#include "bench/heading_probe.h"
#include "platform/window/foreign_window.h"
#include "quorvault/login_plugin.h"
#include "tests/hosts/wayland_compositor.h"
#include "tests/plugin/plugin_world.h"
#include "tools/qrv-service/launcher/local_service.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace foreign = platform::window::foreign;

constexpr char kPagePath[] = "/cas/login";
// The sign-in page that asks for kPaintSeenPath once its first frame is drawn.
constexpr char kPaintedPagePath[] = "/cas/painted";
constexpr char kPaintSeenPath[] = "/cas/painted/seen";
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

// The peer showing the page; -1 when it cannot be started.
pid_t StartPeer(const std::string& program, const std::string& page) {
  std::string path = program;
  std::string url = page;
  char* argv[] = {path.data(), url.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", path.c_str());
    return -1;
  }
  return pid;
}

// Waits for the peer asked to end, and ends it for good when it does not.
void Reap(pid_t pid) {
  if (!WaitExit(pid, std::chrono::seconds(5))) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

bool PeerRound(qrv_test::LocalService& service, bench::HeadingProbe& probe,
               const std::string& program, const std::string& page, Round& round) {
  const auto start = Clock::now();
  const pid_t pid = StartPeer(program, page);
  if (pid < 0) return false;
  round.program = pid;
  {
    ScreenWatch watch(probe, kPeerClass, start, round);
    // The peer's own loop is in its process; this one turns only for the watch.
    while (!watch.Done()) g_main_context_iteration(nullptr, TRUE);
  }
  Reap(pid);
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

// Both sides' figures over the rounds: from each side's start to its page's request at the
// service and to its first paint, and between the two; `sign` says what stands for the paint.
class Comparison {
 public:
  explicit Comparison(std::string sign) : sign_(std::move(sign)) {}

  void AddDialog(Clock::time_point start, Clock::time_point requested, Clock::time_point painted) {
    dialog_.Add(start, requested, painted);
  }
  void AddPeer(Clock::time_point start, Clock::time_point requested, Clock::time_point painted) {
    peer_.Add(start, requested, painted);
  }
  void Print() {
    PrintRow("dialog: start to page request at the service", dialog_.requested);
    PrintRow("peer: start to page request at the service", peer_.requested);
    PrintRow("dialog: start to " + sign_, dialog_.painted);
    PrintRow("peer: start to " + sign_, peer_.painted);
    PrintRow("dialog: page request to " + sign_, dialog_.paint);
    PrintRow("peer: page request to " + sign_, peer_.paint);
    std::printf("  ratio of medians, page requested: %.2f\n",
                dialog_.requested.Median() / peer_.requested.Median());
    PrintGoal("ratio of medians, page shown", dialog_.painted.Median() / peer_.painted.Median(), Bound::kAtMost,
              1.10);
  }

 private:
  struct Side {
    void Add(Clock::time_point start, Clock::time_point requestedAt, Clock::time_point paintedAt) {
      requested.Add(requestedAt - start);
      painted.Add(paintedAt - start);
      paint.Add(paintedAt - requestedAt);
    }
    Samples requested, painted, paint;
  };
  std::string sign_;
  Side dialog_, peer_;
};

// Whether a program is found along PATH, as the shell would find it.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string folder = rest.substr(0, colon);
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  return false;
}

// One side's readings of one round on Wayland, both as the service recorded them.
struct ReportedRound {
  std::optional<Clock::time_point> requested;
  std::optional<Clock::time_point> painted;
};

// Waits for the page's paint report number `count` of the run, then ends the side's window program
// (how it ends is not timed); false when no report came within the bound.
bool AwaitPaintReport(qrv_test::LocalService& service, std::uint64_t count, const std::function<pid_t()>& program) {
  const bool reported = service.WaitForPageRequests(kPaintSeenPath, count, kShowBound);
  if (const pid_t pid = program(); pid > 0) kill(pid, SIGTERM);
  return reported;
}

bool ReportedInRound(qrv_test::LocalService& service, Clock::time_point start, const char* side,
                     ReportedRound& round) {
  round.requested = service.LastPageRequestTime(kPaintedPagePath);
  round.painted = service.LastPageRequestTime(kPaintSeenPath);
  const bool requested = round.requested && *round.requested >= start;
  const bool painted = round.painted && *round.painted >= start;
  if (!requested) std::fprintf(stderr, "the %s's page request did not reach the service\n", side);
  if (!painted) std::fprintf(stderr, "the %s's page never reported its first paint\n", side);
  return requested && painted;
}

// The dialog with no parent: a plain top-level window on the display the environment gives.
bool WaylandDialogRound(qrv_test::LocalService& service, std::uint64_t count, ReportedRound& round) {
  const auto start = Clock::now();
  bool reported = false;
  std::thread watch([&service, count, &reported] {
    reported = AwaitPaintReport(service, count, [] { return ChildNamed(kDialogClass); });
  });
  const int shown = QRV_ShowLoginDialogOn(Ignore, IgnoreUrl, nullptr, "");
  watch.join();
  if (shown != 1) {
    std::fprintf(stderr, "the dialog did not show on Wayland\n");
    return false;
  }
  return ReportedInRound(service, start, "dialog", round) && reported;
}

bool WaylandPeerRound(qrv_test::LocalService& service, const std::string& program, const std::string& page,
                      std::uint64_t count, ReportedRound& round) {
  const auto start = Clock::now();
  const pid_t pid = StartPeer(program, page);
  if (pid < 0) return false;
  const bool reported = AwaitPaintReport(service, count, [pid] { return pid; });
  Reap(pid);
  return ReportedInRound(service, start, "peer", round) && reported;
}

// Both sides again with mutter's native Wayland display and no X for either, each timed to the
// page's own report of its first paint. Skipped, and said so, without mutter.
bool WaylandComparison(qrv_test::LocalService& service, plugin_test::PluginWorld& world, HostContext& host,
                       const std::string& peer, const std::filesystem::path& data) {
  if (!OnPath("mutter") || !OnPath("dbus-run-session")) {
    std::printf("on Wayland: skipped, mutter and dbus-run-session are needed for its display\n");
    return true;
  }
  const toolkit_host_test::WaylandCompositor compositor(data / "runtime");
  const std::string display = compositor.WaitForDisplay(std::chrono::seconds(30));
  if (display.empty()) {
    std::fprintf(stderr, "mutter did not open its Wayland display\n");
    return false;
  }
  ::setenv("WAYLAND_DISPLAY", display.c_str(), 1);
  ::setenv("GDK_BACKEND", "wayland", 1);
  ::unsetenv("DISPLAY");
  std::string config = plugin_test::SdkConfig(service.baseUrl(), service.baseUrl());
  const std::string signInPage = std::string("{host}") + kPagePath + "\n";
  config.replace(config.find(signInPage), signInPage.size(), std::string("{host}") + kPaintedPagePath + "\n");
  world.WriteSdkConfig(config);
  QRV_InitLoginDLL(&host);
  const std::string page = service.baseUrl() + kPaintedPagePath;

  Comparison comparison("paint report");
  std::uint64_t reports = 0;
  for (int i = 0; i <= Rounds(); ++i) {
    const auto dialogStart = Clock::now();
    ReportedRound dialog;
    if (!WaylandDialogRound(service, ++reports, dialog)) return false;
    const auto peerStart = Clock::now();
    ReportedRound bare;
    if (!WaylandPeerRound(service, peer, page, ++reports, bare)) return false;
    if (i == 0) continue;
    comparison.AddDialog(dialogStart, *dialog.requested, *dialog.painted);
    comparison.AddPeer(peerStart, *bare.requested, *bare.painted);
  }
  QRV_ReleaseLoginDLL();

  std::printf("the same on mutter's native Wayland display (headless, no X for either side; the dialog\n"
              "with no parent); first paint as the page reports it: two animation frames after its body\n"
              "is read it asks the service for %s\n", kPaintSeenPath);
  comparison.Print();
  return true;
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

  Comparison comparison("heading on the screen");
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
    comparison.AddDialog(dialogStart, *dialog.requested, *dialog.shown);
    comparison.AddPeer(peerStart, *bare.requested, *bare.shown);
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
  comparison.Print();
  PrintIdle(idleDialog, idlePeer);
  if (!WaylandComparison(service, world, host, peer, data)) return 1;
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
  return 0;
}
