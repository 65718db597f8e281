/*
 * Runs asynchronous GIO calls to completion on the calling thread, with one deadline for all calls
 * made through the same object. The constructor arms a timer and makes a private context the
 * thread's default; a caller then starts a call with Cancellable and OnReady, and Wait turns the
 * context until OnReady has stored the result.
 */
#include "platform/secrets/private_loop.h"

#include <algorithm>
#include <utility>

namespace platform::secrets {

PrivateLoop::PrivateLoop(Deadline deadline)
    : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A deadline already past gives a negative count, which would wrap to a huge unsigned delay.
  // Clamped, -5 ms becomes 0 and the timer fires as soon as the loop turns.
  timer_ = g_timeout_source_new(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
  g_source_set_callback(timer_, &PrivateLoop::OnDeadline, this, nullptr);
  g_source_attach(timer_, context_);
  // GIO delivers a call's answer to the context that was the thread's default when the call
  // started, so this must precede any call.
  g_main_context_push_thread_default(context_);
}

PrivateLoop::~PrivateLoop() {
  // Must happen on the thread that pushed the context.
  g_main_context_pop_thread_default(context_);
  // Detaches the timer, whose callback data is this object; dropping the reference alone would
  // leave it attached.
  g_source_destroy(timer_);
  g_source_unref(timer_);
  g_object_unref(cancellable_);
  g_main_context_unref(context_);
}

void PrivateLoop::OnReady(GObject*, GAsyncResult* result, gpointer self) {
  // GIO lends the result only for the length of the callback, so a reference is kept for Wait to
  // hand over.
  static_cast<PrivateLoop*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean PrivateLoop::OnDeadline(gpointer self) {
  auto* loop = static_cast<PrivateLoop*>(self);
  loop->deadlinePassed_ = true;
  g_cancellable_cancel(loop->cancellable_);
  return G_SOURCE_REMOVE;
}

GAsyncResult* PrivateLoop::Wait() {
  while (result_ == nullptr) g_main_context_iteration(context_, TRUE);
  // Clearing the field readies the loop for the next call; otherwise the next Wait would return at
  // once with this old result.
  return std::exchange(result_, nullptr);
}

}  // namespace platform::secrets
