/*
 * Waits for descriptors while keeping the host's GLib loop turning, through function pointers
 * looked up in the GLib already loaded. LoadedGlib supplies those pointers to everything else
 * here. WaitReadable attaches short-lived sources to the default context and turns it itself,
 * falling back to plain poll when it cannot. HostLoop and HostLoopWatch serve longer use: one
 * holds a context reference, the other keeps a source attached until Stop.
 */
#include "platform/ipc/host_wait.h"

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/library/module.h"

namespace platform::ipc {

namespace {

// GLib's loop calls, taken from the GLib the host already has: a host without it runs no GLib
// loop to keep turning, and the plug-in does not bring it in.
#define QRV_HOST_LOOP_FUNCTIONS(X) \
  X(g_main_context_default)        \
  X(g_main_context_ref_thread_default) \
  X(g_main_context_unref)          \
  X(g_main_context_acquire)        \
  X(g_main_context_release)        \
  X(g_main_context_iteration)      \
  X(g_unix_fd_source_new)          \
  X(g_timeout_source_new)          \
  X(g_source_set_callback)         \
  X(g_source_attach)               \
  X(g_source_set_priority)         \
  X(g_source_destroy)              \
  X(g_source_unref)

// One slot per listed function, typed from GLib's own declarations, so calls through it are
// checked like direct ones.
struct HostLoopCalls {
#define QRV_HOST_LOOP_SLOT(name) decltype(&::name) name = nullptr;
  QRV_HOST_LOOP_FUNCTIONS(QRV_HOST_LOOP_SLOT)
#undef QRV_HOST_LOOP_SLOT
};

// All or nothing: a single missing function gives nullopt, so callers need not test each slot.
std::optional<HostLoopCalls> ResolveHostLoop(const library::Module& glib) {
  HostLoopCalls calls;
  bool complete = true;
#define QRV_HOST_LOOP_RESOLVE(name) complete = complete && glib.Resolve(#name, calls.name);
  QRV_HOST_LOOP_FUNCTIONS(QRV_HOST_LOOP_RESOLVE)
#undef QRV_HOST_LOOP_RESOLVE
  if (!complete) return std::nullopt;
  return calls;
}

// Looked for at every wait until found: a host may load GLib after its first dialog.
const HostLoopCalls* LoadedGlib() {
  static std::mutex mutex;
  // Once set it is never reset, so the pointer handed out stays valid after the lock is released.
  static std::optional<HostLoopCalls> found;
  std::lock_guard lock(mutex);
  if (!found) {
    // This Module closes its handle at the end of the block; the library is opened with
    // RTLD_NODELETE, so the resolved pointers outlive it.
    const library::Module glib = library::Module::FindLoadedSystemLibrary("libglib-2.0.so.0");
    if (glib.IsLoaded()) found = ResolveHostLoop(glib);
  }
  return found ? &*found : nullptr;
}

struct WaitState {
  bool readable = false;
  bool timedOut = false;
};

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
  // poll reports a hang-up or an error without being asked, so a peer that closed also counts as
  // readable.
  return ::poll(polled.data(), polled.size(), timeoutMs) > 0;
}

// Allocated by Start and owned by the source, which frees it through FreeWatchTarget.
struct WatchTarget {
  void (*onReady)(std::uintptr_t);
  std::uintptr_t tag;
};

gboolean OnWatchReady(gint, GIOCondition, gpointer data) {
  const auto* target = static_cast<const WatchTarget*>(data);
  // onReady may call Stop, so nothing is read from the target after this call.
  target->onReady(target->tag);
  return G_SOURCE_CONTINUE;
}

void FreeWatchTarget(gpointer data) { delete static_cast<WatchTarget*>(data); }

}  // namespace

HostLoop HostLoop::ThreadDefault() {
  const HostLoopCalls* glib = LoadedGlib();
  return glib != nullptr ? HostLoop(glib->g_main_context_ref_thread_default()) : HostLoop();
}

HostLoop::~HostLoop() {
  // A non-null context can only have come from a GLib that was found, so LoadedGlib is not null
  // here or in the methods below.
  if (context_ != nullptr) LoadedGlib()->g_main_context_unref(static_cast<GMainContext*>(context_));
}

HostLoop::HostLoop(HostLoop&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

HostLoop& HostLoop::operator=(HostLoop&& other) noexcept {
  // The old context passes to other and is released when other is destroyed.
  std::swap(context_, other.context_);
  return *this;
}

bool HostLoop::Acquire() const {
  return context_ != nullptr && LoadedGlib()->g_main_context_acquire(static_cast<GMainContext*>(context_));
}

void HostLoop::Release() const {
  LoadedGlib()->g_main_context_release(static_cast<GMainContext*>(context_));
}

// done is tested before each turn, and a turn blocks until some source is ready. Whatever makes
// done true must therefore also wake the context.
void HostLoop::TurnUntil(const std::function<bool()>& done) const {
  const HostLoopCalls* glib = LoadedGlib();
  while (!done()) glib->g_main_context_iteration(static_cast<GMainContext*>(context_), TRUE);
}

void HostLoopWatch::Start(const HostLoop& loop, int fd, void (*onReady)(std::uintptr_t), std::uintptr_t tag) {
  // A second Start replaces the first watch, even when the new loop is empty.
  Stop();
  const HostLoopCalls* glib = LoadedGlib();
  if (!loop || glib == nullptr) return;
  GSource* source = glib->g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
  glib->g_source_set_callback(source, G_SOURCE_FUNC(OnWatchReady), new WatchTarget{onReady, tag}, FreeWatchTarget);
  // Below the toolkits' layout and drawing, so a busy dialog never starves the host's window.
  glib->g_source_set_priority(source, G_PRIORITY_HIGH_IDLE + 30);
  // Attached last: a loop turning on another thread may dispatch the source from here on, so its
  // callback and priority must be set already.
  glib->g_source_attach(source, static_cast<GMainContext*>(loop.context_));
  source_ = source;
}

void HostLoopWatch::Stop() {
  if (source_ == nullptr) return;
  const HostLoopCalls* glib = LoadedGlib();
  // Destroying detaches the source from the context; the unref then gives up the reference kept
  // since Start.
  glib->g_source_destroy(static_cast<GSource*>(source_));
  glib->g_source_unref(static_cast<GSource*>(source_));
  source_ = nullptr;
}

bool WaitReadable(std::initializer_list<int> fds, int timeoutMs) {
  const HostLoopCalls* glib = LoadedGlib();
  if (glib == nullptr) return PollReadable(fds, timeoutMs);
  GMainContext* context = glib->g_main_context_default();
  // Another thread runs the default loop: this thread has no loop of its own to keep turning.
  if (!glib->g_main_context_acquire(context)) return PollReadable(fds, timeoutMs);
  WaitState state;
  std::vector<GSource*> sources;
  for (const int fd : fds) {
    GSource* source =
        glib->g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    glib->g_source_set_callback(source, G_SOURCE_FUNC(OnReadable), &state, nullptr);
    sources.push_back(source);
  }
  // With a negative timeout no timer is added, and only a descriptor can end the wait.
  if (timeoutMs >= 0) {
    GSource* source = glib->g_timeout_source_new(static_cast<guint>(timeoutMs));
    glib->g_source_set_callback(source, OnTimeout, &state, nullptr);
    sources.push_back(source);
  }
  for (GSource* source : sources) glib->g_source_attach(source, context);
  while (!state.readable && !state.timedOut) glib->g_main_context_iteration(context, TRUE);
  // The callbacks point at state on this stack, so every source must be gone before returning,
  // including those that never fired.
  for (GSource* source : sources) {
    glib->g_source_destroy(source);
    glib->g_source_unref(source);
  }
  glib->g_main_context_release(context);
  // If a descriptor and the timeout fire in the same turn, the descriptor wins.
  return state.readable;
}

}  // namespace platform::ipc
