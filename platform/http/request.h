#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/delivery_seam.h"
#include "platform/http/http.h"
#include "platform/http/proxy_route.h"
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
// it, and the delivery of each operation's notification on the layer's thread.
class Request final : public ResponseSink, public std::enable_shared_from_this<Request> {
 public:
  Request(Handle handle, RequestTarget target, Timeouts timeouts);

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

  // The layer's thread.
  CURL* StartTransfer();
  CURL* TransferHandle() const;
  bool FinishTransfer(CURLcode result);  // true: restarted for a redirect
  void FailTransfer(ErrorCode error, std::string_view reason);
  void ExpireTransfer();  // one of the layer's time-outs has passed
  void DropTransfer();
  std::optional<Transfer::Clock::time_point> TransferDeadline() const;
  void Deliver();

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
  bool PostDelivery();
  std::string Url() const;

  const Handle handle_;
  const RequestTarget target_;

  std::mutex mutex_;
  std::condition_variable idle_;  // in_callback_ went false
  Timeouts timeouts_;
  std::vector<std::string> headers_;
  std::string body_out_;
  std::string ca_file_;
  ProxyLookup proxy_lookup_;
  ProxyRoute proxy_;  // written on the layer's thread, before the transfer starts
  StatusCallback callback_ = nullptr;
  void* context_ = nullptr;
  bool closed_ = false;
  bool in_callback_ = false;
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

  std::unique_ptr<Transfer> transfer_;  // the layer's thread only
};

}  // namespace platform::http::detail
