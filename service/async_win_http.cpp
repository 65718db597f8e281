#include "service/async_win_http.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "common/text.h"
#include "platform/debug/output.h"

namespace http = platform::http;

namespace {

constexpr std::int32_t kEFail = static_cast<std::int32_t>(0x80004005u);

std::int32_t HresultFromWin32(http::ErrorCode code) {
  const auto value = static_cast<std::int32_t>(code);
  return value <= 0 ? value : static_cast<std::int32_t>((code & 0x0000FFFFu) | 0x80070000u);
}

// Removes the callback and closes the request; waits for a notification that is running unless
// called from one.
void CloseRequest(http::Handle request) {
  http::SetStatusCallback(request, nullptr);
  http::CloseHandle(request);
}

int DecimalOrZero(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return value < INT_MIN || value > INT_MAX ? 0 : static_cast<int>(value);
}

// Notifications carry a token instead of the request's address: a request that is gone is no
// longer found, so a notification that comes late touches nothing.
class LiveRequests {
 public:
  std::uint64_t Add(WinHttpRequest* request) {
    std::lock_guard lock(mutex_);
    requests_.emplace(++last_, request);
    return last_;
  }

  void Remove(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    requests_.erase(token);
  }

  // Under the lock, so that the request cannot be destroyed while its OnStatus runs.
  void Dispatch(std::uint64_t token, http::Status notification, void* information,
                std::uint32_t length) {
    std::lock_guard lock(mutex_);
    const auto found = requests_.find(token);
    if (found != requests_.end()) found->second->OnStatus(notification, information, length);
  }

 private:
  std::mutex mutex_;
  std::uint64_t last_ = 0;
  std::unordered_map<std::uint64_t, WinHttpRequest*> requests_;
};

LiveRequests& Live() {
  static LiveRequests live;
  return live;
}

void OnNotification(http::Handle, void* context, http::Status notification, void* information,
                    std::uint32_t length) {
  if (context == nullptr) return;
  Live().Dispatch(reinterpret_cast<std::uintptr_t>(context), notification, information, length);
}

std::mutex g_session_mutex;
// A plain pointer, so that process exit never closes a session after the platform layer is gone.
WinHttpSession* g_session = nullptr;
std::size_t g_holders = 0;  // how many holds (transports among them) keep the session open

}  // namespace

WinHttpHandle::~WinHttpHandle() {
  if (handle) http::CloseHandle(std::exchange(handle, http::Handle{}));
}

std::int32_t WinHttpSession::Open(const std::wstring& agent_text) {
  agent = agent_text;
  return HresultFromWin32(http::OpenSession(agent, handle));
}

WinHttpConnection::~WinHttpConnection() {
  components = http::UrlComponents{};
  if (handle) http::CloseHandle(std::exchange(handle, http::Handle{}));
  url.clear();
}

bool WinHttpConnection::Initialize(const std::wstring& target) {
  components = http::UrlComponents{};
  if (target.empty()) return false;
  url = target;
  if (http::CrackUrl(url, http::kUrlEscape, components) != http::kSuccess) {
    components = http::UrlComponents{};
    return false;
  }
  return http::Connect(CAsyncWinHttp::SharedSessionHandle(), components.host, components.port,
                       handle) == http::kSuccess;
}

WinHttpRequest::WinHttpRequest() : token_(Live().Add(this)) {}

WinHttpRequest::~WinHttpRequest() {
  Live().Remove(token_);
  Stop();
}

bool WinHttpRequest::Open(WinHttpConnection* target, const std::wstring& verb) {
  std::lock_guard lock(mutex_);
  available = 0;
  received = 0;
  ReleaseBlocks();
  text.clear();
  status = 0;
  finished_ = false;
  connection = target;
  if (connection == nullptr || !connection->handle) return false;

  std::wstring object = connection->components.path;
  if (!connection->components.extra.empty()) object += connection->components.extra;
  const bool secure = connection->components.scheme == http::Scheme::kHttps;
  if (http::OpenRequest(connection->handle, verb, object, secure, handle) != http::kSuccess)
    return false;
  return http::SetStatusCallback(handle, &OnNotification) == http::kSuccess;
}

bool WinHttpRequest::Send(const std::wstring& headers, const std::string& body) {
  http::Handle request_handle;
  {
    std::lock_guard lock(mutex_);
    request_handle = handle;
  }
  if (!request_handle) return false;
  return http::AddRequestHeaders(request_handle, headers) == http::kSuccess &&
         http::SendRequest(request_handle, body, Context()) == http::kSuccess;
}

// The exchange is performed here, on the thread that waits: its notifications come to this
// thread until one of them ends it or a stop closes the request.
void WinHttpRequest::WaitDone() {
  http::Handle waiting;
  {
    std::lock_guard lock(mutex_);
    waiting = handle;
  }
  if (waiting) {
    http::WaitForRequest(waiting, [this] {
      std::lock_guard lock(mutex_);
      return finished_ || !handle;
    });
  }
  done.Wait();
}

// The waiter is woken only once the lock is given back, so that it never wakes into a lock the
// notification still holds; the request outlives this, as notifications are dispatched under the
// registry of live requests that its destruction waits for.
std::int32_t WinHttpRequest::OnStatus(http::Status notification, void* information,
                                      std::uint32_t length) {
  bool finished = false;
  std::int32_t result = 0;
  {
    std::lock_guard lock(mutex_);
    result = Advance(notification, information, length, finished);
    finished_ = finished_ || finished;
  }
  if (finished) done.Set();
  return result;
}

std::int32_t WinHttpRequest::Advance(http::Status notification, void* information,
                                     std::uint32_t length, bool& finished) {
  if (!handle) return kEFail;  // stopped: nothing of this exchange is touched any more
  // Every follow-up call that fails leaves no notification behind, so the exchange ends there.
  http::ErrorCode error = http::kSuccess;
  switch (notification) {
    case http::Status::kSendRequestComplete:
      error = http::ReceiveResponse(handle);
      break;
    case http::Status::kHeadersAvailable:
      ReadHeaders();
      available = 0;
      received = 0;
      error = http::QueryDataAvailable(handle);
      break;
    case http::Status::kDataAvailable:
      available = *static_cast<const std::uint32_t*>(information);
      if (available > kAnswerLimit - received) {
        Refuse();
        finished = true;
        return kEFail;
      }
      if (available > 0) {
        reading_.assign(available, 0);
        error = http::ReadData(handle, reading_.data(), available);
        if (error != http::kSuccess) reading_.clear();
        break;
      }
      if (received > 0) {
        text = Utf8ToWide(buffer.c_str());  // up to the first zero byte
        ReleaseBlocks();
      }
      // With no body byte received the text keeps the header block.
      finished = true;
      return 0;
    case http::Status::kReadComplete:
      if (length == 0 || reading_.empty()) {
        finished = true;
        return 0;
      }
      Append(std::min(length, available));
      error = http::QueryDataAvailable(handle);
      break;
    case http::Status::kRequestError:
      finished = true;
      return kEFail;
  }
  if (error != http::kSuccess) finished = true;
  return HresultFromWin32(error);
}

bool WinHttpRequest::Stop() {
  http::Handle closing;
  bool underWay = false;
  {
    std::lock_guard lock(mutex_);
    closing = std::exchange(handle, http::Handle{});
    underWay = closing && !finished_;
  }
  // Outside the lock: closing waits for a running notification, which takes the lock.
  if (closing) CloseRequest(closing);
  {
    std::lock_guard lock(mutex_);
    ReleaseBlocks();
  }
  done.Set();
  return underWay;
}

std::pair<std::wstring, int> WinHttpRequest::Result() {
  std::lock_guard lock(mutex_);
  return {text, status};
}

std::int32_t WinHttpRequest::ReadHeaders() {
  std::uint32_t size = 0;
  http::ErrorCode error =
      http::QueryHeaders(handle, http::HeaderQuery::kRawHeadersCrlf, nullptr, size);
  if (error != http::kSuccess && error != http::kErrorInsufficientBuffer)
    return HresultFromWin32(error);
  std::vector<wchar_t> raw(size + 1, L'\0');
  auto capacity = static_cast<std::uint32_t>(raw.size());
  error = http::QueryHeaders(handle, http::HeaderQuery::kRawHeadersCrlf, raw.data(), capacity);
  if (error != http::kSuccess) return HresultFromWin32(error);
  text = raw.data();

  std::vector<wchar_t> code(512, L'\0');
  capacity = static_cast<std::uint32_t>(code.size());
  error = http::QueryHeaders(handle, http::HeaderQuery::kStatusCode, code.data(), capacity);
  if (error != http::kSuccess) return HresultFromWin32(error);
  status = DecimalOrZero(WideToUtf8(code.data()));
  return 0;
}

void WinHttpRequest::Append(std::uint32_t count) {
  available = count;
  buffer.append(reinterpret_cast<const char*>(reading_.data()), count);
  reading_.clear();
  received += count;
}

// Under the lock, on the waiting thread, where closing returns at once: the connection goes with
// the request, and nothing more of the answer is read. The caller then ends the exchange.
void WinHttpRequest::Refuse() {
  CloseRequest(std::exchange(handle, http::Handle{}));
  ReleaseBlocks();
  status = 0;
  text = L"answer larger than " + std::to_wstring(kAnswerLimit) + L" bytes";
}

void WinHttpRequest::ReleaseBlocks() {
  std::string().swap(buffer);
  std::vector<std::uint8_t>().swap(reading_);
}

void* WinHttpRequest::Context() const {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(token_));
}

SharedSessionHold::SharedSessionHold() {
  std::lock_guard lock(g_session_mutex);
  if (g_session == nullptr) {
    auto session = std::make_unique<WinHttpSession>();
    session->Open(L"");
    g_session = session.release();
  }
  ++g_holders;
}

SharedSessionHold::~SharedSessionHold() {
  std::lock_guard lock(g_session_mutex);
  // Another transport's request may still be going out through the session.
  if (--g_holders == 0) {
    const std::unique_ptr<WinHttpSession> closing(std::exchange(g_session, nullptr));
  }
}

CAsyncWinHttp::CAsyncWinHttp() = default;

CAsyncWinHttp::~CAsyncWinHttp() {
  {
    std::lock_guard lock(request_mutex_);
    if (request) {
      request->Stop();
      request.reset();
    }
  }
  connection.reset();
  handler = nullptr;
  owner = nullptr;
}

bool CAsyncWinHttp::Connect(const std::wstring& url, Handler completion, void* completion_owner) {
  handler = completion;
  owner = completion_owner;
  connection = std::make_unique<WinHttpConnection>();
  return connection->Initialize(url);
}

bool CAsyncWinHttp::Request(const std::wstring& headers, const std::string& body,
                            const std::wstring& verb, const SendGate& mayBeSent) {
  if (!connection) return false;
  WinHttpRequest* current = nullptr;
  {
    // Opening and sending under the stop lock: a stop either comes before and nothing goes
    // out, or after and ends a request that went out.
    std::lock_guard lock(request_mutex_);
    request.reset();  // the previous exchange is released before the next begins
    if (stopped_) return false;
    request = std::make_unique<WinHttpRequest>();
    request_url_ = connection->url;
    current = request.get();
    if (!current->Open(connection.get(), verb) || headers.empty() ||
        (mayBeSent && !mayBeSent()) || !current->Send(headers, body)) {
      request.reset();
      return false;
    }
  }
  current->WaitDone();
  const auto [text, status] = current->Result();
  if (handler != nullptr) handler(text, status, owner);
  return true;
}

void CAsyncWinHttp::StopRequest() {
  std::lock_guard lock(request_mutex_);
  stopped_ = true;
  if (request && request->Stop()) {
    // Without the query, which may carry what the request was for.
    platform::debug::OutputDebugLine("StopRequest: ended the request to " +
                                     WideToUtf8(request_url_.substr(0, request_url_.find_first_of(L"?#"))));
  }
}

http::Handle CAsyncWinHttp::SharedSessionHandle() {
  std::lock_guard lock(g_session_mutex);
  return g_session != nullptr ? g_session->handle : http::Handle{};
}
