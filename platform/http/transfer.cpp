#include "platform/http/transfer.h"

#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/http/curl_errors.h"
#include "platform/http/header_block.h"
#include "platform/text/ascii_case.h"

namespace platform::http::detail {
namespace {

// Ten redirects are followed; the eleventh ends the transfer with kErrorRedirectFailed.
constexpr int kMaxRedirects = 10;

// curl's own connect limit would also count name resolution, which has none; the phase clock
// below keeps the real limits.
constexpr long kNoCurlConnectLimitMs = LONG_MAX / 2;

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextFree {
  void operator()(char* text) const { curl_free(text); }
};

// Where a URL's answers come from: scheme, host (ASCII letters in lower case) and port, the
// scheme's default filled in.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

struct Location {
  std::string url;
  Origin origin;
};

// Lower-cases whatever piece it reads, so the result suits comparing origins, not building URLs.
// Gives nullopt when curl cannot supply the piece.
std::optional<std::string> PieceOf(CURLU* url, CURLUPart piece, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, piece, &text, flags) != CURLUE_OK) return std::nullopt;
  const std::unique_ptr<char, TextFree> owner(text);
  return platform::text::AsciiLower(text);
}

// The reference read against the base, or the base itself when there is none.
std::optional<Location> Resolve(const std::string& base, const std::string& reference = {}) {
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      (!reference.empty() &&
       curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK)) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  const std::unique_ptr<char, TextFree> text_owner(text);
  const auto scheme = PieceOf(url.get(), CURLUPART_SCHEME);
  const auto host = PieceOf(url.get(), CURLUPART_HOST);
  const auto port = PieceOf(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Location{text, Origin{*scheme, *host, *port}};
}

bool IsRedirect(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

Transfer::Transfer(ResponseSink& sink, TransferOptions options)
    : sink_(sink), options_(std::move(options)), easy_(Curl().easy_init()) {
  if (!easy_) return;
  curl_slist* list = nullptr;
  for (const auto& line : options_.headers) list = curl_slist_append(list, line.c_str());
  // curl adds these by itself; the platform sends only what the caller gave.
  for (const char* name : {"Accept", "Content-Type", "Expect"}) {
    if (!HasHeader(options_.headers, name))
      list = curl_slist_append(list, (std::string(name) + ":").c_str());
  }
  headers_.reset(list);

  CURL* easy = easy_.get();
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text_);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, options_.ca_file.c_str());
  }
  // The route is decided before the transfer: curl must neither read the environment again nor
  // skip the proxy for a host the desktop did not exempt.
  curl_easy_setopt(easy, CURLOPT_PROXY, options_.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  if (options_.share != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, options_.share);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kNoCurlConnectLimitMs);
  if (!options_.agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.agent.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Transfer::OnSocket);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::OnConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
  // The debug stream is the only place curl tells that the request has gone out.
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Transfer::OnDebug);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
  ApplyLocation();
}

// Runs for the first location and again for each redirect. The easy handle remembers its options,
// so the body and verb settings of the previous request are reset first.
void Transfer::ApplyLocation() {
  CURL* easy = easy_.get();
  curl_easy_setopt(easy, CURLOPT_URL, options_.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  const std::string& verb = options_.verb;
  if (verb == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (!options_.body.empty() || verb == "POST" || verb == "PUT") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // curl does not copy this buffer, so options_.body must stay unchanged while the transfer
    // runs. The explicit size lets a body contain zero bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, options_.body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(options_.body.size()));
    // CURLOPT_POST makes curl send the body; the custom verb only replaces the word POST in the
    // request line.
    if (verb != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (verb != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
  }
}

void Transfer::Resume() {
  // Cleared before the call because curl may hand over held data from inside easy_pause. If the
  // sink refuses it again, OnBody sets paused_, and clearing it afterwards would lose that.
  paused_ = false;
  Curl().easy_pause(easy_.get(), CURLPAUSE_CONT);
}

std::optional<Transfer::Clock::time_point> Transfer::Deadline() const {
  int limit_ms = 0;
  Clock::time_point since = mark_;
  switch (phase_) {
    case Phase::kResolve:
      limit_ms = options_.timeouts.resolve_ms;
      break;
    case Phase::kConnect:
      limit_ms = options_.timeouts.connect_ms;
      break;
    case Phase::kSend:
      limit_ms = options_.timeouts.send_ms;
      break;
    case Phase::kReceive:
      // Counted from the first send, so bytes that trickle in do not stretch it. A paused
      // transfer waits for its reader, not for the server.
      limit_ms = paused_ ? 0 : options_.timeouts.receive_ms;
      // With a 30000 ms limit, a request sent at 0 s and redirected at 5 s must still be answered
      // in full by 30 s.
      since = answer_since_.value_or(mark_);
      break;
  }
  if (limit_ms <= 0) return std::nullopt;
  return since + std::chrono::milliseconds(limit_ms);
}

// Call it after curl has released the handle and before it is added again. State of the finished
// attempt is reset, while redirects_ and answer_since_ carry over, so the redirect cap and the
// receive limit span the whole chain.
bool Transfer::FollowRedirect() {
  if (redirect_url_.empty()) return false;
  options_.url = std::exchange(redirect_url_, {});
  ++redirects_;
  block_.clear();
  headers_done_ = false;
  request_headers_out_ = false;
  // A 307 sends the same body again. With the old count kept, the new request would seem sent as
  // soon as its headers were out.
  body_out_ = 0;
  sent_ = false;
  phase_ = Phase::kResolve;
  mark_ = Clock::now();
  ApplyLocation();
  return true;
}

ErrorCode Transfer::Outcome(CURLcode result) const {
  // Stopping curl from the header callback makes it report a write error, so the recorded redirect
  // error takes precedence.
  return redirect_error_ != kSuccess ? redirect_error_ : FromCurl(result);
}

std::string Transfer::FailureReason(CURLcode result) const {
  if (redirect_error_ != kSuccess) return "more than " + std::to_string(kMaxRedirects) + " redirects";
  return error_text_[0] != '\0' ? error_text_ : curl_easy_strerror(result);
}

std::string Transfer::TimeoutReason() const {
  static constexpr const char* kNames[] = {"resolve", "connect", "send", "receive"};
  return std::string("the ") + kNames[static_cast<int>(phase_)] + " time-out passed";
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  transfer.MarkReceived();
  const size_t bytes = size * count;
  // Any count other than the one given makes curl abort the transfer; that is how a redirect ends
  // the current attempt.
  return transfer.HeaderLine(std::string_view(data, bytes)) ? bytes : 0;
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  transfer.MarkReceived();
  const size_t bytes = size * count;
  // When paused, curl keeps these bytes and delivers them again after Resume, so a sink that
  // returns false must not have stored any of them.
  if (!transfer.sink_.OnResponseBody(data, bytes)) {
    transfer.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  return bytes;
}

int Transfer::OnSocket(void* self, curl_socket_t, curlsocktype) {
  auto& transfer = *static_cast<Transfer*>(self);
  // The first socket shows that name resolution is over. Further sockets, for other addresses of
  // the host, do not restart the connect limit.
  if (transfer.phase_ == Phase::kResolve) {
    transfer.phase_ = Phase::kConnect;
    transfer.mark_ = Clock::now();
  }
  return CURL_SOCKOPT_OK;
}

// curl calls this once the connection is ready, TLS handshake included, and also for a reused
// connection, where the phase passes straight from resolve to send.
int Transfer::OnConnected(void* self, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(self);
  transfer.phase_ = Phase::kSend;
  transfer.mark_ = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int Transfer::OnDebug(CURL*, curl_infotype type, char*, size_t size, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  if (type == CURLINFO_HEADER_OUT) {
    transfer.request_headers_out_ = true;
  } else if (type == CURLINFO_DATA_OUT) {
    transfer.body_out_ += size;
  } else {
    return 0;
  }
  transfer.mark_ = Clock::now();
  // For a 10-byte body, 6 bytes out are not enough; the next 4 complete it. With an empty body the
  // headers alone suffice.
  if (transfer.request_headers_out_ && transfer.body_out_ >= transfer.options_.body.size())
    transfer.MarkSent();
  return 0;
}

void Transfer::MarkSent() {
  // The header and body callbacks come here repeatedly, but the sink is told once per attempt.
  // FollowRedirect clears sent_, so the sink hears of it again after a redirect.
  if (sent_) return;
  sent_ = true;
  phase_ = Phase::kReceive;
  mark_ = Clock::now();
  if (!answer_since_) answer_since_ = mark_;  // a redirect only continues the same answer
  sink_.OnRequestSent();
}

void Transfer::MarkReceived() {
  // An answer that comes before the body is out still means the request has been sent.
  MarkSent();
}

// Collects lines until the empty one that ends the block, then decides what the block means. False
// asks OnHeader to stop the transfer.
bool Transfer::HeaderLine(std::string_view line) {
  if (headers_done_) return true;  // trailers of a chunked body
  if (line.rfind("HTTP/", 0) == 0) block_.clear();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  block_.append(line);
  block_.append("\r\n");
  if (!line.empty()) return true;

  const std::string code_text = StatusCodeOf(block_);
  const int code = std::atoi(code_text.c_str());
  // An interim answer such as 100 is dropped, and the block of the final response is collected
  // from scratch.
  if (code >= 100 && code < 200) {
    block_.clear();
    return true;
  }
  // A redirect that TakeRedirect declines goes to the sink as an ordinary response, with its body.
  if (IsRedirect(code) && TakeRedirect(code)) return false;
  headers_done_ = true;
  sink_.OnResponseHeaders(std::move(block_), code_text);
  return true;
}

// Decides at the end of a redirect's headers; true stops this transfer so that it starts again.
bool Transfer::TakeRedirect(int code) {
  const std::string location = HeaderValue(block_, "Location");
  if (location.empty()) return false;
  // Only within the origin the caller named: its headers are meant for that server alone.
  const auto here = Resolve(options_.url);
  const auto target = Resolve(options_.url, location);
  if (!here || !target || target->origin != here->origin) return false;
  if (redirects_ >= kMaxRedirects) {
    // redirect_url_ stays empty, so FollowRedirect returns false and Outcome reports this error.
    redirect_error_ = kErrorRedirectFailed;
    return true;
  }
  // 303 turns any verb but HEAD into GET, and 301 or 302 does so for POST only; 307 and 308 keep
  // verb and body. The body must go too, since ApplyLocation sends any that is left.
  if ((code == 303 && options_.verb != "HEAD") ||
      ((code == 301 || code == 302) && options_.verb == "POST")) {
    options_.verb = "GET";
    options_.body.clear();
  }
  redirect_url_ = target->url;
  return true;
}

}  // namespace platform::http::detail
