#include "platform/http/request.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/debug/output.h"
#include "platform/http/engine.h"
#include "platform/http/delivery_seam.h"
#include "platform/http/url_text.h"
#include "platform/http/worker.h"

namespace platform::http::detail {
namespace {

// Unread body the request holds before the transfer pauses for the reader.
constexpr std::size_t kBodyLimit = 256 * 1024;

}  // namespace

Request::Request(Handle handle, RequestTarget target, Timeouts timeouts)
    : handle_(handle), target_(std::move(target)), timeouts_(timeouts) {}

ErrorCode Request::SetCallback(StatusCallback callback) {
  std::unique_lock lock(mutex_);
  if (closed_) return kErrorInvalidHandle;
  if (callback == nullptr) {
    StopNotifications(lock);
    return kSuccess;
  }
  callback_ = callback;
  // An operation may have completed while there was no callback to tell; with none pending,
  // there is nothing to tell.
  const bool pending = pending_ != Operation::kNone;
  lock.unlock();
  if (pending) PostDelivery();
  return kSuccess;
}

ErrorCode Request::SetTimeouts(const Timeouts& timeouts) {
  std::lock_guard lock(mutex_);
  if (closed_) return kErrorInvalidHandle;
  if (send_started_) return kErrorIncorrectHandleState;
  timeouts_ = timeouts;
  return kSuccess;
}

ErrorCode Request::AddHeaders(std::wstring_view block) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= block.size();) {
    const auto end = std::min(block.find(L"\r\n", start), block.size());
    const std::wstring_view line = block.substr(start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    const auto colon = line.find(L':');
    if (colon == 0 || colon == std::wstring_view::npos ||
        line.find_first_of(L"\r\n") != std::wstring_view::npos ||
        line.substr(0, colon).find_first_of(L" \t") != std::wstring_view::npos) {
      return kErrorInvalidHeader;
    }
    lines.push_back(ToUtf8(line));
  }
  std::lock_guard lock(mutex_);
  if (closed_) return kErrorInvalidHandle;
  if (send_started_) return kErrorIncorrectHandleState;
  headers_.insert(headers_.end(), lines.begin(), lines.end());
  return kSuccess;
}

ErrorCode Request::Send(std::string_view body, void* context) {
  const char* ca_file = std::getenv("SSL_CERT_FILE");
  {
    std::lock_guard lock(mutex_);
    if (const ErrorCode error = Begin(Operation::kSend); error != kSuccess) return error;
    send_started_ = true;
    body_out_ = body;
    ca_file_ = ca_file != nullptr ? ca_file : "";
    context_ = context;
  }
  Post([self = shared_from_this()](Worker& worker) { worker.Start(self); });
  return kSuccess;
}

ErrorCode Request::ReceiveResponse() { return StartOperation(Operation::kReceive); }

ErrorCode Request::QueryDataAvailable() { return StartOperation(Operation::kQuery); }

ErrorCode Request::ReadData(void* buffer, std::uint32_t size) {
  if (buffer == nullptr && size > 0) return kErrorInvalidParameter;
  return StartOperation(Operation::kRead, buffer, size);
}

ErrorCode Request::QueryHeaders(HeaderQuery query, wchar_t* buffer, std::uint32_t& length) {
  std::wstring text;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return kErrorInvalidHandle;
    if (!headers_delivered_) return kErrorIncorrectHandleState;
    switch (query) {
      case HeaderQuery::kRawHeadersCrlf:
        text = Latin1ToWide(raw_headers_);
        break;
      case HeaderQuery::kStatusCode:
        text = Latin1ToWide(status_code_);
        break;
      default:
        return kErrorInvalidParameter;
    }
  }
  const auto needed = static_cast<std::uint32_t>(text.size() + 1);
  if (buffer == nullptr || length < needed) {
    length = needed;
    return kErrorInsufficientBuffer;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = L'\0';
  length = needed - 1;
  return kSuccess;
}

void Request::Close() {
  bool transferring = false;
  proxy_lookup_.Cancel();
  {
    std::unique_lock lock(mutex_);
    closed_ = true;
    StopNotifications(lock);
    // A finished transfer has already left the layer's thread: there is nothing to take back.
    transferring = !done_;
  }
  if (transferring) Post([self = shared_from_this()](Worker& worker) { worker.Remove(self); });
}

CURL* Request::StartTransfer() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return nullptr;
  }
  // Asked outside the lock, so that a close can cancel a lookup that waits on the desktop (a
  // proxy script slow to come); the layer's other requests wait meanwhile.
  ProxyRoute route = proxy_lookup_.Find(Url(), target_.secure, target_.host);
  TransferOptions options;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return nullptr;
    proxy_ = std::move(route);
    options.proxy = proxy_.curl_proxy;
    options.url = Url();
    options.verb = target_.verb;
    options.headers = headers_;
    options.body = std::move(body_out_);
    options.agent = target_.agent;
    options.ca_file = ca_file_;
    options.timeouts = timeouts_;
  }
  ReportRoute();
  if (!proxy_.failure.empty()) {
    FailTransfer(kErrorAutoProxyServiceError, proxy_.failure);
    return nullptr;
  }
  transfer_ = std::make_unique<Transfer>(*this, std::move(options));
  if (transfer_->easy() == nullptr) {
    FailTransfer(kErrorInternal, "curl could not make a transfer");
    return nullptr;
  }
  return transfer_->easy();
}

CURL* Request::TransferHandle() const { return transfer_ ? transfer_->easy() : nullptr; }

bool Request::FinishTransfer(CURLcode result) {
  if (!transfer_) return false;
  if (transfer_->FollowRedirect()) return true;
  const ErrorCode error = transfer_->Outcome(result);
  if (error != kSuccess) ReportFailure(transfer_->FailureReason(result));
  transfer_.reset();
  Finish(error);
  return false;
}

void Request::FailTransfer(ErrorCode error, std::string_view reason) {
  ReportFailure(reason);
  transfer_.reset();
  Finish(error);
}

void Request::ExpireTransfer() {
  FailTransfer(kErrorTimeout, transfer_ ? transfer_->TimeoutReason() : "timed out");
}

void Request::ReportRoute() const {
  if (!debug::DebugOutputWanted() || !proxy_.failure.empty()) return;
  debug::OutputDebugLine("HTTP " + target_.verb + " to " + target_.host + " goes " +
                         (proxy_.curl_proxy.empty() ? proxy_.shown : "through " + proxy_.shown));
}

void Request::ReportFailure(std::string_view reason) const {
  if (!debug::DebugOutputWanted()) return;
  const std::string through = proxy_.curl_proxy.empty() ? "" : " through " + proxy_.shown;
  debug::OutputDebugLine("HTTP " + target_.verb + " to " + target_.host + through +
                         " failed: " + std::string(reason));
}

void Request::DropTransfer() { transfer_.reset(); }

std::optional<Transfer::Clock::time_point> Request::TransferDeadline() const {
  return transfer_ ? transfer_->Deadline() : std::nullopt;
}

void Request::Deliver() {
  Notification note;
  bool drained = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || callback_ == nullptr || !TakeCompletion(note)) return;
    in_callback_ = true;
    drained = body_.size() < kBodyLimit;
  }
  if (drained && transfer_ && transfer_->paused()) transfer_->Resume();
  note.callback(handle_, note.context, note.status, note.information, note.length);
  ObserveDelivered(note.status);
  {
    std::lock_guard lock(mutex_);
    in_callback_ = false;
  }
  idle_.notify_all();
}

void Request::OnRequestSent() {
  std::lock_guard lock(mutex_);
  sent_ = true;
}

void Request::OnResponseHeaders(std::string block, std::string status_code) {
  std::lock_guard lock(mutex_);
  raw_headers_ = std::move(block);
  status_code_ = std::move(status_code);
  headers_final_ = true;
}

bool Request::OnResponseBody(const char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  if (body_.size() >= kBodyLimit) return false;
  body_.append(data, size);
  return true;
}

ErrorCode Request::Begin(Operation operation) {
  if (closed_) return kErrorInvalidHandle;
  bool in_order = false;
  switch (operation) {
    case Operation::kSend:
      in_order = !send_started_;
      break;
    case Operation::kReceive:
      in_order = send_delivered_ && !headers_delivered_;
      break;
    case Operation::kQuery:
    case Operation::kRead:
      in_order = headers_delivered_;
      break;
    case Operation::kNone:
      break;
  }
  if (!in_order || pending_ != Operation::kNone) return kErrorIncorrectHandleState;
  pending_ = operation;
  return kSuccess;
}

ErrorCode Request::StartOperation(Operation operation, void* buffer, std::uint32_t size) {
  // Held until the delivery is queued, so that the layer's thread cannot complete an operation
  // that is then refused.
  std::lock_guard lock(mutex_);
  if (const ErrorCode error = Begin(operation); error != kSuccess) return error;
  read_buffer_ = buffer;
  read_size_ = size;
  // A layer's thread that cannot be woken would hold the notification back for its longest wait;
  // the operation is refused instead, and nothing follows it.
  if (!PostDelivery()) {
    pending_ = Operation::kNone;
    return kErrorInternal;
  }
  return kSuccess;
}

bool Request::TakeCompletion(Notification& note) {
  const auto data_available = [&note](std::size_t count) {
    note.status = Status::kDataAvailable;
    note.count = static_cast<std::uint32_t>(count);
    note.information = &note.count;
    note.length = sizeof(note.count);
  };
  const bool complete = done_ && error_ == kSuccess;
  switch (pending_) {
    case Operation::kNone:
      return false;
    case Operation::kSend:
      if (sent_ || headers_final_ || complete) {
        note.status = Status::kSendRequestComplete;
        send_delivered_ = true;
      } else if (done_) {
        Fail(note, ApiCall::kSendRequest);
      } else {
        return false;
      }
      break;
    case Operation::kReceive:
      if (headers_final_) {
        note.status = Status::kHeadersAvailable;
        headers_delivered_ = true;
      } else if (done_) {
        Fail(note, ApiCall::kReceiveResponse);
      } else {
        return false;
      }
      break;
    case Operation::kQuery:
      if (!body_.empty() || complete) {
        data_available(body_.size());
      } else if (done_) {
        Fail(note, ApiCall::kQueryDataAvailable);
      } else {
        return false;
      }
      break;
    case Operation::kRead:
      if (!body_.empty() || complete || read_size_ == 0) {
        const std::size_t count = std::min<std::size_t>(read_size_, body_.size());
        if (count > 0) std::memcpy(read_buffer_, body_.data(), count);
        body_.erase(0, count);
        note.status = Status::kReadComplete;
        note.information = read_buffer_;
        note.length = static_cast<std::uint32_t>(count);
      } else if (done_) {
        Fail(note, ApiCall::kReadData);
      } else {
        return false;
      }
      break;
  }
  pending_ = Operation::kNone;
  note.callback = callback_;
  note.context = context_;
  return true;
}

void Request::Fail(Notification& note, ApiCall call) const {
  note.status = Status::kRequestError;
  // A transfer that ended cleanly without a complete answer had no readable response.
  note.result = AsyncResult{call, error_ != kSuccess ? error_ : kErrorInvalidServerResponse};
  note.information = &note.result;
  note.length = sizeof(note.result);
}

void Request::StopNotifications(std::unique_lock<std::mutex>& lock) {
  if (callback_ != nullptr) CallbackRemoved(Undelivered());
  callback_ = nullptr;
  // The callback itself may close its request; only another thread waits for it to return.
  if (!OnLayerThread()) idle_.wait(lock, [this] { return !in_callback_; });
}

void Request::Finish(ErrorCode error) {
  std::lock_guard lock(mutex_);
  done_ = true;
  error_ = error;
}

LateNotification Request::Undelivered() const {
  LateNotification late;
  late.callback = callback_;
  late.context = context_;
  late.request = handle_;
  switch (pending_) {
    case Operation::kSend:
      late.status = Status::kSendRequestComplete;
      break;
    case Operation::kReceive:
      late.status = Status::kHeadersAvailable;
      break;
    case Operation::kQuery:
      late.status = Status::kDataAvailable;
      break;
    case Operation::kRead:
      late.status = Status::kReadComplete;
      late.buffer = read_buffer_;
      late.length = read_size_;
      break;
    case Operation::kNone:
      break;
  }
  return late;
}

bool Request::PostDelivery() {
  return Post([self = shared_from_this()](Worker&) { self->Deliver(); });
}

std::string Request::Url() const {
  const bool literal_v6 = target_.host.find(':') != std::string::npos;
  return std::string(target_.secure ? "https://" : "http://") + (literal_v6 ? "[" : "") +
         target_.host + (literal_v6 ? "]" : "") + ":" + std::to_string(target_.port) +
         target_.object;
}

}  // namespace platform::http::detail
