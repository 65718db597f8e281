#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http/delivery_seam.h"
#include "platform/http/http.h"
#include "platform/http/proxy_route.h"
#include "platform/http/pump.h"
#include "platform/http/session.h"
#include "platform/http/timeouts.h"
#include "platform/http/transfer.h"

namespace platform::http::detail {

struct RequestTarget {
  bool secure = false;
  std::string host;
  std::uint16_t port = 0;
  std::string verb;
  std::string object;
  std::string agent;
};

// One request: the operations callers start on any thread, the response as the transfer brings
// it, and, while a thread waits on the request, the transfer performed and each operation's
// notification delivered on that thread.
class Request final : public ResponseSink {
 public:
  Request(Handle handle, std::shared_ptr<Session> session, RequestTarget target,
          Timeouts timeouts);
  ~Request();

  // Any thread.
  ErrorCode SetCallback(StatusCallback callback);
  ErrorCode SetTimeouts(const Timeouts& timeouts);
  ErrorCode AddHeaders(std::wstring_view block);
  ErrorCode Send(std::string_view body, void* context);
  ErrorCode ReceiveResponse();
  ErrorCode QueryDataAvailable();
  ErrorCode ReadData(void* buffer, std::uint32_t size);
  ErrorCode QueryHeaders(HeaderQuery query, wchar_t* buffer, std::uint32_t& length);
  void Close();
  // Performs the transfer and delivers notifications on the calling thread until `until` holds
  // (asked before and after each notification), the request is closed or bound_ms passes.
  ErrorCode Wait(const std::function<bool()>& until, int bound_ms);

 private:
  enum class Operation { kNone, kSend, kReceive, kQuery, kRead };

  struct Notification {
    Status status = Status::kRequestError;
    void* information = nullptr;
    std::uint32_t length = 0;
    std::uint32_t count = 0;
    AsyncResult result{};
    StatusCallback callback = nullptr;
    void* context = nullptr;
  };

  // The waiting thread's steps, with the pump turn held.
  void Advance();
  void StartTransfer();
  void FinishTransfer(CURLcode result);
  void FailTransfer(ErrorCode error, std::string_view reason);
  void DropTransfer();
  // The transfer has left the pump: the session lends it, and the connection the server keeps
  // open in it, to its next request.
  void ReleasePump();
  int PollMilliseconds(std::optional<Transfer::Clock::time_point> give_up) const;
  bool Deliver();  // true when a notification was delivered

  void OnRequestSent() override;
  void OnResponseHeaders(std::string block, std::string status_code) override;
  bool OnResponseBody(const char* data, std::size_t size) override;

  ErrorCode Begin(Operation operation);  // under mutex_
  ErrorCode StartOperation(Operation operation, void* buffer = nullptr, std::uint32_t size = 0);
  bool TakeCompletion(Notification& note);  // under mutex_
  void Fail(Notification& note, ApiCall call) const;
  void StopNotifications(std::unique_lock<std::mutex>& lock);
  void Finish(ErrorCode error);
  // With the debug output on, one line that says which way the request takes, and one that says
  // why the transfer failed.
  void ReportRoute() const;
  void ReportFailure(std::string_view reason) const;
  // Under mutex_: what the callback would have been told of the pending operation.
  LateNotification Undelivered() const;
  // Under mutex_: tells a waiting thread that an operation has begun; false when it cannot be
  // woken for it.
  bool Nudge();
  bool WakeWaiter();  // under mutex_
  std::string Url() const;

  const std::shared_ptr<Session> session_;  // first: the pump and transfer go back to it
  const Handle handle_;
  const RequestTarget target_;

  // Held by the thread that waits, and by a close from another thread to take the transfer back.
  std::mutex turn_mutex_;
  // The turn's from the transfer's start to its end; written under mutex_, where a wake reads it.
  std::unique_ptr<Pump> pump_;
  std::unique_ptr<Transfer> transfer_;  // the turn's
  bool transfer_begun_ = false;         // the turn's

  std::mutex mutex_;
  std::condition_variable idle_;    // in_callback_ went false
  std::condition_variable nudges_;  // wakes a waiter that sleeps with no pump
  Timeouts timeouts_;
  std::vector<std::string> headers_;
  std::string body_out_;
  std::string ca_file_;
  ProxyLookup proxy_lookup_;
  ProxyRoute proxy_;  // written by the waiting thread, before the transfer starts
  StatusCallback callback_ = nullptr;
  void* context_ = nullptr;
  bool closed_ = false;
  bool in_callback_ = false;
  std::thread::id waiter_;  // the thread inside Wait, if any
  bool polling_ = false;    // the waiter sleeps in the pump: an operation must wake it
  bool nudged_ = false;     // an operation began since the waiter last looked
  Operation pending_ = Operation::kNone;
  void* read_buffer_ = nullptr;
  std::uint32_t read_size_ = 0;
  bool send_started_ = false;
  bool send_delivered_ = false;
  bool headers_delivered_ = false;
  // The response, written by the transfer.
  bool sent_ = false;
  bool headers_final_ = false;
  bool done_ = false;
  ErrorCode error_ = kSuccess;
  std::string raw_headers_;
  std::string status_code_;
  std::string body_;
};

}  // namespace platform::http::detail
