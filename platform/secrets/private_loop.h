#pragma once

// One bounded asynchronous call at a time on a private GMainContext: libsecret's answers arrive
// on it, never on the host's own loop, and its cancellable fires at the deadline.
#include "platform/secrets/libsecret_calls.h"
#include "platform/secrets/secret_service.h"

namespace platform::secrets {

class PrivateLoop {
 public:
  PrivateLoop(const LibsecretCalls& calls, Deadline deadline);
  ~PrivateLoop();
  PrivateLoop(const PrivateLoop&) = delete;
  PrivateLoop& operator=(const PrivateLoop&) = delete;

  GCancellable* Cancellable() const { return cancellable_; }
  const LibsecretCalls& Calls() const { return calls_; }
  // The callback and its data for the call to start.
  static void OnReady(GObject* source, GAsyncResult* result, gpointer self);
  // Turns the loop until the call started answers, and hands its result over (to be unreferenced).
  // A call cancelled at the deadline still answers, at once, with G_IO_ERROR_CANCELLED.
  GAsyncResult* Wait();
  bool DeadlinePassed() const { return deadlinePassed_; }

 private:
  static gboolean OnDeadline(gpointer self);

  const LibsecretCalls& calls_;
  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* timer_;
  GAsyncResult* result_ = nullptr;
  bool deadlinePassed_ = false;
};

}  // namespace platform::secrets
