#pragma once

// A Wayland compositor of the test's own, in a private D-Bus session and a private runtime
// folder. Mutter runs as root and offers xdg-foreign: headless with one virtual monitor, or
// nested, its output an ordinary window on the X display that DISPLAY names, where a test reads
// what a user sees. Weston offers no xdg-foreign.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/hosts/own_group_spawn.h"

namespace toolkit_host_test {

enum class CompositorKind {
  kHeadlessMutter,
  kNestedMutter,  // its output drawn into a window of the X display
  kHeadlessWeston,
};

class WaylandCompositor {
 public:
  // size: the output's, "WxH".
  explicit WaylandCompositor(const std::filesystem::path& runtimeFolder,
                             CompositorKind kind = CompositorKind::kHeadlessMutter,
                             const std::string& size = "1280x800")
      : runtime_(runtimeFolder) {
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    std::vector<std::string> argv = {"/usr/bin/dbus-run-session", "--"};
    const std::string::size_type by = size.find('x');
    switch (kind) {
      case CompositorKind::kHeadlessMutter:
        argv.insert(argv.end(), {"mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", size});
        break;
      case CompositorKind::kNestedMutter:
        // A nested mutter takes its output's size from its debugging mode list.
        ::setenv("MUTTER_DEBUG_DUMMY_MODE_SPECS", size.c_str(), 1);
        argv.insert(argv.end(), {"mutter", "--wayland", "--nested", "--no-x11"});
        break;
      case CompositorKind::kHeadlessWeston:
        argv.insert(argv.end(), {"weston", "--backend=headless-backend.so", "--socket=wayland-0", "--idle-time=0",
                                 "--width=" + size.substr(0, by), "--height=" + size.substr(by + 1)});
        break;
    }
    pid_ = SpawnInOwnGroup(argv);
    ::unsetenv("MUTTER_DEBUG_DUMMY_MODE_SPECS");
  }
  ~WaylandCompositor() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  WaylandCompositor(const WaylandCompositor&) = delete;
  WaylandCompositor& operator=(const WaylandCompositor&) = delete;

  // The display's name once its socket is there, within the bound; empty when it never came.
  std::string WaitForDisplay(std::chrono::seconds bound) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      if (std::filesystem::exists(runtime_ / "wayland-0.lock") && std::filesystem::exists(runtime_ / "wayland-0")) {
        return "wayland-0";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a poll of the folder, bounded above
    }
    return {};
  }

 private:
  std::filesystem::path runtime_;
  pid_t pid_ = -1;
};

}  // namespace toolkit_host_test
