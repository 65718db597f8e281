/*
 * WaitReadable waits in one of two ways, depending on whether this thread can own GLib's default
 * context. If it can, each descriptor and the timeout become a source on that context, and the
 * loop turns until a callback sets a flag in WaitState. If not, a plain poll does the waiting. The
 * sources point at a WaitState on the stack, so they are destroyed before the function returns.
 */
#include "platform/ipc/host_wait.h"

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>

#include <vector>

namespace platform::ipc {

namespace {

struct WaitState {
  bool readable = false;
  bool timedOut = false;
};

// Runs inside the loop's iteration on the waiting thread, so the flag needs no lock.
gboolean OnReadable(gint, GIOCondition, gpointer data) {
  static_cast<WaitState*>(data)->readable = true;
  return G_SOURCE_REMOVE;
}

gboolean OnTimeout(gpointer data) {
  static_cast<WaitState*>(data)->timedOut = true;
  return G_SOURCE_REMOVE;
}

bool PollReadable(std::initializer_list<int> fds, int timeoutMs) {
  std::vector<pollfd> polled;
  for (const int fd : fds) polled.push_back({fd, POLLIN, 0});
  // poll reports a hang-up or an error without being asked, so a closed peer counts as readable
  // here too.
  return ::poll(polled.data(), polled.size(), timeoutMs) > 0;
}

}  // namespace

bool WaitReadable(std::initializer_list<int> fds, int timeoutMs) {
  GMainContext* context = g_main_context_default();
  // Another thread runs the default loop: this thread has no loop of its own to keep turning.
  if (!g_main_context_acquire(context)) return PollReadable(fds, timeoutMs);
  WaitState state;
  std::vector<GSource*> sources;
  for (const int fd : fds) {
    GSource* source = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(source, G_SOURCE_FUNC(OnReadable), &state, nullptr);
    sources.push_back(source);
  }
  // A negative timeout adds no source, so only a descriptor can end the loop.
  if (timeoutMs >= 0) {
    GSource* source = g_timeout_source_new(static_cast<guint>(timeoutMs));
    g_source_set_callback(source, OnTimeout, &state, nullptr);
    sources.push_back(source);
  }
  for (GSource* source : sources) g_source_attach(source, context);
  while (!state.readable && !state.timedOut) g_main_context_iteration(context, TRUE);
  for (GSource* source : sources) {
    // A source that has fired is already removed, and destroying it again does nothing. The unref
    // drops the reference held since its creation.
    g_source_destroy(source);
    g_source_unref(source);
  }
  g_main_context_release(context);
  return state.readable;
}

}  // namespace platform::ipc
