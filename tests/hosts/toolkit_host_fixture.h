#pragma once

// Each toolkit's host program against a world of its own: the local service with one account,
// the SDK installed where the machine registry says, and a sign-in page chosen by the scenario.
// The host shows the dialog over its window from inside its main loop, does what the scenario
// says, and reports what it saw.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hosts/own_group_spawn.h"
#include "tests/plugin/plugin_world.h"
#include "tools/qrv-service/launcher/local_service.h"


namespace toolkit_host_test {

namespace fs = std::filesystem;

struct Toolkit {
  const char* name;
  const char* hostVariable;  // the host program's path, set by the build when it was built
  // GTK 4 and Qt 5 unload a module of their own before the process ends, and a small allocation
  // of it reads as a leak that LeakSanitizer cannot attribute; the plug-in's own leaks are
  // checked by the tests that load it in their process.
  bool leakChecked;
  // GTK 4 (4.8) aborts at an assertion of its own when another client destroys its window.
  bool survivesForeignDestroy;
  // The adapter exports a Wayland toplevel's handle (xdg-foreign): GTK's through GTK, Qt 6's
  // itself through Qt's platform interface, which the Qt 5 host is built without.
  bool exportsWaylandHandle;
  // Qt 6.4's Wayland plugin leaves objects of the compositor's globals and of EGL at exit, in
  // frames LeakSanitizer's fast unwinding cannot attribute.
  bool leakCheckedOnWayland;
  // Qt's Wayland plugin reads the connection on a thread of its own and takes Mesa's EGL locks
  // and libwayland's in both orders, none of it built for ThreadSanitizer: a Qt host on Wayland
  // reports inside those libraries before it shows a window.
  bool threadCheckedOnWayland;
};

inline constexpr Toolkit kToolkits[] = {
    {"Gtk3", "QRV_GTK3_HOST", true, true, true, true, true},
    {"Gtk4", "QRV_GTK4_HOST", false, false, true, false, true},
    {"Qt5", "QRV_QT5_HOST", false, true, false, false, false},
    {"Qt6", "QRV_QT6_HOST", true, true, true, false, false},
};

// The test's name carries the printed parameter: its name, not its pointers' bytes.
inline void PrintTo(const Toolkit& toolkit, std::ostream* out) { *out << toolkit.name; }

// The host bounds the dialog and the automatic sign-in by --bound each; this is the backstop.
inline constexpr int kHostBoundSeconds = 60;
inline constexpr std::chrono::seconds kRunBound{2 * kHostBoundSeconds + 30};

struct Finished {
  std::optional<int> exitCode;  // none when it was killed by a signal or at the bound
  std::string output;
};

// Runs the program in a process group of its own, with its output in the log; past the bound
// the whole group is killed, so a window program it started goes too.
// watch, when given, is asked every few milliseconds while the program runs, until it answers
// false.
inline Finished RunBounded(const std::vector<std::string>& argv, const fs::path& log,
                           std::chrono::seconds bound, std::function<bool(pid_t)> watch = {}) {
  const pid_t pid = SpawnInOwnGroup(argv, log.string());
  if (pid < 0) return {std::nullopt, "cannot start " + argv[0]};

  // Through syscall(): Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage.
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pollfd watched{pidFd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int ready = 0;
  while (pidFd >= 0 && ready == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    constexpr std::int64_t kWatchIntervalMs = 20;
    ready = poll(&watched, 1, static_cast<int>(watch ? std::min(left.count(), kWatchIntervalMs) : left.count()));
    if (ready == 0 && watch && !watch(pid)) watch = {};
    if (ready < 0 && errno == EINTR) ready = 0;
  }
  if (pidFd >= 0) close(pidFd);
  if (ready <= 0) kill(-pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);

  Finished finished;
  if (ready > 0 && WIFEXITED(status)) finished.exitCode = WEXITSTATUS(status);
  std::ostringstream text;
  text << std::ifstream(log).rdbuf();
  finished.output = text.str();
  if (ready <= 0) finished.output += "\n(killed: still running after the bound)\n";
  return finished;
}

// How many times part occurs in text, none overlapping.
inline std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The report's "key: value" lines; the plug-in's own log lines around them are left out.
inline std::map<std::string, std::string> ParseReport(const std::string& output) {
  std::map<std::string, std::string> report;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(": ");
    if (colon == std::string::npos || colon == 0) continue;
    const std::string key = line.substr(0, colon);
    if (key.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string::npos) continue;
    report.emplace(key, line.substr(colon + 2));
  }
  return report;
}

class ToolkitHost : public ::testing::TestWithParam<Toolkit> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    const char* host = std::getenv(GetParam().hostVariable);
    if (host == nullptr) GTEST_SKIP() << "built without this toolkit's development files";
    host_ = host;
    // An X server resets when its last client leaves and refuses connections meanwhile; held
    // open here, this connection keeps the server up for the host's start.
    display_ = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(display_), 0)
        << "cannot open the display " << std::getenv("DISPLAY");

    std::string pattern = (fs::temp_directory_path() / "qrv-toolkit-host-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    // The host inherits the test's environment: the world, and X11 for every toolkit, since
    // the dialog is found and parented by X11 window ids.
    ::setenv("QRV_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
    ::setenv("QRV_DATA_DIR", (root_ / "browser").c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
#if defined(__SANITIZE_THREAD__)
    // The sanitizer's own second at each program's exit would count in the end of every dialog,
    // whose window program exits before it.
    const char* threadOptions = std::getenv("TSAN_OPTIONS");
    const std::string noExitSleep = std::string(threadOptions != nullptr ? threadOptions : "") + ":atexit_sleep_ms=0";
    ::setenv("TSAN_OPTIONS", noExitSleep.c_str(), 1);
    // Every lock of Mesa's software GL renderer is the sanitizer's to intercept, which takes a
    // GTK 4 host's frames past its own 100 ms timer; cairo draws the same window without it.
    ::setenv("GSK_RENDERER", "cairo", 1);
#endif
    if (!GetParam().leakChecked) LeaveLeaksUnchecked();

    service_.emplace();
    const fs::path install = root_ / "Brennick Lectern";
    fs::create_directories(install);
    fs::copy_file(std::getenv("QRVSDK_PATH"), install / "QRVSDK64.dll");
    install_ = install;
    plugin_test::SetRegistryText(platform::registry::Root::LocalMachine, plugin_test::kViewerKey,
                                 L"InstallPath", install.wstring());
  }

  static void LeaveLeaksUnchecked() {
    const char* options = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(options != nullptr ? options : "") + ":detect_leaks=0").c_str(), 1);
  }

  // The sign-in page fills in and sends its own form; for the scenarios against the owner it
  // waits for a user who never comes, and the dialog stays until it is closed.
  void InstallSdk(const std::string& scenario) const {
    const std::string page = scenario == "sign-in"
                                 ? "/cas/filled/" + account_.email + "/" + account_.password
                                 : std::string("/cas/login");
    std::ofstream(install_ / "QRVSDK64.conf")
        << "recorded_host = " << service_->baseUrl() << "\n"
        << "service.qrv_users = {host}/api/user/info\n"
        << "service.qrv_user_signin_page = {host}" << page << "\n"
        << "service.qrv_forget_password = {host}/cas/forget\n"
        << "service.qrv_user_signout = {host}/cas/logout\n";
  }

  void TearDown() override {
    if (display_ != nullptr) xcb_disconnect(display_);
    service_.reset();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // extra: the host's own arguments after the common ones.
  Finished RunHost(const std::string& scenario = "sign-in", std::function<bool(pid_t)> watch = {},
                   const std::vector<std::string>& extra = {}) const {
    InstallSdk(scenario);
    std::vector<std::string> argv = {host_, "--app", "Brennick Lectern", "--version", "12.1", "--client",
                                     "toolkit-host", "--registry-path",
                                     "HKEY_CURRENT_USER\\Software\\Brennick\\Lectern 12.1", "--bound",
                                     std::to_string(kHostBoundSeconds), "--scenario", scenario};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Finished run = RunBounded(argv, root_ / ("host-" + scenario + ".log"), kRunBound, std::move(watch));
    // For a passing run too: what the host saw is the point of running it.
    std::cout << run.output;
    return run;
  }

  const qrv_test::ServiceAccount account_{};
  std::string host_;
  xcb_connection_t* display_ = nullptr;
  fs::path root_;
  fs::path install_;
  std::optional<qrv_test::LocalService> service_;
};

}  // namespace toolkit_host_test
