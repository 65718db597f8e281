#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>

#include "platform/http/curl_calls.h"
#include "platform/http/http.h"

// Ways for tests to make the layer misbehave as a server or the platform can, and to observe it.
namespace platform::http::testing {

// The libcurl calls the layer makes; a test replaces one to make curl fail or answer otherwise.
using detail::Curl;
using detail::CurlCall;

template <typename F>
class ScopedCurlCall {
 public:
  ScopedCurlCall(CurlCall<F>& call, std::type_identity_t<F>* replacement)
      : call_(call), saved_(call.Replace(replacement)) {}
  ~ScopedCurlCall() { call_.Replace(saved_); }
  ScopedCurlCall(const ScopedCurlCall&) = delete;
  ScopedCurlCall& operator=(const ScopedCurlCall&) = delete;

 private:
  CurlCall<F>& call_;
  F* saved_;
};

// While on, every operation that must tell the waiting thread is refused as a failed wake
// refuses it: the operation fails and starts nothing. From the waiting thread too, where no wake
// is made that could fail.
void RefuseWakes(bool refuse);

// While it lives, curl reports each transfer added meanwhile as done, successfully, as soon as
// it has the response's status line, before any of the body. For servers that send their header
// block in one write.
class EndTransfersAfterHeaders {
 public:
  EndTransfersAfterHeaders();
  ~EndTransfersAfterHeaders();
  EndTransfersAfterHeaders(const EndTransfersAfterHeaders&) = delete;
  EndTransfersAfterHeaders& operator=(const EndTransfersAfterHeaders&) = delete;

 private:
  decltype(curl_multi_add_handle)* add_;
  decltype(curl_multi_remove_handle)* remove_;
  decltype(curl_multi_info_read)* info_read_;
};

// While on, removing a request's callback or closing it keeps the notification that its pending
// operation would have received (a request error when none was pending) for
// DeliverLateNotifications, which delivers it to the removed callback anyway: the one promise of
// the layer no curl call can break. Either way, discards what was kept so far.
void KeepLateNotifications(bool keep);

class ScopedLateNotifications {
 public:
  ScopedLateNotifications() { KeepLateNotifications(true); }
  ~ScopedLateNotifications() { KeepLateNotifications(false); }
  ScopedLateNotifications(const ScopedLateNotifications&) = delete;
  ScopedLateNotifications& operator=(const ScopedLateNotifications&) = delete;
};

// Delivers the kept late notifications on the calling thread and returns how many ran.
std::size_t DeliverLateNotifications();

// Called on the waiting thread after each status callback has returned, still inside the
// notification (a close waits for it too); empty to stop. Replacing it waits for a call in
// progress, so the observer must not call this itself.
void SetNotificationObserver(std::function<void(Status)> observer);

}  // namespace platform::http::testing
