/*
 * Starts GTK once and ties it to the thread that did so. InitializeUi records the outcome and the
 * thread id, which ScreenDpi and PumpUntil rely on before they touch GDK or the main loop.
 * PumpUntil drives the default main context while it waits for a condition.
 */
#include "platform/window/ui.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace platform::window {
namespace {

std::once_flag initOnce;
std::atomic<bool> initialized{false};
std::atomic<std::thread::id> uiThread{};

}  // namespace

bool InitializeUi() {
  std::call_once(initOnce, [] {
    if (gtk_init_check(nullptr, nullptr)) {
      // Stored before initialized, so a thread that reads true there also finds the id.
      uiThread = std::this_thread::get_id();
      initialized = true;
    }
  });
  return initialized;
}

bool HasDisplay() { return initialized; }

bool IsUiThread() { return initialized && uiThread.load() == std::this_thread::get_id(); }

constexpr int kDefaultDpi = 96;

int ScreenDpi() {
  if (!initialized) return kDefaultDpi;
  const double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
  return resolution > 0 ? static_cast<int>(std::lround(resolution)) : kDefaultDpi;
}

// At 120 dpi this is 120 / 96 = 1.25; without a display it is 1.
double ScreenScale() { return static_cast<double>(static_cast<float>(ScreenDpi()) / static_cast<float>(kDefaultDpi)); }

}  // namespace platform::window

namespace platform::window {

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  if (!IsUiThread()) return done();
  bool expired = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(timeoutMs > 0 ? timeoutMs : 0));
  g_source_set_callback(
      timer, [](gpointer flag) { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; },
      &expired, nullptr);
  g_source_attach(timer, nullptr);
  // The timer wakes the blocking iteration, so this never spins and never overshoots the bound.
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  // The source points at expired on this stack frame, so it must leave the context before the
  // return.
  g_source_destroy(timer);
  g_source_unref(timer);
  return done();
}

}  // namespace platform::window
