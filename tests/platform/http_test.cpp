#include "platform/http/http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/proxy_route.h"
#include "platform/http/testing.h"
#include "platform/text/ascii_case.h"
#include "tests/support/captured_output.h"
#include "tests/support/http/logging_proxy.h"
#include "tests/support/http/raw_server.h"
#include "tests/support/http/test_certificates.h"

namespace {

using namespace platform::http;
namespace seam = platform::http::testing;
using namespace std::chrono_literals;
using http_test::RawConnection;
using http_test::RawServer;
using http_test::RequestLine;
using http_test::Response;

// Longest wait for something that must happen. The waits end as soon as their condition holds, so
// a passing test does not spend it.
constexpr auto kBound = 10s;
// How long a test waits for something that must not happen.
constexpr auto kQuiet = 300ms;

int Milliseconds(std::chrono::milliseconds bound) { return static_cast<int>(bound.count()); }

// Closes its handle at the end of its scope. Where session, connection and request are declared in
// that order, they are closed in reverse, children before parents.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  ~OwnedHandle() { Close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  // Lets an open call write its result straight into the wrapper. Use it on an empty wrapper: a
  // handle already held would be overwritten without being closed.
  Handle& ref() { return handle_; }
  Handle get() const { return handle_; }
  // The member is cleared before CloseHandle runs, so a second Close, or the destructor after an
  // explicit one, returns kSuccess without calling the layer again.
  ErrorCode Close() { return handle_ ? CloseHandle(std::exchange(handle_, Handle{})) : kSuccess; }

 private:
  Handle handle_;
};

// One notification, copied out of the callback's arguments while they are valid. result has a
// meaning for kRequestError alone.
struct Event {
  Status status;
  std::uint32_t count = 0;  // bytes available, or bytes read
  AsyncResult result{};
  // The thread the callback ran on, for checking that notifications share one thread.
  std::thread::id thread;
};

// Asks twice: first without a buffer to learn the size, then for the text. The size reported on
// kErrorInsufficientBuffer includes the terminator, the length on success does not; for "200" that
// is 4, then 3, and the last resize drops the extra character. A failure returns a marker text,
// which then shows up in the comparison that fails.
std::wstring Query(Handle request, HeaderQuery query) {
  std::uint32_t length = 0;
  if (QueryHeaders(request, query, nullptr, length) != kErrorInsufficientBuffer)
    return L"<no size>";
  std::wstring text(length, L'\0');
  if (QueryHeaders(request, query, text.data(), length) != kSuccess) return L"<no text>";
  text.resize(length);
  return text;
}

// One request and the notifications it gets. The driver walks the exchange to its end the way
// a caller does, from inside the callback or from the test's thread; kManual leaves each step
// to the test.
class Exchange {
 public:
  // kCallback takes the next step inside the notification, kTestThread takes it inside Finish.
  enum class Driver { kCallback, kTestThread, kManual };

  // The defaults describe a plain GET of "/" on this machine; a port must always be filled in.
  struct Target {
    std::wstring host = L"127.0.0.1";
    std::uint16_t port = 0;
    std::wstring verb = L"GET";
    std::wstring object = L"/";
    bool secure = false;
    std::wstring agent;
  };

  // Opens the chain session, connection, request, as each handle is made from the one before, and
  // sets the callback before anything can be sent. Failures are reported with EXPECT because
  // GoogleTest's ASSERT cannot be used in a constructor.
  Exchange(const Target& target, Driver driver) : driver_(driver) {
    EXPECT_EQ(OpenSession(target.agent, session_.ref()), kSuccess);
    EXPECT_EQ(Connect(session_.get(), target.host, target.port, connection_.ref()), kSuccess);
    EXPECT_EQ(
        OpenRequest(connection_.get(), target.verb, target.object, target.secure, request_.ref()),
        kSuccess);
    EXPECT_EQ(SetStatusCallback(request_.get(), &Exchange::Callback), kSuccess);
  }

  // The request goes first: closing it waits for a notification that still uses the members.
  ~Exchange() { request_.Close(); }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  Handle request() const { return request_.get(); }
  // Closing early is fine, since the destructor then finds an empty wrapper. After it request()
  // gives the null handle, so copy the handle first if a test needs the closed one.
  ErrorCode Close() { return request_.Close(); }

  // Headers go in before the send, because the layer refuses them afterwards. The object's own
  // address is the context that Callback casts back, so an Exchange must stay where it is; that is
  // also why it cannot be copied.
  ErrorCode Send(std::string_view body = {}, std::wstring_view headers = {}) {
    if (!headers.empty()) {
      if (const ErrorCode error = AddRequestHeaders(request_.get(), headers); error != kSuccess)
        return error;
    }
    return SendRequest(request_.get(), body, this);
  }

  // Runs the exchange to its last notification, waiting on the request on the test's thread.
  bool Finish() {
    if (driver_ != Driver::kTestThread) {
      return WaitForRequest(request_.get(), [this] {
               std::lock_guard lock(mutex_);
               return finished_;
             }, Milliseconds(kBound)) == kSuccess;
    }
    for (std::size_t next = 0;; ++next) {
      if (!WaitForEvents(next + 1)) return false;
      const Event event = events()[next];
      if (Step(event)) return true;
    }
  }

  // Waits on the request, which delivers its notifications meanwhile; a closed one delivers none.
  bool WaitForEvents(std::size_t count, std::chrono::milliseconds bound = kBound) {
    const auto enough = [&] {
      std::lock_guard lock(mutex_);
      return events_.size() >= count;
    };
    return enough() || WaitForRequest(request_.get(), enough, Milliseconds(bound)) == kSuccess;
  }

  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::string body() {
    std::lock_guard lock(mutex_);
    return body_;
  }
  std::wstring raw_headers() {
    std::lock_guard lock(mutex_);
    return raw_headers_;
  }
  std::wstring status_code() {
    std::lock_guard lock(mutex_);
    return status_code_;
  }
  std::vector<ErrorCode> step_errors() {
    std::lock_guard lock(mutex_);
    return step_errors_;
  }

  // The next call a caller makes after `event`; true when the exchange is over.
  bool Step(const Event& event) {
    // The layer is called without mutex_ held; the lock is taken just to store results. A
    // notification that arrives on the layer's thread in the meantime can therefore always be
    // recorded.
    ErrorCode error = kSuccess;
    bool over = false;
    switch (event.status) {
      case Status::kSendRequestComplete:
        error = ReceiveResponse(request_.get());
        break;
      case Status::kHeadersAvailable: {
        const std::wstring raw = Query(request_.get(), HeaderQuery::kRawHeadersCrlf);
        const std::wstring code = Query(request_.get(), HeaderQuery::kStatusCode);
        {
          std::lock_guard lock(mutex_);
          raw_headers_ = raw;
          status_code_ = code;
        }
        error = QueryDataAvailable(request_.get());
        break;
      }
      case Status::kDataAvailable:
        // Zero bytes available marks the end of the body, the normal end of a good exchange.
        if (event.count == 0) {
          over = true;
          break;
        }
        // The layer fills this buffer after ReadData has returned, so it must not be touched
        // before kReadComplete. It is resized here because at this point no read is pending, and
        // it needs no lock for the same reason.
        buffer_.assign(event.count, '\0');
        error = ReadData(request_.get(), buffer_.data(), event.count);
        break;
      case Status::kReadComplete:
        if (event.count == 0) {
          over = true;
          break;
        }
        {
          std::lock_guard lock(mutex_);
          body_.append(buffer_.data(), event.count);
        }
        // Asks again after each piece; the body is complete when the answer to this is 0.
        error = QueryDataAvailable(request_.get());
        break;
      case Status::kRequestError:
        over = true;
        break;
    }
    std::lock_guard lock(mutex_);
    // A refused call is recorded but does not end the exchange. If no notification follows, Finish
    // returns false after kBound, and step_errors() holds the reason.
    if (error != kSuccess) step_errors_.push_back(error);
    return over;
  }

 private:
  static void Callback(Handle, void* context, Status status, void* information,
                       std::uint32_t length) {
    auto& exchange = *static_cast<Exchange*>(context);
    Event event{status, 0, {}, std::this_thread::get_id()};
    if (status == Status::kDataAvailable)
      event.count = *static_cast<const std::uint32_t*>(information);
    if (status == Status::kReadComplete) event.count = length;
    if (status == Status::kRequestError)
      event.result = *static_cast<const AsyncResult*>(information);
    {
      std::lock_guard lock(exchange.mutex_);
      exchange.events_.push_back(event);
    }
    const bool over = exchange.driver_ == Driver::kCallback && exchange.Step(event);
    std::lock_guard lock(exchange.mutex_);
    exchange.finished_ = exchange.finished_ || over;
  }

  const Driver driver_;
  OwnedHandle session_;
  OwnedHandle connection_;
  OwnedHandle request_;
  std::vector<char> buffer_;  // the pending ReadData's destination
  std::mutex mutex_;
  std::vector<Event> events_;
  std::string body_;
  std::wstring raw_headers_;
  std::wstring status_code_;
  std::vector<ErrorCode> step_errors_;
  bool finished_ = false;
};

Exchange::Target To(const RawServer& server, std::wstring object = L"/") {
  Exchange::Target target;
  target.port = server.port();
  target.object = std::move(object);
  return target;
}

// Reproducible bytes in which a lost, repeated or swapped piece shows up: 0, 31, 62 and so on to
// 248, then 279 % 251 = 28. The sequence repeats every 251 bytes, which does not line up with the
// chunk sizes used here.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31) % 251);
  return bytes;
}

// Splits the body into HTTP chunks, with sizes in hexadecimal. For 1 MiB in chunks of 4000 that is
// 262 chunks headed "fa0", then the remaining 576 bytes headed "240", then the closing chunk of
// size 0. chunk must be greater than 0, or the loop would not advance.
std::string Chunked(const std::string& body, std::size_t chunk) {
  std::string wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    const std::string part = body.substr(at, chunk);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    wire += size + part + "\r\n";
  }
  return wire + "0\r\n\r\n";
}

// ---------------------------------------------------------------------------------------------

TEST(CrackUrl, SplitsHttpUrls) {
  struct Case {
    const char* name;
    const wchar_t* url;
    unsigned flags;
    Scheme scheme;
    const wchar_t* host;
    std::uint16_t port;
    const wchar_t* path;
    const wchar_t* extra;
  };
  const Case cases[] = {
      {"query is extra info", L"http://example.com/a/b?x=1&y=2", kUrlNone, Scheme::kHttp,
       L"example.com", 80, L"/a/b", L"?x=1&y=2"},
      {"https default port, no path", L"https://example.com", kUrlNone, Scheme::kHttps,
       L"example.com", 443, L"", L""},
      {"scheme case, explicit port", L"HTTPS://Example.COM:8443/p", kUrlNone, Scheme::kHttps,
       L"Example.COM", 8443, L"/p", L""},
      {"empty port keeps default", L"http://h:/p", kUrlNone, Scheme::kHttp, L"h", 80, L"/p", L""},
      {"user info dropped", L"http://user:pw@h:81/p", kUrlNone, Scheme::kHttp, L"h", 81, L"/p",
       L""},
      {"IPv6 literal", L"http://[::1]:8080/p", kUrlNone, Scheme::kHttp, L"::1", 8080, L"/p", L""},
      {"query without path", L"http://h?q=1", kUrlNone, Scheme::kHttp, L"h", 80, L"", L"?q=1"},
      {"fragment is extra info", L"http://h/p#f", kUrlNone, Scheme::kHttp, L"h", 80, L"/p", L"#f"},
      {"escaped", L"http://h/\u00e4 b?q=\u00fc", kUrlEscape, Scheme::kHttp, L"h", 80,
       L"/%C3%A4%20b", L"?q=%C3%BC"},
      {"not escaped unless asked", L"http://h/\u00e4", kUrlNone, Scheme::kHttp, L"h", 80,
       L"/\u00e4", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UrlComponents components;
    ASSERT_EQ(CrackUrl(c.url, c.flags, components), kSuccess);
    EXPECT_EQ(components.scheme, c.scheme);
    EXPECT_EQ(components.host, c.host);
    EXPECT_EQ(components.port, c.port);
    EXPECT_EQ(components.path, c.path);
    EXPECT_EQ(components.extra, c.extra);
  }
}

TEST(CrackUrl, RefusesWhatIsNoHttpUrl) {
  struct Case {
    const char* name;
    const wchar_t* url;
    ErrorCode error;
  };
  // Port 65536 is one more than 16 bits can hold. A scheme that is well formed but not supported
  // has an error of its own; the other cases share kErrorInvalidUrl.
  const Case cases[] = {
      {"empty", L"", kErrorInvalidUrl},
      {"no scheme", L"example.com/path", kErrorInvalidUrl},
      {"other scheme", L"ftp://h/file", kErrorUnrecognizedScheme},
      {"no host", L"http://", kErrorInvalidUrl},
      {"empty host", L"http:///p", kErrorInvalidUrl},
      {"port zero", L"http://h:0/", kErrorInvalidUrl},
      {"port too large", L"http://h:65536/", kErrorInvalidUrl},
      {"port not a number", L"http://h:8a/", kErrorInvalidUrl},
      {"space in host", L"http://h t/", kErrorInvalidUrl},
      {"open bracket", L"http://[::1/", kErrorInvalidUrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled with old values first, so the checks show that a refused URL clears host, path and
    // extra and does not leave the last result standing.
    UrlComponents components{Scheme::kHttps, L"stale", 1, L"stale", L"stale"};
    EXPECT_EQ(CrackUrl(c.url, kUrlEscape, components), c.error);
    EXPECT_TRUE(components.host.empty() && components.path.empty() && components.extra.empty());
  }
}

// ---------------------------------------------------------------------------------------------

TEST(HttpExchange, NotificationsComeInOrderOnTheThreadThatWaits) {
  const std::string large = Pattern(1024 * 1024);
  struct Case {
    const char* name;
    std::string wire;
    std::string body;
    Exchange::Driver driver;
  };
  const Case cases[] = {
      {"small body, driven from the callback", Response("HTTP/1.1 200 OK", "hello"), "hello",
       Exchange::Driver::kCallback},
      {"empty body", Response("HTTP/1.1 200 OK", ""), "", Exchange::Driver::kCallback},
      {"large chunked body, driven from the callback", Chunked(large, 65536), large,
       Exchange::Driver::kCallback},
      {"large chunked body, read from another thread", Chunked(large, 4000), large,
       Exchange::Driver::kTestThread},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(
        [&](RawConnection& connection, const std::string&) { connection.Send(c.wire); });
    Exchange exchange(To(server), c.driver);
    ASSERT_EQ(exchange.Send(), kSuccess);
    ASSERT_TRUE(exchange.Finish());
    EXPECT_TRUE(exchange.step_errors().empty());
    EXPECT_EQ(exchange.body(), c.body);

    const std::vector<Event> events = exchange.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].status, Status::kSendRequestComplete);
    EXPECT_EQ(events[1].status, Status::kHeadersAvailable);
    std::size_t pairs = 0;
    for (std::size_t i = 2; i + 1 < events.size(); i += 2, ++pairs) {
      EXPECT_EQ(events[i].status, Status::kDataAvailable);
      EXPECT_GT(events[i].count, 0u);
      EXPECT_EQ(events[i + 1].status, Status::kReadComplete);
      EXPECT_EQ(events[i + 1].count, events[i].count);
    }
    EXPECT_EQ(events.back().status, Status::kDataAvailable);
    EXPECT_EQ(events.back().count, 0u);
    EXPECT_EQ(events.size() % 2, 1u);
    if (c.body.size() > 256 * 1024) {
      EXPECT_GT(pairs, 1u);
    }
    for (const Event& event : events) EXPECT_EQ(event.thread, std::this_thread::get_id());
  }
}

TEST(HttpExchange, RawHeaderBlockAndStatusCodeAreThoseOfTheFinalResponse) {
  struct Case {
    const char* name;
    std::string wire;
    std::wstring raw;
    std::wstring code;
  };
  // The raw block includes the status line and the closing blank line. Only the last response
  // counts, so nothing of the 100 remains, and line ends come out as CR LF even when the server
  // sent bare LF.
  const Case cases[] = {
      {"plain", "HTTP/1.1 201 Created\r\nX-One: 1\r\nContent-Length: 2\r\n\r\nok",
       L"HTTP/1.1 201 Created\r\nX-One: 1\r\nContent-Length: 2\r\n\r\n", L"201"},
      {"interim response skipped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
       L"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", L"200"},
      {"bare LF lines end with CR LF", "HTTP/1.1 404 Not Found\nContent-Length: 0\n\n",
       L"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", L"404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(
        [&](RawConnection& connection, const std::string&) { connection.Send(c.wire); });
    Exchange exchange(To(server), Exchange::Driver::kCallback);
    ASSERT_EQ(exchange.Send(), kSuccess);
    ASSERT_TRUE(exchange.Finish());
    EXPECT_EQ(exchange.raw_headers(), c.raw);
    EXPECT_EQ(exchange.status_code(), c.code);
  }
}

TEST(HttpExchange, QueryHeadersSaysHowMuchRoomItNeedsAndWaitsForTheHeaders) {
  RawServer server([](RawConnection& connection, const std::string&) {
    connection.Send(Response("HTTP/1.1 200 OK", ""));
  });
  Exchange exchange(To(server), Exchange::Driver::kManual);
  ASSERT_EQ(exchange.Send(), kSuccess);
  // Right after the send there are no headers, so the query is refused for its state and not for
  // its missing buffer.
  std::uint32_t length = 0;
  EXPECT_EQ(QueryHeaders(exchange.request(), HeaderQuery::kStatusCode, nullptr, length),
            kErrorIncorrectHandleState);
  ASSERT_TRUE(exchange.WaitForEvents(1));
  ASSERT_EQ(ReceiveResponse(exchange.request()), kSuccess);
  ASSERT_TRUE(exchange.WaitForEvents(2));
  ASSERT_EQ(exchange.events()[1].status, Status::kHeadersAvailable);

  // Room for three digits and the terminator. With a capacity of 3 the call is refused and sets
  // length to 4; that value is then passed on as the capacity, and success sets length to 3, the
  // text without its terminator.
  wchar_t code[4] = {L'x', L'x', L'x', L'x'};
  length = 3;
  EXPECT_EQ(QueryHeaders(exchange.request(), HeaderQuery::kStatusCode, code, length),
            kErrorInsufficientBuffer);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(QueryHeaders(exchange.request(), HeaderQuery::kStatusCode, code, length), kSuccess);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::wstring(code), L"200");
}

TEST(HttpExchange, RequestReachesTheServerAsGiven) {
  struct Case {
    const char* name;
    std::wstring verb;
    std::wstring object;
    std::string body;
    std::string request_line;
  };
  // Escaping is careful with what is already there: the space becomes %20, while "%2B" is not
  // escaped a second time and "/../" is not folded. An empty verb means GET, and an empty object
  // means "/".
  const Case cases[] = {
      {"GET with query", L"GET", L"/info/user?access-token=a%2Bb&x=1", "",
       "GET /info/user?access-token=a%2Bb&x=1 HTTP/1.1"},
      {"object name escaped, dot segments kept", L"GET", L"/a/../b c", "",
       "GET /a/../b%20c HTTP/1.1"},
      {"empty verb and object", L"", L"", "", "GET / HTTP/1.1"},
      {"POST with body", L"POST", L"/submit", "a=1&b=2", "POST /submit HTTP/1.1"},
      {"PUT with body", L"PUT", L"/item", "{\"k\":1}", "PUT /item HTTP/1.1"},
      {"DELETE", L"DELETE", L"/item/7", "", "DELETE /item/7 HTTP/1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([](RawConnection& connection, const std::string&) {
      connection.Send(Response("HTTP/1.1 200 OK", ""));
    });
    Exchange::Target target = To(server, c.object);
    target.verb = c.verb;
    target.agent = L"Agent/1";
    Exchange exchange(target, Exchange::Driver::kCallback);
    ASSERT_EQ(exchange.Send(c.body, L"X-One: 1\r\nContent-type: application/json"), kSuccess);
    ASSERT_TRUE(exchange.Finish());
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& request = requests[0];
    EXPECT_EQ(RequestLine(request), c.request_line);
    // Header names may be written in any letter case, so the search runs on a lower-case copy. The
    // body is compared in its original form.
    const std::string lowered = platform::text::AsciiLower(request);
    EXPECT_NE(lowered.find("\r\nx-one: 1\r\n"), std::string::npos);
    EXPECT_NE(lowered.find("\r\ncontent-type: application/json\r\n"), std::string::npos);
    EXPECT_NE(lowered.find("\r\nuser-agent: agent/1\r\n"), std::string::npos);
    // curl adds an Accept header by itself, and a form content type to posts. The request must
    // carry what the caller gave, so none of these may appear.
    EXPECT_EQ(lowered.find("\r\naccept:"), std::string::npos);
    EXPECT_EQ(lowered.find("\r\nexpect:"), std::string::npos);
    EXPECT_EQ(lowered.find("x-www-form-urlencoded"), std::string::npos);
    // The body starts behind the blank line; 4 is the length of its CR LF CR LF.
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), c.body);
  }
}

TEST(HttpExchange, AddRequestHeadersTakesOnlyWellFormedLinesBeforeTheSend) {
  struct Case {
    const char* name;
    std::wstring block;
    ErrorCode error;
  };
  // The block is split at CR LF, and empty lines are passed over. A single bad line makes the call
  // fail, and a bare LF inside a line counts as bad, because a server could read it as the start
  // of another header.
  const Case cases[] = {
      {"two lines", L"X-A: 1\r\nX-B: 2", kSuccess},
      {"empty lines skipped", L"\r\nX-A: 1\r\n\r\n", kSuccess},
      {"no colon", L"NoColon", kErrorInvalidHeader},
      {"no name", L": value", kErrorInvalidHeader},
      {"space in name", L"Bad Name: v", kErrorInvalidHeader},
      {"bare LF smuggles a line", L"X-A: 1\nInjected: yes", kErrorInvalidHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedHandle session, connection, request;
    ASSERT_EQ(OpenSession(L"", session.ref()), kSuccess);
    // These requests are never sent, so nothing needs to listen on this port.
    ASSERT_EQ(Connect(session.get(), L"127.0.0.1", 9, connection.ref()), kSuccess);
    ASSERT_EQ(OpenRequest(connection.get(), L"GET", L"/", false, request.ref()), kSuccess);
    EXPECT_EQ(AddRequestHeaders(request.get(), c.block), c.error);
  }
  RawServer server([](RawConnection& connection, const std::string&) {
    connection.Send(Response("HTTP/1.1 200 OK", ""));
  });
  Exchange exchange(To(server), Exchange::Driver::kManual);
  ASSERT_EQ(exchange.Send(), kSuccess);
  // The send closes the door at once: no notification has to arrive first for later headers or a
  // second send to be refused.
  EXPECT_EQ(AddRequestHeaders(exchange.request(), L"X-Late: 1"), kErrorIncorrectHandleState);
  EXPECT_EQ(SendRequest(exchange.request(), {}, nullptr), kErrorIncorrectHandleState);
}

TEST(HttpExchange, OperationsOutOfOrderOrOnClosedHandlesFail) {
  RawServer server([](RawConnection& connection, const std::string&) {
    connection.Send(Response("HTTP/1.1 200 OK", "body"));
  });
  Exchange exchange(To(server), Exchange::Driver::kManual);
  char buffer[8];
  // Each call needs the stage before it. Nothing has been sent yet, so all three are refused by
  // their return value and bring no notification; the event count below starts at 1 for the send.
  EXPECT_EQ(ReceiveResponse(exchange.request()), kErrorIncorrectHandleState);
  EXPECT_EQ(QueryDataAvailable(exchange.request()), kErrorIncorrectHandleState);
  EXPECT_EQ(ReadData(exchange.request(), buffer, sizeof buffer), kErrorIncorrectHandleState);
  ASSERT_EQ(exchange.Send(), kSuccess);
  ASSERT_TRUE(exchange.WaitForEvents(1));
  ASSERT_EQ(ReceiveResponse(exchange.request()), kSuccess);
  EXPECT_EQ(ReceiveResponse(exchange.request()), kErrorIncorrectHandleState);  // one at a time

  // Copied before the close, because request() gives the null handle afterwards. The copy shows
  // that the layer recognises a handle it has already closed.
  const Handle closed = exchange.request();
  ASSERT_EQ(exchange.Close(), kSuccess);
  EXPECT_EQ(CloseHandle(closed), kErrorInvalidHandle);
  EXPECT_EQ(QueryDataAvailable(closed), kErrorInvalidHandle);
  EXPECT_EQ(SetStatusCallback(closed, nullptr), kErrorInvalidHandle);

  // Argument checks that need no server: an empty host, a null handle, a session passed where a
  // connection is required, and a time-out of -2. A live handle of the wrong kind has an error
  // different from that of an invalid handle.
  OwnedHandle session, connection;
  ASSERT_EQ(OpenSession(L"", session.ref()), kSuccess);
  EXPECT_EQ(Connect(session.get(), L"", 80, connection.ref()), kErrorInvalidUrl);
  EXPECT_EQ(Connect(Handle{}, L"h", 80, connection.ref()), kErrorInvalidHandle);
  Handle request;
  EXPECT_EQ(OpenRequest(session.get(), L"GET", L"/", false, request), kErrorIncorrectHandleType);
  EXPECT_EQ(SetTimeouts(session.get(), -2, 0, 0, 0), kErrorInvalidParameter);
}

// ---------------------------------------------------------------------------------------------

std::uint16_t ClosedPort() {
  // The port is read before the server is destroyed on return, so the caller gets a port that was
  // free a moment ago and on which this server no longer listens.
  RawServer server([](RawConnection&, const std::string&) {});
  return server.port();
}

TEST(HttpErrors, FailuresEndThePendingOperationWithARequestError) {
  struct Case {
    const char* name;
    RawServer::Script script;
    int receive_timeout_ms;
    ApiCall call;
    ErrorCode error;
    std::string body_before;
  };
  // The error must name the call that was pending when the failure came. A time-out of 0 in this
  // table means that SetTimeouts is not called.
  const Case cases[] = {
      {"nothing answered", [](RawConnection&, const std::string&) {}, 0, ApiCall::kReceiveResponse,
       kErrorConnectionError, ""},
      {"receive time-out", [](RawConnection& connection, const std::string&) { connection.Hang(); },
       300, ApiCall::kReceiveResponse, kErrorTimeout, ""},
      // Each header line well within the time-out, the whole far beyond it.
      {"receive time-out over a trickle",
       [](RawConnection& connection, const std::string&) {
         // Sixty lines, 50 ms apart, take about 3 s, ten times the 300 ms allowed. No single gap
         // reaches the limit, so the time-out has to cover the whole wait for the headers. A
         // failed Send means that the layer has hung up, and the script stops.
         if (!connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n")) return;
         for (int line = 0; line < 60; ++line) {
           std::this_thread::sleep_for(50ms);
           if (!connection.Send("X-Pad: " + std::to_string(line) + "\r\n")) return;
         }
         connection.Send("\r\n");
       },
       300, ApiCall::kReceiveResponse, kErrorTimeout, ""},
      {"cut in the body",
       [](RawConnection& connection, const std::string&) {
         // Ten bytes are promised and three sent. Those three are still delivered; the error comes
         // with the QueryDataAvailable that follows them.
         connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
       },
       0, ApiCall::kQueryDataAvailable, kErrorConnectionError, "abc"},
      {"status code not a number",
       [](RawConnection& connection, const std::string&) {
         connection.Send("HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n");
       },
       0, ApiCall::kReceiveResponse, kErrorInvalidServerResponse, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.script);
    Exchange exchange(To(server), Exchange::Driver::kCallback);
    if (c.receive_timeout_ms > 0) {
      ASSERT_EQ(SetTimeouts(exchange.request(), 0, 0, 0, c.receive_timeout_ms), kSuccess);
    }
    ASSERT_EQ(exchange.Send(), kSuccess);
    ASSERT_TRUE(exchange.Finish());
    // finished_ is set after the event was recorded, so once Finish has returned the last entry is
    // the one that ended the exchange.
    const Event last = exchange.events().back();
    ASSERT_EQ(last.status, Status::kRequestError);
    EXPECT_EQ(last.result.call, c.call);
    EXPECT_EQ(last.result.error, c.error);
    EXPECT_EQ(exchange.body(), c.body_before);
  }
}

// A loopback port whose listener never accepts and whose queue is full: the kernel drops further
// connection attempts, so a connect there hangs until its time-out.
class UnansweredPort {
 public:
  // The port in the address is 0, so the kernel picks a free one at the bind. getsockname then
  // writes it back into address, which the fillers use to connect.
  UnansweredPort() : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listener_, 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Even with a backlog of 0 Linux queues one connection, so four attempts more than fill the
    // queue. The sockets are non-blocking, because a connect that gets no answer would otherwise
    // hold up the constructor.
    for (int& filler : fillers_) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), size);
    }
    std::this_thread::sleep_for(100ms);  // the queue fills as the handshakes complete
  }
  ~UnansweredPort() {
    for (const int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int listener_;
  int fillers_[4];
  std::uint16_t port_ = 0;
};

// The connect phase has a time-out of its own: the caller's is kept, and it is not the send's.
TEST(HttpErrors, AConnectThatHangsEndsOnTheConnectTimeOut) {
  UnansweredPort unanswered;
  Exchange::Target target;
  target.port = unanswered.port();
  {
    SCOPED_TRACE("a short connect time-out, a long send time-out");
    Exchange exchange(target, Exchange::Driver::kCallback);
    // The connect gets 300 ms, the later phases 60 s. If the layer used the send's value for the
    // connect, Finish would give up after the 10 s of kBound.
    ASSERT_EQ(SetTimeouts(exchange.request(), 0, 300, 60000, 60000), kSuccess);
    ASSERT_EQ(exchange.Send(), kSuccess);
    ASSERT_TRUE(exchange.Finish()) << "the send's time-out bounded the connect";
    const std::vector<Event> events = exchange.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, Status::kRequestError);
    EXPECT_EQ(events[0].result.call, ApiCall::kSendRequest);
    EXPECT_EQ(events[0].result.error, kErrorTimeout);
  }
  {
    SCOPED_TRACE("a long connect time-out, a short send time-out");
    Exchange exchange(target, Exchange::Driver::kCallback);
    // The values the other way round: the connect must still be hanging after 1500 ms, five times
    // the send's limit. Leaving the block closes the request while its connect is pending.
    ASSERT_EQ(SetTimeouts(exchange.request(), 0, 60000, 300, 300), kSuccess);
    ASSERT_EQ(exchange.Send(), kSuccess);
    EXPECT_FALSE(exchange.WaitForEvents(1, 1500ms)) << "the send's time-out ended the connect";
  }
}

TEST(HttpErrors, RefusedConnectionEndsTheSend) {
  Exchange::Target target;
  target.port = ClosedPort();
  Exchange exchange(target, Exchange::Driver::kCallback);
  ASSERT_EQ(exchange.Send(), kSuccess);
  ASSERT_TRUE(exchange.Finish());
  const std::vector<Event> events = exchange.events();
  // The error is the only event: a send that never got a connection does not report
  // kSendRequestComplete.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status, Status::kRequestError);
  EXPECT_EQ(events[0].result.call, ApiCall::kSendRequest);
  EXPECT_EQ(events[0].result.error, kErrorCannotConnect);
}

// ---------------------------------------------------------------------------------------------

TEST(HttpRedirects, AreFollowedUpToTheLimit) {
  struct Case {
    const char* name;
    std::wstring verb;
    std::string body;
    std::string first_status;
    std::size_t requests;
    std::string last_request_line;
    bool last_has_body;
  };
  // A 307 keeps method and body, a 303 turns the POST into a GET without a body. Two requests are
  // expected in each case: the one for /start and the one for /final.
  const Case cases[] = {
      {"GET through a 302", L"GET", "", "HTTP/1.1 302 Found", 2, "GET /final HTTP/1.1", false},
      {"POST through a 307 stays a POST", L"POST", "x=1", "HTTP/1.1 307 Temporary Redirect", 2,
       "POST /final HTTP/1.1", true},
      {"POST through a 303 becomes a GET", L"POST", "x=1", "HTTP/1.1 303 See Other", 2,
       "GET /final HTTP/1.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](RawConnection& connection, const std::string& request) {
      // The spaces on both sides make this match the whole object name in the request line.
      if (RequestLine(request).find(" /final ") != std::string::npos) {
        connection.Send(Response("HTTP/1.1 200 OK", "final"));
      } else {
        connection.Send(Response(c.first_status, "moved", "Location: /final\r\n"));
      }
    });
    Exchange::Target target = To(server, L"/start");
    target.verb = c.verb;
    Exchange exchange(target, Exchange::Driver::kCallback);
    ASSERT_EQ(exchange.Send(c.body), kSuccess);
    ASSERT_TRUE(exchange.Finish());
    EXPECT_EQ(exchange.status_code(), L"200");
    EXPECT_EQ(exchange.body(), "final");
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(RequestLine(requests.back()), c.last_request_line);
    // Looks at what follows the blank line of the second request, to see whether the body was sent
    // again.
    EXPECT_EQ(requests.back().substr(requests.back().find("\r\n\r\n") + 4),
              c.last_has_body ? c.body : "");
  }
}

// The caller's headers are meant for the server it named: a Location of another origin is
// handed back, not followed.
TEST(HttpRedirects, AreFollowedOnlyWithinTheOrigin) {
  RawServer elsewhere([](RawConnection& connection, const std::string&) {
    connection.Send(Response("HTTP/1.1 200 OK", "elsewhere"));
  });
  struct Case {
    const char* name;
    std::string location;  // {port}: the redirecting server's, {other}: another server's
    bool followed;
  };
  const Case cases[] = {
      {"a path on the same server", "/final", true},
      {"the same origin spelled out, the scheme in capitals", "HTTP://127.0.0.1:{port}/final",
       true},
      {"the same server under another name", "http://localhost:{port}/final", false},
      {"another port", "http://127.0.0.1:{other}/final", false},
      {"another scheme", "https://127.0.0.1:{port}/final", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server's script reads this string by reference. The port marks are filled in once the
    // server exists, because its port is not known earlier, and before the send, so that the
    // script answers with the finished text.
    std::string location = c.location;
    RawServer server([&](RawConnection& connection, const std::string& request) {
      if (RequestLine(request).find(" /final ") != std::string::npos) {
        connection.Send(Response("HTTP/1.1 200 OK", "final"));
      } else {
        connection.Send(Response("HTTP/1.1 302 Found", "moved", "Location: " + location + "\r\n"));
      }
    });
    for (const auto& [mark, port] : {std::pair{"{port}", server.port()},
                                     std::pair{"{other}", elsewhere.port()}}) {
      if (const auto at = location.find(mark); at != std::string::npos)
        location.replace(at, std::string(mark).size(), std::to_string(port));
    }
    Exchange exchange(To(server, L"/start"), Exchange::Driver::kCallback);
    ASSERT_EQ(exchange.Send({}, L"X-Own: 1"), kSuccess);
    ASSERT_TRUE(exchange.Finish());
    // A redirect that is not followed is an ordinary result for the caller: status 302 with the
    // redirect's own body.
    EXPECT_EQ(exchange.status_code(), c.followed ? L"200" : L"302");
    EXPECT_EQ(exchange.body(), c.followed ? "final" : "moved");
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), c.followed ? 2u : 1u);
    // When the redirect was followed, the last request is the second one, so this also shows that
    // the caller's headers are sent again within the origin.
    EXPECT_NE(requests.back().find("\r\nX-Own: 1\r\n"), std::string::npos);
    EXPECT_TRUE(elsewhere.requests().empty());
  }
}

TEST(HttpRedirects, EndlessRedirectsEndInARequestError) {
  RawServer server([](RawConnection& connection, const std::string&) {
    connection.Send(Response("HTTP/1.1 302 Found", "", "Location: /again\r\n"));
  });
  Exchange exchange(To(server, L"/again"), Exchange::Driver::kCallback);
  ASSERT_EQ(exchange.Send(), kSuccess);
  ASSERT_TRUE(exchange.Finish());
  const Event last = exchange.events().back();
  ASSERT_EQ(last.status, Status::kRequestError);
  EXPECT_EQ(last.result.error, kErrorRedirectFailed);
  // The first request and ten followed redirects make eleven; the redirect in the eleventh answer
  // is the one that fails.
  EXPECT_EQ(server.requests().size(), 11u);
}

// ---------------------------------------------------------------------------------------------

class ScopedEnvironment {
 public:
  // Remembers the old value, or that there was none, so the destructor can either restore or unset
  // it. An empty optional as the new value unsets the variable. The name is kept as a pointer and
  // must outlive the object, as a string literal does.
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Apply(value);
  }
  ~ScopedEnvironment() { Apply(old_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

  const char* name_;
  std::optional<std::string> old_;
};

// An HTTPS server with the test certificate: "/" answers "secure", and "/down" redirects to a
// plain HTTP server.
class TlsServer {
 public:
  explicit TlsServer(const http_test::TestCertificates& certificates)
      : server_(certificates.server_certificate().c_str(), certificates.server_key().c_str()) {
    server_.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("secure", "text/plain");
    });
    server_.Get("/down", [this](const httplib::Request&, httplib::Response& response) {
      // The port is read when the request comes, not when the route is set up, so set_plain_port
      // may be called after the server has started.
      response.set_redirect("http://127.0.0.1:" + std::to_string(plain_port_) + "/");
    });
    port_ = static_cast<std::uint16_t>(server_.bind_to_any_port("127.0.0.1"));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~TlsServer() {
    server_.stop();
    thread_.join();
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::uint16_t port() const { return port_; }
  void set_plain_port(std::uint16_t port) { plain_port_ = port; }

 private:
  httplib::SSLServer server_;
  std::uint16_t port_ = 0;
  // Atomic because the test's thread sets it while a handler on a server thread may read it.
  std::atomic<std::uint16_t> plain_port_{0};
  std::thread thread_;
};

TEST(HttpTls, VerifiesThePeerAndItsNameAgainstTheTrustedCas) {
  const http_test::TestCertificates certificates;
  TlsServer tls(certificates);
  RawServer plain([](RawConnection& connection, const std::string&) {
    connection.Send(Response("HTTP/1.1 200 OK", "plain"));
  });
  tls.set_plain_port(plain.port());
  struct Case {
    const char* name;
    std::optional<std::string> bundle;
    std::wstring host;
    std::wstring object;
    std::wstring status;  // empty: a secure failure
    std::string body;
  };
  const Case cases[] = {
      {"trusted CA, matching name", certificates.ca().string(), L"localhost", L"/", L"200",
       "secure"},
      {"CA not trusted", certificates.other_ca().string(), L"localhost", L"/", L"", ""},
      {"system store only", std::nullopt, L"localhost", L"/", L"", ""},
      {"name not in the certificate", certificates.ca().string(), L"127.0.0.1", L"/", L"", ""},
      {"redirect down to http is handed back", certificates.ca().string(), L"localhost", L"/down",
       L"302", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the exchange and therefore restored after it is destroyed: the variable
    // holds this value during the whole request.
    const ScopedEnvironment bundle("SSL_CERT_FILE", c.bundle);
    Exchange::Target target;
    target.host = c.host;
    target.port = tls.port();
    target.object = c.object;
    target.secure = true;
    Exchange exchange(target, Exchange::Driver::kCallback);
    ASSERT_EQ(exchange.Send(), kSuccess);
    ASSERT_TRUE(exchange.Finish());
    const Event last = exchange.events().back();
    if (c.status.empty()) {
      ASSERT_EQ(last.status, Status::kRequestError);
      // The certificate is checked while connecting, so the failure belongs to the send and comes
      // before any response.
      EXPECT_EQ(last.result.call, ApiCall::kSendRequest);
      EXPECT_EQ(last.result.error, kErrorSecureFailure);
      continue;
    }
    EXPECT_EQ(last.status, Status::kDataAvailable);
    EXPECT_EQ(exchange.status_code(), c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(exchange.body(), c.body);
    }
  }
  // The redirect to http was never followed, since the plain server saw no request in any of the
  // cases.
  EXPECT_TRUE(plain.requests().empty());
}

// A host's developer learns why the automatic sign-in's request failed: one line in curl's words,
// or naming the time-out, and never the address (whose query may hold a token).
TEST(HttpErrors, WithTheDebugOutputOnEachFailureSaysWhyInOneLine) {
  const http_test::TestCertificates certificates;
  TlsServer tls(certificates);
  UnansweredPort unanswered;
  struct Case {
    const char* name;
    std::wstring host;
    std::uint16_t port;
    bool secure;
    std::optional<std::string> bundle;
    std::string reason;  // a part of what follows "failed: "
  };
  const Case cases[] = {
      // Each reason is curl's own for the case: its code's text says the same for both.
      {"CA not trusted", L"localhost", tls.port(), true, certificates.other_ca().string(),
       "unable to get local issuer certificate"},
      {"name not in the certificate", L"127.0.0.1", tls.port(), true, certificates.ca().string(),
       "no alternative certificate subject name matches target host name '127.0.0.1'"},
      {"connection refused", L"127.0.0.1", ClosedPort(), false, std::nullopt, "Couldn't connect"},
      {"connect time-out", L"127.0.0.1", unanswered.port(), false, std::nullopt, "the connect time-out passed"},
  };
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qrv-http-debug-" + std::to_string(::getpid()));
  const ScopedEnvironment debug("QRV_DEBUG_OUTPUT", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnvironment bundle("SSL_CERT_FILE", c.bundle);
    Exchange::Target target;
    target.host = c.host;
    target.port = c.port;
    target.secure = c.secure;
    target.object = L"/api/user/info?access-token=secret-token";
    std::string output;
    {
      test_support::CapturedOutput captured(file);
      Exchange exchange(target, Exchange::Driver::kCallback);
      ASSERT_EQ(SetTimeouts(exchange.request(), 0, 300, 30000, 30000), kSuccess);
      ASSERT_EQ(exchange.Send(), kSuccess);
      ASSERT_TRUE(exchange.Finish());
      EXPECT_EQ(exchange.events().back().status, Status::kRequestError);
      output = captured.Finish();
    }
    // One line for the way the request took, one for why it failed.
    const std::string request = "quorvault-login: HTTP GET to " + std::string(c.host.begin(), c.host.end());
    const std::string route = request + " goes direct\n";
    ASSERT_EQ(output.rfind(route, 0), 0u) << output;
    const std::string failure = output.substr(route.size());
    const std::string prefix = request + " failed: ";
    ASSERT_EQ(failure.rfind(prefix, 0), 0u) << output;
    EXPECT_NE(failure.find(c.reason, prefix.size()), std::string::npos) << output;
    EXPECT_EQ(std::count(failure.begin(), failure.end(), '\n'), 1) << output;
    EXPECT_EQ(output.find("secret-token"), std::string::npos) << output;
  }
  std::filesystem::remove(file);
}

TEST(HttpProxy, ComesFromTheEnvironment) {
  RawServer proxy([](RawConnection& connection, const std::string&) {
    connection.Send(Response("HTTP/1.1 200 OK", "from proxy"));
  });
  const ScopedEnvironment http_proxy("http_proxy",
                                     "http://127.0.0.1:" + std::to_string(proxy.port()));
  Exchange::Target target;
  // The name does not have to resolve here. With an HTTP proxy the client connects to the proxy
  // and sends it the full URL.
  target.host = L"origin.example";
  target.port = 80;
  target.object = L"/via?x=1";
  Exchange exchange(target, Exchange::Driver::kCallback);
  ASSERT_EQ(exchange.Send(), kSuccess);
  ASSERT_TRUE(exchange.Finish());
  EXPECT_EQ(exchange.body(), "from proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  const std::string line = RequestLine(proxy.requests()[0]);
  // rfind with position 0 tests for a prefix. Host and path are checked separately, so the test
  // holds whether or not ":80" stands between them.
  EXPECT_EQ(line.rfind("GET http://origin.example", 0), 0u) << line;
  EXPECT_NE(line.find("/via?x=1 HTTP/1.1"), std::string::npos) << line;
}

TEST(HttpProxy, EachKindOfProxyAddressBecomesCurlsRouteAndShowsNoCredentials) {
  using platform::http::detail::RouteFromProxyUri;
  const struct {
    const char* uri;
    const char* curl;  // null: no route
    const char* shown;
  } cases[] = {
      {"direct://", "", "direct"},
      {"http://127.0.0.1:3128", "http://127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"http://ada:s%40cret@proxy.example:8080", "http://ada:s%40cret@proxy.example:8080",
       "http://proxy.example:8080"},
      {"HTTP://proxy.example", "http://proxy.example", "http://proxy.example:1080"},
      {"https://proxy.example", "https://proxy.example", "https://proxy.example:443"},
      // The desktop's SOCKS hands the server's name to the proxy; socks4 resolves it here.
      {"socks://proxy.example:1080", "socks5h://proxy.example:1080", "socks://proxy.example:1080"},
      {"socks5://u:p@proxy.example:9050", "socks5h://u:p@proxy.example:9050", "socks5://proxy.example:9050"},
      {"socks4a://proxy.example:1080", "socks4a://proxy.example:1080", "socks4a://proxy.example:1080"},
      {"socks4://proxy.example", "socks4://proxy.example", "socks4://proxy.example:1080"},
      {"ftp://proxy.example:21", nullptr, ""},
      {"proxy.example:3128", nullptr, ""},
      {"http://", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto route = RouteFromProxyUri(c.uri);
    ASSERT_EQ(route.has_value(), c.curl != nullptr);
    if (!route) continue;
    EXPECT_EQ(route->curl_proxy, c.curl);
    EXPECT_EQ(route->shown, c.shown);
    EXPECT_TRUE(route->failure.empty());
  }
}

// Where GLib has no resolver: the variables as curl reads them, no_proxy first.
TEST(HttpProxy, WithoutTheDesktopTheEnvironmentDecidesHostByHost) {
  using platform::http::detail::RouteFromEnvironment;
  const struct {
    const char* name;
    bool secure;
    const char* host;
    std::optional<std::string> http_proxy, upper_http_proxy, https_proxy, all_proxy, no_proxy;
    const char* shown;
  } cases[] = {
      {"nothing set", true, "service.example", {}, {}, {}, {}, {}, "direct"},
      {"https takes https_proxy", true, "service.example", "http://h:1", {}, "http://s:2", {}, {}, "http://s:2"},
      {"http takes http_proxy", false, "service.example", "http://h:1", {}, "http://s:2", {}, {}, "http://h:1"},
      {"HTTP_PROXY is not read", false, "service.example", {}, "http://h:1", {}, {}, {}, "direct"},
      {"all_proxy is the last word", true, "service.example", {}, {}, {}, "socks5://a:3", {}, "socks5://a:3"},
      {"no scheme is http", true, "service.example", {}, {}, "s:2", {}, {}, "http://s:2"},
      {"no_proxy names the host", true, "Service.Example", {}, {}, "http://s:2", {}, "other, service.example", "direct"},
      {"no_proxy names a domain", true, "cws.service.example", {}, {}, "http://s:2", {}, ".service.example", "direct"},
      {"a domain is no suffix", true, "badservice.example", {}, {}, "http://s:2", {}, "service.example", "http://s:2"},
      {"no_proxy star", true, "127.0.0.1", {}, {}, "http://s:2", {}, "*", "direct"},
      {"no_proxy address", true, "::1", {}, {}, "http://s:2", {}, "[::1]", "direct"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnvironment http("http_proxy", c.http_proxy);
    const ScopedEnvironment upper_http("HTTP_PROXY", c.upper_http_proxy);
    const ScopedEnvironment https("https_proxy", c.https_proxy);
    const ScopedEnvironment upper_https("HTTPS_PROXY", std::nullopt);
    const ScopedEnvironment all("all_proxy", c.all_proxy);
    const ScopedEnvironment upper_all("ALL_PROXY", std::nullopt);
    const ScopedEnvironment none("no_proxy", c.no_proxy);
    const ScopedEnvironment upper_none("NO_PROXY", std::nullopt);
    const auto route = RouteFromEnvironment(c.secure, c.host);
    EXPECT_EQ(route.shown, c.shown);
    EXPECT_TRUE(route.failure.empty());
  }
}

// An https request through an HTTP proxy is a CONNECT tunnel: the proxy sees the server's name
// and port, never the request; the credentials in the proxy's address reach the proxy and no line.
TEST(HttpProxy, HttpsGoesThroughAConnectTunnelWithTheAddressCredentials) {
  const http_test::TestCertificates certificates;
  TlsServer tls(certificates);
  http_test::LoggingProxy proxy;
  const ScopedEnvironment no_proxy("no_proxy", std::nullopt);
  const ScopedEnvironment https_proxy("https_proxy", proxy.Address("ada:s%40cret"));
  const ScopedEnvironment bundle("SSL_CERT_FILE", certificates.ca().string());
  const ScopedEnvironment debug("QRV_DEBUG_OUTPUT", "1");
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qrv-http-proxy-" + std::to_string(::getpid()));
  Exchange::Target target;
  target.host = L"localhost";
  target.port = tls.port();
  target.secure = true;
  std::string output;
  {
    test_support::CapturedOutput captured(file);
    Exchange exchange(target, Exchange::Driver::kCallback);
    ASSERT_EQ(exchange.Send(), kSuccess);
    ASSERT_TRUE(exchange.Finish());
    EXPECT_EQ(exchange.status_code(), L"200");
    EXPECT_EQ(exchange.body(), "secure");
    output = captured.Finish();
  }
  std::filesystem::remove(file);
  ASSERT_EQ(proxy.RequestLines().size(), 1u);
  EXPECT_EQ(proxy.RequestLines()[0], "CONNECT localhost:" + std::to_string(tls.port()) + " HTTP/1.1");
  EXPECT_EQ(proxy.Authorizations()[0], "Basic YWRhOnNAY3JldA==");  // ada:s@cret
  EXPECT_EQ(output, "quorvault-login: HTTP GET to localhost goes through http://127.0.0.1:" +
                        std::to_string(proxy.port()) + "\n");
}

// A SOCKS proxy from the resolver is handed the server's name, as the desktop's SOCKS is.
TEST(HttpProxy, HttpsGoesThroughASocksProxyThatIsGivenTheServersName) {
  const http_test::TestCertificates certificates;
  TlsServer tls(certificates);
  std::string asked;
  std::mutex asked_mutex;
  RawServer socks(
      [&](RawConnection& connection, const std::string& greeting) {
        // Greeting: version 5, methods; answer: no authentication.
        if (greeting.size() < 3 || greeting[0] != 5 || !connection.Send(std::string("\x05\x00", 2))) return;
        // Request: version 5, CONNECT, reserved, a domain name (3), its length, the name, the port.
        const std::string request = connection.ReadSome();
        if (request.size() < 7 || request[1] != 1 || request[3] != 3) return;
        const std::size_t length = static_cast<unsigned char>(request[4]);
        if (request.size() < 5 + length + 2) return;
        {
          std::lock_guard lock(asked_mutex);
          asked = request.substr(5, length);
        }
        const auto port = static_cast<std::uint16_t>((static_cast<unsigned char>(request[5 + length]) << 8) |
                                                     static_cast<unsigned char>(request[6 + length]));
        connection.Send(std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        connection.Tunnel(port, {});
      },
      RawServer::Opening::kFirstBytes);
  const ScopedEnvironment no_proxy("no_proxy", std::nullopt);
  const ScopedEnvironment https_proxy("https_proxy", "socks5://127.0.0.1:" + std::to_string(socks.port()));
  const ScopedEnvironment bundle("SSL_CERT_FILE", certificates.ca().string());
  Exchange::Target target;
  target.host = L"localhost";
  target.port = tls.port();
  target.secure = true;
  Exchange exchange(target, Exchange::Driver::kCallback);
  ASSERT_EQ(exchange.Send(), kSuccess);
  ASSERT_TRUE(exchange.Finish());
  EXPECT_EQ(exchange.body(), "secure");
  std::lock_guard lock(asked_mutex);
  EXPECT_EQ(asked, "localhost");
}

// A proxy that refuses the tunnel ends the send; the line names the proxy and its answer.
TEST(HttpProxy, AProxyThatRefusesEndsTheSendAndTheLineSaysWhoAndWhat) {
  const http_test::TestCertificates certificates;
  TlsServer tls(certificates);
  http_test::LoggingProxy proxy(http_test::LoggingProxy::Answer::kRefuse);
  const ScopedEnvironment no_proxy("no_proxy", std::nullopt);
  const ScopedEnvironment https_proxy("https_proxy", proxy.Address("ada:s%40cret"));
  const ScopedEnvironment debug("QRV_DEBUG_OUTPUT", "1");
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qrv-http-refused-" + std::to_string(::getpid()));
  Exchange::Target target;
  target.host = L"localhost";
  target.port = tls.port();
  target.secure = true;
  std::string output;
  {
    test_support::CapturedOutput captured(file);
    Exchange exchange(target, Exchange::Driver::kCallback);
    ASSERT_EQ(exchange.Send(), kSuccess);
    const bool finished = exchange.Finish();
    output = captured.Finish();
    ASSERT_TRUE(finished);
    const Event last = exchange.events().back();
    ASSERT_EQ(last.status, Status::kRequestError) << output;
  }
  std::filesystem::remove(file);
  const std::string through = "quorvault-login: HTTP GET to localhost goes through http://127.0.0.1:" +
                              std::to_string(proxy.port()) + "\n";
  ASSERT_EQ(output.rfind(through, 0), 0u) << output;
  const std::string failure = output.substr(through.size());
  EXPECT_EQ(failure.rfind("quorvault-login: HTTP GET to localhost through http://127.0.0.1:" +
                              std::to_string(proxy.port()) + " failed: ", 0),
            0u)
      << output;
  EXPECT_NE(failure.find("403"), std::string::npos) << output;
  EXPECT_EQ(output.find("s%40cret"), std::string::npos) << output;
  EXPECT_EQ(output.find("ada"), std::string::npos) << output;
}

// ---------------------------------------------------------------------------------------------

TEST(HttpClose, DuringAHangingRequestAbortsItAndSilencesTheRequest) {
  RawServer server([](RawConnection& connection, const std::string&) { connection.Hang(); });
  Exchange exchange(To(server), Exchange::Driver::kCallback);
  ASSERT_EQ(exchange.Send(), kSuccess);
  ASSERT_TRUE(exchange.WaitForEvents(1));  // the wait sends it
  ASSERT_TRUE(server.WaitForRequests(1, kBound));
  const std::size_t before = exchange.events().size();
  ASSERT_EQ(exchange.Close(), kSuccess);
  EXPECT_TRUE(server.WaitForHangUps(1, kBound));
  EXPECT_FALSE(exchange.WaitForEvents(before + 1, kQuiet));
}

TEST(HttpWait, EndsWhenItsConditionHoldsTheBoundPassesOrTheRequestIsClosed) {
  RawServer server([](RawConnection& connection, const std::string&) { connection.Hang(); });
  struct Nested {
    static void Callback(Handle request, void* context, Status, void*, std::uint32_t) {
      *static_cast<std::optional<ErrorCode>*>(context) =
          WaitForRequest(request, [] { return true; }, 0);
    }
  };
  OwnedHandle session, connection, request;
  ASSERT_EQ(OpenSession(L"", session.ref()), kSuccess);
  ASSERT_EQ(Connect(session.get(), L"127.0.0.1", server.port(), connection.ref()), kSuccess);
  ASSERT_EQ(OpenRequest(connection.get(), L"GET", L"/", false, request.ref()), kSuccess);
  std::optional<ErrorCode> nested;
  ASSERT_EQ(SetStatusCallback(request.get(), &Nested::Callback), kSuccess);
  ASSERT_EQ(SendRequest(request.get(), {}, &nested), kSuccess);

  EXPECT_EQ(WaitForRequest(request.get(), [] { return true; }), kSuccess);
  EXPECT_EQ(WaitForRequest(request.get(), [&] { return nested.has_value(); },
                           Milliseconds(kBound)),
            kSuccess);
  EXPECT_EQ(nested, kErrorIncorrectHandleState) << "a wait from inside the request's callback";
  // The server hangs: nothing more comes, and the bound ends the wait.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForRequest(request.get(), [] { return false; }, 200), kErrorTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);

  // A close from another thread ends an unbounded wait at once, and the connection with it.
  const Handle waited = request.get();
  std::atomic<bool> waiting{false};
  std::thread closer([&] {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!waiting && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    CloseHandle(waited);
  });
  EXPECT_EQ(WaitForRequest(waited, [&] {
              waiting = true;
              return false;
            }),
            kErrorInvalidHandle);
  closer.join();
  EXPECT_TRUE(server.WaitForHangUps(1, kBound));
}

// A callback that blocks in its headers-available notification until told to return.
struct BlockingCallback {
  // Makes the follow-up call itself, so the headers notification arrives without help from the
  // test.
  static void Callback(Handle request, void* context, Status status, void*, std::uint32_t) {
    auto& self = *static_cast<BlockingCallback*>(context);
    if (status == Status::kSendRequestComplete) {
      ReceiveResponse(request);
      return;
    }
    if (status != Status::kHeadersAvailable) return;
    std::unique_lock lock(self.mutex);
    self.in_callback = true;
    self.changed.notify_all();
    // Waiting releases the mutex, which lets the stopper thread set its flag. The second wait
    // should run into its time-out: returned_early becomes true just when the stop comes back
    // while this callback is still here.
    self.changed.wait_for(lock, kBound, [&] { return self.stopper_started; });
    // The stop must not return while this callback is still running.
    self.returned_early = self.changed.wait_for(lock, kQuiet, [&] { return self.stop_returned; });
    self.callback_done = true;
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool in_callback = false;
  bool stopper_started = false;
  bool stop_returned = false;
  bool returned_early = false;
  bool callback_done = false;
};

TEST(HttpClose, WaitsForARunningNotificationOnAnotherThread) {
  struct Case {
    const char* name;
    ErrorCode (*stop)(Handle);
  };
  const Case cases[] = {
      {"close", [](Handle request) { return CloseHandle(request); }},
      {"remove the callback", [](Handle request) { return SetStatusCallback(request, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([](RawConnection& connection, const std::string&) {
      connection.Send(Response("HTTP/1.1 200 OK", "body"));
    });
    OwnedHandle session, connection;
    Handle request;
    ASSERT_EQ(OpenSession(L"", session.ref()), kSuccess);
    ASSERT_EQ(Connect(session.get(), L"127.0.0.1", server.port(), connection.ref()), kSuccess);
    ASSERT_EQ(OpenRequest(connection.get(), L"GET", L"/", false, request), kSuccess);
    BlockingCallback blocking;
    ASSERT_EQ(SetStatusCallback(request, &BlockingCallback::Callback), kSuccess);
    ASSERT_EQ(SendRequest(request, {}, &blocking), kSuccess);
    std::thread waiter([&] {
      WaitForRequest(request, [&] {
        std::lock_guard lock(blocking.mutex);
        return blocking.callback_done;
      }, Milliseconds(kBound));
    });
    bool entered = false;
    {
      std::unique_lock lock(blocking.mutex);
      entered = blocking.changed.wait_for(lock, kBound, [&] { return blocking.in_callback; });
    }
    if (!entered) {
      waiter.join();  // its own bound lets it go
      FAIL() << "the callback never ran";
    }
    std::thread stopper([&] {
      {
        std::lock_guard lock(blocking.mutex);
        blocking.stopper_started = true;
      }
      blocking.changed.notify_all();
      EXPECT_EQ(c.stop(request), kSuccess);
      std::lock_guard lock(blocking.mutex);
      EXPECT_TRUE(blocking.callback_done);
      blocking.stop_returned = true;
      blocking.changed.notify_all();
    });
    stopper.join();
    waiter.join();
    EXPECT_FALSE(blocking.returned_early);
    CloseHandle(request);  // still open after only its callback was removed
  }
}

TEST(HttpClose, FromInsideTheCallbackDoesNotWait) {
  struct Closer {
    static void Callback(Handle request, void* context, Status status, void*, std::uint32_t) {
      auto& self = *static_cast<Closer*>(context);
      if (status == Status::kSendRequestComplete) {
        ReceiveResponse(request);
        return;
      }
      std::lock_guard lock(self.mutex);
      self.statuses.push_back(status);
      self.result = CloseHandle(request);
    }
    std::mutex mutex;
    std::vector<Status> statuses;
    std::optional<ErrorCode> result;
  };
  RawServer server([](RawConnection& connection, const std::string&) {
    connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
    connection.Hang();
  });
  OwnedHandle session, connection;
  Handle request;
  ASSERT_EQ(OpenSession(L"", session.ref()), kSuccess);
  ASSERT_EQ(Connect(session.get(), L"127.0.0.1", server.port(), connection.ref()), kSuccess);
  ASSERT_EQ(OpenRequest(connection.get(), L"GET", L"/", false, request), kSuccess);
  Closer closer;
  ASSERT_EQ(SetStatusCallback(request, &Closer::Callback), kSuccess);
  ASSERT_EQ(SendRequest(request, {}, &closer), kSuccess);
  WaitForRequest(request, [&] {
    std::lock_guard lock(closer.mutex);
    return closer.result.has_value();
  }, Milliseconds(kBound));
  {
    std::lock_guard lock(closer.mutex);
    ASSERT_TRUE(closer.result.has_value());
    EXPECT_EQ(*closer.result, kSuccess);
  }
  EXPECT_TRUE(server.WaitForHangUps(1, kBound));
  std::lock_guard lock(closer.mutex);
  EXPECT_EQ(closer.statuses, std::vector<Status>{Status::kHeadersAvailable});
}

// ---------------------------------------------------------------------------------------------

TEST(HttpFaults, AFollowUpCallTheLayerCannotWakeForIsRefusedAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    Status failing_after;  // the notification whose follow-up call is refused
    Status next;           // the notification that call brings once it is accepted
  };
  const Case cases[] = {
      {"receive response", Status::kSendRequestComplete, Status::kHeadersAvailable},
      {"read data", Status::kDataAvailable, Status::kReadComplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([](RawConnection& connection, const std::string&) {
      connection.Send(Response("HTTP/1.1 200 OK", "hello"));
    });
    Exchange exchange(To(server), Exchange::Driver::kManual);
    ASSERT_EQ(exchange.Send(), kSuccess);
    char buffer[16];
    const auto follow_up = [&](const Event& event) {
      switch (event.status) {
        case Status::kSendRequestComplete:
          return ReceiveResponse(exchange.request());
        case Status::kHeadersAvailable:
          return QueryDataAvailable(exchange.request());
        case Status::kDataAvailable:
          return ReadData(exchange.request(), buffer, event.count);
        default:
          return kSuccess;
      }
    };
    for (std::size_t seen = 0;;) {
      ASSERT_TRUE(exchange.WaitForEvents(seen + 1));
      const Event event = exchange.events()[seen++];
      if (event.status != c.failing_after) {
        ASSERT_EQ(follow_up(event), kSuccess);
        continue;
      }
      seam::RefuseWakes(true);
      EXPECT_EQ(follow_up(event), kErrorInternal);
      seam::RefuseWakes(false);
      EXPECT_FALSE(exchange.WaitForEvents(seen + 1, kQuiet));
      // Once the waiter can be woken the same call works, and its notification is the only one
      // that comes.
      ASSERT_EQ(follow_up(event), kSuccess);
      ASSERT_TRUE(exchange.WaitForEvents(seen + 1));
      EXPECT_EQ(exchange.events()[seen].status, c.next);
      if (c.next == Status::kReadComplete) {
        EXPECT_EQ(std::string(buffer, exchange.events()[seen].count), "hello");
      }
      EXPECT_FALSE(exchange.WaitForEvents(seen + 2, kQuiet));
      break;
    }
  }
}

TEST(HttpFaults, ATransferCurlEndsRightAfterTheHeadersHasAnEmptyBody) {
  RawServer server([](RawConnection& connection, const std::string&) {
    connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    connection.Hang();
  });
  // Must be in force before the request is sent. It is declared before the exchange, so it also
  // outlasts it.
  const seam::EndTransfersAfterHeaders fault;
  Exchange exchange(To(server), Exchange::Driver::kManual);
  ASSERT_EQ(exchange.Send(), kSuccess);
  ASSERT_TRUE(exchange.WaitForEvents(1));
  ASSERT_EQ(ReceiveResponse(exchange.request()), kSuccess);
  ASSERT_TRUE(exchange.WaitForEvents(2));
  EXPECT_EQ(exchange.events()[1].status, Status::kHeadersAvailable);
  ASSERT_EQ(QueryDataAvailable(exchange.request()), kSuccess);
  ASSERT_TRUE(exchange.WaitForEvents(3));
  EXPECT_EQ(exchange.events()[2].status, Status::kDataAvailable);
  // Five bytes were announced but the transfer ended before any came; the layer reports an empty
  // body here, not an error.
  EXPECT_EQ(exchange.events()[2].count, 0u);
  char buffer[16];
  // Reading past the end is allowed: the call is accepted and completes with 0 bytes.
  ASSERT_EQ(ReadData(exchange.request(), buffer, sizeof buffer), kSuccess);
  ASSERT_TRUE(exchange.WaitForEvents(4));
  EXPECT_EQ(exchange.events()[3].status, Status::kReadComplete);
  EXPECT_EQ(exchange.events()[3].count, 0u);
  EXPECT_TRUE(server.WaitForHangUps(1, kBound));  // the layer lets the ended transfer go
}

TEST(HttpFaults, LateNotificationReachesTheRemovedCallbackAfterTheClose) {
  struct Case {
    const char* name;
    bool receive_pending;
    Status late;
  };
  // What arrives late depends on what was pending at the close: an open ReceiveResponse gets its
  // headers notification although the server never answers, and an idle request gets an error.
  const Case cases[] = {
      {"receive pending", true, Status::kHeadersAvailable},
      {"nothing pending", false, Status::kRequestError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([](RawConnection& connection, const std::string&) { connection.Hang(); });
    // Holds notifications back until they are delivered by hand below.
    const seam::ScopedLateNotifications late;
    Exchange exchange(To(server), Exchange::Driver::kManual);
    ASSERT_EQ(exchange.Send(), kSuccess);
    ASSERT_TRUE(exchange.WaitForEvents(1));
    if (c.receive_pending) {
      ASSERT_EQ(ReceiveResponse(exchange.request()), kSuccess);
    }
    // Closes the handle but keeps the exchange alive. The late notification still uses it as its
    // context, so it must not be destroyed before the delivery.
    ASSERT_EQ(exchange.Close(), kSuccess);
    EXPECT_FALSE(exchange.WaitForEvents(2, kQuiet));
    // Returns how many notifications were delivered: the one held back, and then none, as a
    // notification is delivered once.
    EXPECT_EQ(seam::DeliverLateNotifications(), 1u);
    ASSERT_TRUE(exchange.WaitForEvents(2));
    EXPECT_EQ(exchange.events()[1].status, c.late);
    EXPECT_EQ(seam::DeliverLateNotifications(), 0u);
  }
}

}  // namespace
