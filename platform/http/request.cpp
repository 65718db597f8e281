#include "platform/http/request.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/debug/output.h"
#include "platform/http/delivery_seam.h"
#include "platform/http/url_text.h"

namespace platform::http::detail {
namespace {

// Unread body the request holds before the transfer pauses for the reader.
constexpr std::size_t kBodyLimit = 256 * 1024;

// Sockets and begun operations wake the waiter earlier; this only bounds a sleep for a deadline.
constexpr int kLongestPollMs = 1000;

std::atomic<bool> wakesRefused{false};

}  // namespace

Request::Request(Handle handle, std::shared_ptr<Session> session, RequestTarget target,
                 Timeouts timeouts)
    : session_(std::move(session)), handle_(handle), target_(std::move(target)),
      timeouts_(timeouts) {}

Request::~Request() { DropTransfer(); }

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
  if (pending_ != Operation::kNone) Nudge();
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
  // For "A: 1", CR LF, "B: 2" (10 characters) start goes 0, 6, 12 and the loop ends; a trailing CR
  // LF only yields an empty line, which is skipped.
  for (std::size_t start = 0; start <= block.size();) {
    const auto end = std::min(block.find(L"\r\n", start), block.size());
    const std::wstring_view line = block.substr(start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    const auto colon = line.find(L':');
    // A lone CR or LF is refused because it could start another header on the wire. One bad line
    // rejects the whole block, since nothing is stored before all lines have passed.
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
    Nudge();
  }
  return kSuccess;
}

ErrorCode Request::ReceiveResponse() { return StartOperation(Operation::kReceive); }

ErrorCode Request::QueryDataAvailable() { return StartOperation(Operation::kQuery); }

ErrorCode Request::ReadData(void* buffer, std::uint32_t size) {
  // A null buffer is accepted only for a read of 0 bytes, which copies nothing.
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
  // For "200" needed is 4: a capacity of 3 fails and sets length to 4, a capacity of 4 succeeds
  // and sets length to 3.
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
  proxy_lookup_.Cancel();
  {
    std::unique_lock lock(mutex_);
    closed_ = true;
    StopNotifications(lock);
    // From inside the callback the wait lets the transfer go once the callback has returned.
    if (waiter_ == std::this_thread::get_id()) return;
    WakeWaiter();
  }
  // A waiter on another thread sees the close and leaves its turn; the transfer, and with it
  // the connection of an unfinished exchange, goes now.
  std::lock_guard turn(turn_mutex_);
  DropTransfer();
}

ErrorCode Request::Wait(const std::function<bool()>& until, int bound_ms) {
  {
    std::lock_guard lock(mutex_);
    if (waiter_ == std::this_thread::get_id()) return kErrorIncorrectHandleState;
  }
  std::lock_guard turn(turn_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (closed_) return kErrorInvalidHandle;
    waiter_ = std::this_thread::get_id();
  }
  std::optional<Transfer::Clock::time_point> give_up;
  if (bound_ms >= 0) give_up = Transfer::Clock::now() + std::chrono::milliseconds(bound_ms);
  ErrorCode result = kErrorTimeout;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      nudged_ = false;
      if (closed_) {
        result = kErrorInvalidHandle;
        break;
      }
    }
    if (until()) {
      result = kSuccess;
      break;
    }
    Advance();
    bool met = false;
    while (!met && Deliver()) met = until();
    if (met) {
      result = kSuccess;
      break;
    }
    if (give_up && Transfer::Clock::now() >= *give_up) break;
    const int sleep_ms = PollMilliseconds(give_up);
    {
      std::unique_lock lock(mutex_);
      if (nudged_ || closed_) continue;
      polling_ = true;
      // Without a transfer nothing but another thread's operation or close can come.
      if (!pump_) {
        nudges_.wait_for(lock, std::chrono::milliseconds(sleep_ms),
                         [this] { return nudged_ || closed_; });
        polling_ = false;
        continue;
      }
    }
    pump_->Poll(sleep_ms);
    std::lock_guard lock(mutex_);
    polling_ = false;
  }
  bool closed = false;
  {
    std::lock_guard lock(mutex_);
    waiter_ = std::thread::id();
    closed = closed_;
  }
  if (closed) DropTransfer();
  return result;
}

void Request::Advance() {
  if (!transfer_begun_) {
    {
      std::lock_guard lock(mutex_);
      if (!send_started_) return;
    }
    transfer_begun_ = true;
    StartTransfer();
  }
  if (!transfer_) return;
  if (const std::optional<CURLcode> result = pump_->Perform()) {
    pump_->Remove();
    FinishTransfer(*result);
    return;
  }
  const auto deadline = transfer_->Deadline();
  if (deadline && Transfer::Clock::now() >= *deadline)
    FailTransfer(kErrorTimeout, transfer_->TimeoutReason());
}

int Request::PollMilliseconds(std::optional<Transfer::Clock::time_point> give_up) const {
  auto wait = std::chrono::milliseconds(kLongestPollMs);
  const auto now = Transfer::Clock::now();
  for (const auto& limit : {transfer_ ? transfer_->Deadline() : std::nullopt, give_up}) {
    if (!limit) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*limit - now);
    wait = std::clamp(left, std::chrono::milliseconds(0), wait);
  }
  return static_cast<int>(wait.count());
}

void Request::StartTransfer() {
  // Asked outside the lock, so that a close can cancel a lookup that waits on the desktop (a
  // proxy script slow to come).
  ProxyRoute route = proxy_lookup_.Find(Url(), target_.secure, target_.host);
  TransferOptions options;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    proxy_ = std::move(route);
    options.proxy = proxy_.curl_proxy;
    options.url = Url();
    options.verb = target_.verb;
    options.headers = headers_;
    options.body = std::move(body_out_);
    options.agent = target_.agent;
    options.ca_file = ca_file_;
    options.timeouts = timeouts_;
    options.share = session_->share();
  }
  ReportRoute();
  if (!proxy_.failure.empty()) {
    FailTransfer(kErrorAutoProxyServiceError, proxy_.failure);
    return;
  }
  std::unique_ptr<Pump> pump = session_->TakePump();
  if (!pump->usable()) {
    FailTransfer(kErrorInternal, "curl could not make a multi handle");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    pump_ = std::move(pump);
  }
  transfer_ = std::make_unique<Transfer>(*this, std::move(options));
  if (transfer_->easy() == nullptr) {
    FailTransfer(kErrorInternal, "curl could not make a transfer");
  } else if (!pump_->Add(transfer_->easy())) {
    FailTransfer(kErrorInternal, "curl refused the transfer");
  }
}

void Request::FinishTransfer(CURLcode result) {
  if (transfer_->FollowRedirect()) {
    if (!pump_->Add(transfer_->easy()))
      FailTransfer(kErrorInternal, "curl refused the redirected transfer");
    return;
  }
  const ErrorCode error = transfer_->Outcome(result);
  if (error != kSuccess) ReportFailure(transfer_->FailureReason(result));
  transfer_.reset();
  ReleasePump();
  Finish(error);
}

void Request::FailTransfer(ErrorCode error, std::string_view reason) {
  ReportFailure(reason);
  if (pump_) pump_->Remove();
  transfer_.reset();
  ReleasePump();
  Finish(error);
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

// An unfinished transfer leaves the pump with its connection closed.
void Request::DropTransfer() {
  if (pump_) pump_->Remove();
  transfer_.reset();
  ReleasePump();
}

void Request::ReleasePump() {
  std::unique_ptr<Pump> pump;
  {
    std::lock_guard lock(mutex_);
    pump = std::move(pump_);
  }
  session_->GiveBack(std::move(pump));
}

bool Request::Deliver() {
  Notification note;
  bool drained = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || callback_ == nullptr || !TakeCompletion(note)) return false;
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
  return true;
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
  // False means none of the data was taken. The test precedes the append, so the buffer can pass
  // the limit by one chunk: with 262,143 bytes held, 16,384 more are accepted, making 278,527, and
  // the next chunk is refused.
  if (body_.size() >= kBodyLimit) return false;
  body_.append(data, size);
  return true;
}

// The caller holds the mutex. An operation is accepted only in its turn and while no other is
// pending.
ErrorCode Request::Begin(Operation operation) {
  if (closed_) return kErrorInvalidHandle;
  bool in_order = false;
  switch (operation) {
    case Operation::kSend:
      in_order = !send_started_;
      break;
    case Operation::kReceive:
      // Tests what has been reported, not what has arrived: a receive is refused until the send's
      // notification is being delivered, even if the answer is already here.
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
  // Held until the waiter is told, so that it cannot complete an operation that is then refused.
  std::lock_guard lock(mutex_);
  if (const ErrorCode error = Begin(operation); error != kSuccess) return error;
  read_buffer_ = buffer;
  read_size_ = size;
  // A waiter that cannot be woken would hold the notification back for its longest sleep; the
  // operation is refused instead, and nothing follows it.
  if (!Nudge()) {
    pending_ = Operation::kNone;
    return kErrorInternal;
  }
  return kSuccess;
}

// Called with the mutex held. Returns false and leaves the operation pending while it cannot be
// completed yet; otherwise fills the note and clears the operation.
bool Request::TakeCompletion(Notification& note) {
  const auto data_available = [&note](std::size_t count) {
    note.status = Status::kDataAvailable;
    note.count = static_cast<std::uint32_t>(count);
    // Points into the note itself, so the note must stay in place until the callback has returned.
    note.information = &note.count;
    note.length = sizeof(note.count);
  };
  const bool complete = done_ && error_ == kSuccess;
  switch (pending_) {
    case Operation::kNone:
      return false;
    case Operation::kSend:
      // A server may answer before the whole body has gone out, so final headers also complete the
      // send.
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
      // Bytes already buffered are offered even after the transfer has failed; the error is
      // reported once the buffer is empty.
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
        // With 300 bytes held and 100 asked for, 100 are copied and 200 stay for the next read;
        // asking for 500 returns 300 without waiting for more.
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
  if (waiter_ != std::this_thread::get_id()) idle_.wait(lock, [this] { return !in_callback_; });
}

void Request::Finish(ErrorCode error) {
  std::lock_guard lock(mutex_);
  done_ = true;
  error_ = error;
}

// Describes the pending operation as if it had succeeded, whatever its real progress: a query
// reports 0 bytes, a read its full requested size although nothing was copied.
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
    // The defaults remain: a kRequestError with kErrorOperationCancelled.
    case Operation::kNone:
      break;
  }
  return late;
}

bool Request::Nudge() {
  nudged_ = true;
  if (wakesRefused) return false;
  // A waiter that is not asleep looks at the request again before it sleeps.
  return !polling_ || WakeWaiter();
}

bool Request::WakeWaiter() {
  if (!polling_) return true;
  if (pump_) return pump_->Wake();
  nudges_.notify_all();
  return true;
}

std::string Request::Url() const {
  const bool literal_v6 = target_.host.find(':') != std::string::npos;
  return std::string(target_.secure ? "https://" : "http://") + (literal_v6 ? "[" : "") +
         target_.host + (literal_v6 ? "]" : "") + ":" + std::to_string(target_.port) +
         target_.object;
}

}  // namespace platform::http::detail

namespace platform::http::testing {

void RefuseWakes(bool refuse) { detail::wakesRefused = refuse; }

}  // namespace platform::http::testing
