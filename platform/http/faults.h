#pragma once

#include <cstdint>

#include "platform/http/http.h"
#include "platform/http/testing.h"

// The layer's side of the test seam.
namespace platform::http::detail {

testing::Fault ActiveFault();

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

void KeepLateNotification(const LateNotification& notification);

void ObserveDelivered(Status status);

// Constructs the seam's state now, so that it outlives whoever calls this first.
void TouchFaultState();

}  // namespace platform::http::detail
