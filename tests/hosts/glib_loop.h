#pragma once

// The GTK hosts' main loop: a GMainLoop over the default main context, the one GTK 3 and
// GTK 4 draw and dispatch their events from.
#include <glib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "tests/hosts/host_run.h"

namespace toolkit_host {

class GlibLoop : public MainLoop {
 public:
  GlibLoop();
  ~GlibLoop() override;
  GlibLoop(const GlibLoop&) = delete;
  GlibLoop& operator=(const GlibLoop&) = delete;

  // Runs until Quit; answers Quit's code.
  int Run();

  void StartTicks(std::chrono::milliseconds interval, std::function<void()> tick) override;
  void StopTicks() override;
  void After(std::chrono::milliseconds delay, std::function<void()> task) override;
  void Quit(int code) override;

 protected:
  void Wake() override;

 private:
  GMainLoop* loop_;
  std::function<void()> tick_;
  guint ticker_ = 0;
  int code_ = 1;
};

// A GTK host: its loop, and the run over its window once the window is mapped.
struct GlibHost {
  explicit GlibHost(Options options) : run(std::move(options), loop) {}
  // Called from the map handler; the run starts from the loop, out of the handler.
  void StartOnce(std::function<std::uint64_t()> windowId, HostRun::OpenFunction open) {
    if (std::exchange(started, true)) return;
    loop.After(std::chrono::milliseconds(0), [this, windowId = std::move(windowId), open = std::move(open)] {
      run.Start(windowId(), open);
    });
  }

  GlibLoop loop;
  HostRun run;
  bool started = false;
};

}  // namespace toolkit_host
