#pragma once

#include <cstdint>

#include "platform/http/http.h"

// The layer's side of the delivery seam: what a removed callback was still owed, and each
// notification once delivered.
namespace platform::http::detail {

struct LateNotification {
  StatusCallback callback = nullptr;
  void* context = nullptr;
  Handle request;
  Status status = Status::kRequestError;
  std::uint32_t count = 0;                                              // kDataAvailable
  void* buffer = nullptr;                                               // kReadComplete
  std::uint32_t length = 0;                                             // kReadComplete
  AsyncResult result{ApiCall::kSendRequest, kErrorOperationCancelled};  // kRequestError
};

// A request's callback is being removed, owed this; kept only while a test asks for it.
void CallbackRemoved(const LateNotification& notification);

void ObserveDelivered(Status status);

// Constructs the seam's state now, so that it outlives whoever calls this first.
void TouchSeamState();

}  // namespace platform::http::detail
