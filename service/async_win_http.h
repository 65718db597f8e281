#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/http/http.h"

// The blocking HTTP transport: the caller's thread sends one request and waits until the
// platform's notifications say that the exchange has ended, then hands text and status to the
// completion handler on its own thread. StopRequest, from any thread, ends the wait at once.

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
  // text, status and connection stay.
  void Stop();
  std::pair<std::wstring, int> Result();

 private:
  // Auto-reset: a signal given before the wait begins is kept for it.
  class DoneEvent {
   public:
    void Set();
    void Wait();

   private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool set_ = false;
  };

  std::int32_t ReadHeaders();
  void Append(std::uint32_t count);
  void* Context() const;

  // The notification thread, the caller's thread and StopRequest's thread all meet here; the
  // handle becomes null when the request is stopped, and a notification then touches nothing.
  std::mutex mutex_;
  std::uint32_t available = 0;
  std::uint32_t received = 0;
  std::unique_ptr<std::uint8_t[]> buffer;  // the body so far and one zero byte
  std::wstring text;
  std::int32_t status = 0;
  WinHttpConnection* connection = nullptr;
  DoneEvent done;  // made with the request, so that a stop before the wait is not lost
  std::unique_ptr<std::uint8_t[]> reading_;  // the block a pending ReadData fills
  const std::uint64_t token_;                // how notifications find this request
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
  // whichever step its request had reached, and the request's handle is closed at once.
  void StopRequest();

  // The process-wide session that every transport's connections are made on: opened with the
  // first transport, closed with the last; null when none exists.
  static platform::http::Handle SharedSessionHandle();

 private:
  Handler handler = nullptr;
  void* owner = nullptr;
  std::unique_ptr<WinHttpConnection> connection;
  std::unique_ptr<WinHttpRequest> request;
  std::mutex request_mutex_;  // StopRequest reaches the request from other threads
  bool stopped_ = false;      // guarded by request_mutex_
};
