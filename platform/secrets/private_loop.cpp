#include "platform/secrets/private_loop.h"

#include <algorithm>
#include <utility>

namespace platform::secrets {

PrivateLoop::PrivateLoop(const LibsecretCalls& calls, Deadline deadline)
    : calls_(calls), context_(calls.g_main_context_new()), cancellable_(calls.g_cancellable_new()) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  timer_ = calls_.g_timeout_source_new(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
  calls_.g_source_set_callback(timer_, &PrivateLoop::OnDeadline, this, nullptr);
  calls_.g_source_attach(timer_, context_);
  calls_.g_main_context_push_thread_default(context_);
}

PrivateLoop::~PrivateLoop() {
  calls_.g_main_context_pop_thread_default(context_);
  calls_.g_source_destroy(timer_);
  calls_.g_source_unref(timer_);
  calls_.g_object_unref(cancellable_);
  calls_.g_main_context_unref(context_);
}

void PrivateLoop::OnReady(GObject*, GAsyncResult* result, gpointer self) {
  auto* loop = static_cast<PrivateLoop*>(self);
  // In parentheses: GLib's header makes g_object_ref a macro of the same name.
  loop->result_ = static_cast<GAsyncResult*>((loop->calls_.g_object_ref)(result));
}

gboolean PrivateLoop::OnDeadline(gpointer self) {
  auto* loop = static_cast<PrivateLoop*>(self);
  loop->deadlinePassed_ = true;
  loop->calls_.g_cancellable_cancel(loop->cancellable_);
  return G_SOURCE_REMOVE;
}

GAsyncResult* PrivateLoop::Wait() {
  while (result_ == nullptr) calls_.g_main_context_iteration(context_, TRUE);
  return std::exchange(result_, nullptr);
}

}  // namespace platform::secrets
