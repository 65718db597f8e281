#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/curl_calls.h"
#include "platform/http/http.h"
#include "platform/http/timeouts.h"

namespace platform::http::detail {

// What a running transfer hands to its request, on the thread that waits for it.
class ResponseSink {
 public:
  virtual void OnRequestSent() = 0;
  // The final response's status line and headers, each line ended by CR LF, then an empty line.
  virtual void OnResponseHeaders(std::string block, std::string status_code) = 0;
  // False when the request holds as much unread body as it takes; the transfer then pauses.
  virtual bool OnResponseBody(const char* data, std::size_t size) = 0;

 protected:
  ~ResponseSink() = default;
};

struct TransferOptions {
  std::string url;
  std::string verb;
  std::vector<std::string> headers;
  std::string body;
  std::string agent;
  std::string ca_file;  // empty: the system store
  std::string proxy;    // as curl takes it; empty: direct
  CURLSH* share = nullptr;  // the session's names and TLS sessions
  Timeouts timeouts;
};

// One curl easy handle with the request's options, the clock behind the time-outs, the response
// header block as it arrives, and the redirects. Used only by the thread that waits for it.
class Transfer {
 public:
  using Clock = std::chrono::steady_clock;

  Transfer(ResponseSink& sink, TransferOptions options);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy() const { return easy_.get(); }  // null when curl could not make one
  bool paused() const { return paused_; }
  void Resume();
  std::optional<Clock::time_point> Deadline() const;

  // After curl has ended the transfer: true when it ended to follow a redirect and the easy
  // handle is set up for the new location.
  bool FollowRedirect();
  ErrorCode Outcome(CURLcode result) const;
  // Why the transfer failed, in curl's words (a certificate not trusted, a name that does not
  // match, a refused connection), for the debug line; never the address, which may hold a token.
  std::string FailureReason(CURLcode result) const;
  // Which of the layer's own time-outs ended it.
  std::string TimeoutReason() const;

 private:
  // Which time-out applies: resolve, connect and send start again with every byte of progress;
  // receive runs from the first send to the end of the answer.
  enum class Phase { kResolve, kConnect, kSend, kReceive };

  struct EasyCleanup {
    void operator()(CURL* easy) const { Curl().easy_cleanup(easy); }
  };
  struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnSocket(void* self, curl_socket_t socket, curlsocktype purpose);
  static int OnConnected(void* self, char* remote_ip, char* local_ip, int remote_port,
                         int local_port);
  static int OnDebug(CURL* easy, curl_infotype type, char* data, size_t size, void* self);

  void ApplyLocation();
  bool HeaderLine(std::string_view line);
  bool TakeRedirect(int code);
  void MarkSent();
  void MarkReceived();

  ResponseSink& sink_;
  TransferOptions options_;
  std::unique_ptr<CURL, EasyCleanup> easy_;
  std::unique_ptr<curl_slist, ListFree> headers_;
  Phase phase_ = Phase::kResolve;
  Clock::time_point mark_ = Clock::now();
  bool paused_ = false;
  bool request_headers_out_ = false;
  std::size_t body_out_ = 0;
  bool sent_ = false;
  std::optional<Clock::time_point> answer_since_;  // when the request first went out
  std::string block_;
  bool headers_done_ = false;
  std::string redirect_url_;
  int redirects_ = 0;
  ErrorCode redirect_error_ = kSuccess;
  char error_text_[CURL_ERROR_SIZE] = {};
};

}  // namespace platform::http::detail
