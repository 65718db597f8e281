/*
 * Turns ticks, delayed tasks and cross-thread wake-ups into GLib sources, which are dispatched
 * while Run blocks in the main loop. Ticks repeat until StopTicks removes their source, while a
 * delayed task runs once. Post, in the base class, queues work and calls Wake, whose idle source
 * then drains that queue on the loop's thread.
 */
#include "tests/hosts/glib_loop.h"

#include <utility>

namespace toolkit_host {
namespace {

using Task = std::function<void()>;

gboolean RunOnce(gpointer task) {
  (*static_cast<Task*>(task))();
  return G_SOURCE_REMOVE;
}

void DeleteTask(gpointer task) { delete static_cast<Task*>(task); }

}  // namespace

GlibLoop::GlibLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}

GlibLoop::~GlibLoop() {
  StopTicks();
  g_main_loop_unref(loop_);
}

int GlibLoop::Run() {
  g_main_loop_run(loop_);
  return code_;
}

void GlibLoop::StartTicks(std::chrono::milliseconds interval, std::function<void()> tick) {
  tick_ = std::move(tick);
  ticker_ = g_timeout_add(
      static_cast<guint>(interval.count()),
      [](gpointer self) -> gboolean {
        static_cast<GlibLoop*>(self)->tick_();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void GlibLoop::StopTicks() {
  if (ticker_ != 0) g_source_remove(ticker_);
  // Zero means no source, so the destructor can stop again after an earlier stop.
  ticker_ = 0;
}

// g_idle_add attaches to the default context and may be called from any thread.
void GlibLoop::Wake() {
  g_idle_add(
      [](gpointer self) -> gboolean {
        static_cast<GlibLoop*>(self)->RunPosted();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GlibLoop::After(std::chrono::milliseconds delay, std::function<void()> task) {
  // GLib calls DeleteTask when it drops the source, which frees the heap copy.
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), RunOnce,
                     new Task(std::move(task)), DeleteTask);
}

void GlibLoop::Quit(int code) {
  code_ = code;
  g_main_loop_quit(loop_);
}

}  // namespace toolkit_host
