#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/http.h"
#include "platform/threads/event.h"

// The blocking HTTP transport: the caller's thread sends one request and waits until the
// platform's notifications, which the wait delivers on that same thread, say that the exchange
// has ended, then hands text and status to the completion handler there. StopRequest, from any
// thread, ends the wait at once. Requests of one session, one after the other, take again the
// connection the service kept open.
//
// Bounds on what a server can make the caller hold or wait for:
// - An answer whose body grows past kAnswerLimit bytes is refused as soon as the platform reports
//   more: the request is closed (and with it the connection), and the handler gets status 0, as
//   for any exchange that did not complete, with the text "answer larger than 1048576 bytes".
// - The whole answer must arrive within the receive time-out of the session or request
//   (platform::http::SetTimeouts; 30 s unless set), counted from the moment the request has gone
//   out; bytes that trickle in do not stretch it. On the deadline the exchange ends like any
//   failed one: status 0 and an empty text before the headers, their status and block after.

inline constexpr std::uint32_t kAnswerLimit = 1024 * 1024;  // bytes of body

class WinHttpHandle {
 public:
  WinHttpHandle() = default;
  WinHttpHandle(const WinHttpHandle&) = delete;
  WinHttpHandle& operator=(const WinHttpHandle&) = delete;
  virtual ~WinHttpHandle();

  platform::http::Handle handle;
};

class WinHttpSession : public WinHttpHandle {
 public:
  std::int32_t Open(const std::wstring& agent);

  std::wstring agent;
};

class WinHttpConnection : public WinHttpHandle {
 public:
  ~WinHttpConnection() override;

  bool Initialize(const std::wstring& url);

  platform::http::UrlComponents components;
  std::wstring url;
};

class WinHttpRequest : public WinHttpHandle {
 public:
  WinHttpRequest();
  ~WinHttpRequest() override;

  bool Open(WinHttpConnection* connection, const std::wstring& verb);
  // Hands the request to the platform; WaitDone then waits for the exchange to end.
  bool Send(const std::wstring& headers, const std::string& body);
  void WaitDone();
  std::int32_t OnStatus(platform::http::Status notification, void* information,
                        std::uint32_t length);

  // Removes the callback, closes the handle, signals done and releases the body; the request's
  // text, status and connection stay. True when it ended an exchange still under way.
  bool Stop();
  std::pair<std::wstring, int> Result();

 private:
  // One step of the exchange, under the lock; finished when the waiter is to be woken.
  std::int32_t Advance(platform::http::Status notification, void* information,
                       std::uint32_t length, bool& finished);
  std::int32_t ReadHeaders();
  void Append(std::uint32_t count);
  void Refuse();
  void ReleaseBlocks();  // frees their memory, not only their contents
  void* Context() const;

  // The caller's thread, where the notifications run, and StopRequest's thread meet here; the
  // handle becomes null when the request is stopped, and a notification then touches nothing.
  std::mutex mutex_;
  std::uint32_t available = 0;
  std::uint32_t received = 0;
  // The body so far, grown geometrically so that receiving stays linear; its c_str() keeps the
  // zero byte that the decoding stops at.
  std::string buffer;
  std::wstring text;
  std::int32_t status = 0;
  bool finished_ = false;  // the exchange has ended, of itself or refused
  WinHttpConnection* connection = nullptr;
  // Made with the request and auto-reset, so that a stop before the wait is kept for it.
  platform::threads::Event done{platform::threads::Event::Mode::AutoReset};
  std::vector<std::uint8_t> reading_;  // the block a pending ReadData fills
  const std::uint64_t token_;          // how notifications find this request
};

// Keeps the process-wide session open while it lives: every transport holds one, and an owner
// of many short-lived transports holds one too, so that the session, and the connections it keeps
// open, are not made again for each of them.
class SharedSessionHold {
 public:
  SharedSessionHold();
  SharedSessionHold(const SharedSessionHold&) = delete;
  SharedSessionHold& operator=(const SharedSessionHold&) = delete;
  ~SharedSessionHold();
};

class CAsyncWinHttp {
 public:
  using Handler = void (*)(const std::wstring& text, int status, void* owner);

  CAsyncWinHttp();
  CAsyncWinHttp(const CAsyncWinHttp&) = delete;
  CAsyncWinHttp& operator=(const CAsyncWinHttp&) = delete;
  virtual ~CAsyncWinHttp();

  // Asked under the transport's stop lock just before the request goes out; false keeps it in.
  using SendGate = std::function<bool()>;

  bool Connect(const std::wstring& url, Handler handler, void* owner);
  bool Request(const std::wstring& headers, const std::string& body, const std::wstring& verb,
               const SendGate& mayBeSent = {});
  // Ends the exchange in progress and every later one: a stopped transport sends nothing more,
  // whichever step its request had reached, and the request's handle is closed at once. The
  // debug line names the address of the exchange it ended, and is not written when none was.
  void StopRequest();

  // The process-wide session that every transport's connections are made on: opened with the
  // first hold, closed with the last; null when none exists.
  static platform::http::Handle SharedSessionHandle();

 private:
  SharedSessionHold session_;  // first member: the session outlives the rest
  Handler handler = nullptr;
  void* owner = nullptr;
  std::unique_ptr<WinHttpConnection> connection;
  std::unique_ptr<WinHttpRequest> request;
  std::wstring request_url_;  // the request's address, for the debug line; guarded as it
  std::mutex request_mutex_;  // StopRequest reaches the request from other threads
  bool stopped_ = false;      // guarded by request_mutex_
};
