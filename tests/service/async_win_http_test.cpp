#include "service/async_win_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/text.h"
#include "platform/http/testing.h"
#include "tests/support/captured_output.h"
#include "tests/support/http/counting_server.h"
#include "tests/support/http/raw_server.h"

namespace {

namespace http = platform::http;
namespace seam = platform::http::testing;
using namespace std::chrono_literals;
using http_test::RawConnection;
using http_test::RawServer;
using http_test::RequestLine;
using http_test::Response;

// Upper limit for things that must happen; a passing test normally gets its answer much sooner.
constexpr auto kBound = 10s;
// Time given to things that must not happen, such as a late request. A passing check waits it out
// in full, so it is kept short.
constexpr auto kQuiet = 300ms;
// The last line has no line break of its own. The first test looks for one after "X-Test: 1" in
// what the server received, so the block must be terminated on its way out.
const std::wstring kHeaders = L"Content-type: application/json\r\nX-Test: 1";

// What the completion handler was given.
struct Outcome {
  // Static, with the Outcome passed as the owner pointer, to fit the handler's signature. It takes
  // no lock: a test reads the fields after Request has returned or after its result came through a
  // future, which orders the writes before the reads.
  static void Record(const std::wstring& text, int status, void* owner) {
    auto& outcome = *static_cast<Outcome*>(owner);
    ++outcome.calls;
    outcome.text = text;
    outcome.status = status;
    outcome.thread = std::this_thread::get_id();
  }

  int calls = 0;
  std::wstring text;
  // Differs from 0, which the transport reports for a failed exchange, so a handler that was not
  // called cannot pass for one that was told of a failure.
  int status = -1;
  std::thread::id thread;
};

// Request on a thread of its own, so that a wait that never ends fails the test instead of
// hanging it; a request still waiting at the end is stopped.
class PendingRequest {
 public:
  // The thread starts in the body, once the promise and the future exist. The headers are copied
  // into it, but the transport and the handler's owner are used by reference and must outlive this
  // object.
  explicit PendingRequest(CAsyncWinHttp& transport, std::wstring headers = kHeaders)
      : transport_(transport), result_(done_.get_future()) {
    thread_ = std::thread([this, headers] {
      // Written before set_value, so whoever has taken the result through Wait may read it without
      // a lock.
      thread_id_ = std::this_thread::get_id();
      // The handler must not throw here: an exception leaving the thread function would end the
      // whole test program.
      done_.set_value(transport_.Request(headers, std::string(), L"GET"));
    });
  }
  ~PendingRequest() {
    // After Wait has taken the result the future is no longer valid and must not be waited on,
    // hence the check of valid() first. Just a request that is still blocked gets stopped; without
    // that, the join below could hang.
    if (result_.valid() && result_.wait_for(0s) != std::future_status::ready)
      transport_.StopRequest();
    thread_.join();
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  // The result of Request, or nothing when it is still waiting after the bound.
  std::optional<bool> Wait(std::chrono::milliseconds bound = kBound) {
    // After nothing was returned Wait can be called again, but a result can be taken once: get()
    // empties the future.
    if (result_.wait_for(bound) != std::future_status::ready) return std::nullopt;
    return result_.get();
  }
  // Meaningful only after Wait has returned a result; before that the request's thread may still
  // be writing it.
  std::thread::id thread_id() const { return thread_id_; }

 private:
  CAsyncWinHttp& transport_;
  // Must stay declared before result_, which is initialised from it.
  std::promise<bool> done_;
  std::future<bool> result_;
  std::thread::id thread_id_;
  std::thread thread_;
};

// Counts the notifications that the platform has delivered, once each has been handled.
class DeliveredNotifications {
 public:
  // The count rises under the lock and the waiter is woken after the lock is released. The
  // observer holds this object's address, so the destructor has to take it away again.
  DeliveredNotifications() {
    seam::SetNotificationObserver([this](http::Status status) {
      {
        std::lock_guard lock(mutex_);
        ++counts_[status];
      }
      changed_.notify_all();
    });
  }
  ~DeliveredNotifications() { seam::SetNotificationObserver({}); }
  DeliveredNotifications(const DeliveredNotifications&) = delete;
  DeliveredNotifications& operator=(const DeliveredNotifications&) = delete;

  bool WaitFor(http::Status status, int count) {
    std::unique_lock lock(mutex_);
    // Asks for at least the count, since further notifications may arrive before the waiter wakes.
    // A status not seen yet is entered with 0 by the lookup.
    return changed_.wait_for(lock, kBound, [&] { return counts_[status] >= count; });
  }
  // For a loop that keeps one object over several exchanges: called before the next request
  // starts, or the counts of the round before would satisfy WaitFor at once.
  void Reset() {
    std::lock_guard lock(mutex_);
    counts_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<http::Status, int> counts_;
};

// The waiting thread cannot be woken, from the start or once a given notification has been
// handled, so that each follow-up call made after that is refused.
class WakesRefused {
 public:
  explicit WakesRefused(std::optional<http::Status> after = std::nullopt) {
    if (!after) {
      seam::RefuseWakes(true);
      return;
    }
    seam::SetNotificationObserver([after](http::Status status) {
      if (status == *after) seam::RefuseWakes(true);
    });
  }
  ~WakesRefused() {
    seam::SetNotificationObserver({});
    seam::RefuseWakes(false);
  }
  WakesRefused(const WakesRefused&) = delete;
  WakesRefused& operator=(const WakesRefused&) = delete;
};

// Builds a chunked answer whose chunks are filled with a, b, c and so on, starting over after z. A
// size of 2500 with chunks of 1000 gives "3e8" with 1000 times a, "3e8" with 1000 times b, "1f4"
// with 500 times c, then the closing zero chunk.
std::string Chunked(std::size_t size, std::size_t chunk) {
  std::string wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  for (std::size_t at = 0; at < size; at += chunk) {
    const std::size_t part = std::min(chunk, size - at);
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", part);
    wire += line + std::string(part, static_cast<char>('a' + (at / chunk) % 26)) + "\r\n";
  }
  return wire + "0\r\n\r\n";
}

// The body that Chunked wraps, without the framing. Both must use the same letter rule; the
// changing letters make a lost, doubled or swapped neighbouring block show up as a difference.
std::wstring Expected(std::size_t size, std::size_t chunk) {
  std::wstring text;
  for (std::size_t at = 0; at < size; at += chunk) {
    text.append(std::min(chunk, size - at), static_cast<wchar_t>(L'a' + (at / chunk) % 26));
  }
  return text;
}

// Announces 10 body bytes, while the tests send none or just "abc" after it. The body therefore
// stays incomplete and the client has something left to wait for.
const char kHeadersOnly[] = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
// The same block as the handler gets it: when a body did not arrive in full, the text is the
// header block and the partial body is dropped.
const wchar_t kHeadersOnlyBlock[] = L"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";

// ---------------------------------------------------------------------------------------------

TEST(AsyncWinHttp, CompletedExchangesHandTextAndStatusToTheHandler) {
  // The length is given because construction from the bare literal would stop at the zero byte and
  // leave "ab", which would make the case pass without testing anything.
  const std::string zero_inside("ab\0cd", 5);
  struct Case {
    const char* name;
    std::wstring path;
    std::string wire;
    std::wstring text;
    int status;
  };
  // Two rows fail before usable headers exist and expect empty text with status 0. The many-block
  // row is 307200 bytes, that is 307 chunks of 1000 and one of 200. The last row fills the limit
  // exactly; one byte more is refused in the bounds test.
  const Case cases[] = {
      {"path and query travel as the object name", L"/info/user?access-token=abc&x=1",
       Response("HTTP/1.1 200 OK", "{\"ret\":0}"), L"{\"ret\":0}", 200},
      {"body decoded from UTF-8", L"/", Response("HTTP/1.1 200 OK", "gr\xC3\xBC\xC3\x9F"),
       L"gr\u00fc\u00df", 200},
      {"body cut at its first zero byte", L"/", Response("HTTP/1.1 200 OK", zero_inside), L"ab",
       200},
      {"error status with a plain text body", L"/", Response("HTTP/1.1 404 Not Found", "not here"),
       L"not here", 404},
      {"empty body leaves the header block", L"/", Response("HTTP/1.1 204 No Content", ""),
       L"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 204},
      // The platform refuses such a status line, so the exchange ends as a failed one.
      {"status code not a number", L"/", "HTTP/1.1 abc OK\r\nContent-Length: 2\r\n\r\nok", L"", 0},
      {"connection cut before the headers", L"/", "", L"", 0},
      {"body in many blocks", L"/", Chunked(300 * 1024, 1000), Expected(300 * 1024, 1000), 200},
      {"body of exactly the limit", L"/", Chunked(kAnswerLimit, 1000), Expected(kAnswerLimit, 1000),
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(
        [&](RawConnection& connection, const std::string&) { connection.Send(c.wire); });
    CAsyncWinHttp transport;
    Outcome outcome;
    ASSERT_TRUE(transport.Connect(server.Url(c.path), &Outcome::Record, &outcome));
    // True for the 404 and for the cut connection as well: the result says that the exchange ended
    // and the handler was called, not that it succeeded.
    ASSERT_TRUE(transport.Request(kHeaders, std::string(), L"GET"));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.status, c.status);
    // The handler runs on the caller's thread before Request returns, which is why a plain local
    // Outcome is enough here.
    EXPECT_EQ(outcome.thread, std::this_thread::get_id());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("\r\nContent-type: application/json\r\nX-Test: 1\r\n"),
              std::string::npos);
  }
}

TEST(AsyncWinHttp, RequestLineCarriesVerbPathAndQuery) {
  struct Case {
    const char* name;
    std::wstring path;
    std::wstring verb;
    std::string line;
  };
  const Case cases[] = {
      {"query kept", L"/info/user?access-token=abc&x=1", L"GET",
       "GET /info/user?access-token=abc&x=1 HTTP/1.1"},
      {"no path", L"?q=1", L"GET", "GET /?q=1 HTTP/1.1"},
      {"escaped", L"/a b/\u00e4?q=\u00fc", L"GET", "GET /a%20b/%C3%A4?q=%C3%BC HTTP/1.1"},
      {"other verb", L"/item", L"DELETE", "DELETE /item HTTP/1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([](RawConnection& connection, const std::string&) {
      connection.Send(Response("HTTP/1.1 200 OK", ""));
    });
    CAsyncWinHttp transport;
    Outcome outcome;
    ASSERT_TRUE(transport.Connect(server.Url(c.path), &Outcome::Record, &outcome));
    ASSERT_TRUE(transport.Request(kHeaders, std::string(), c.verb));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(RequestLine(server.requests()[0]), c.line);
  }
}

TEST(AsyncWinHttp, HttpsUrlOpensASecureRequest) {
  struct Case {
    const char* name;
    std::wstring scheme;
    char first_byte;
  };
  const Case cases[] = {
      {"http speaks plain HTTP", L"http", 'G'},
      {"https begins with a TLS handshake record", L"https", '\x16'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A TLS opening contains no HTTP header block the server could read up to, so it is told to
    // work on the first bytes alone. Its handler sends nothing back, which is why both rows end
    // with status 0.
    RawServer server([](RawConnection&, const std::string&) {}, RawServer::Opening::kFirstBytes);
    CAsyncWinHttp transport;
    Outcome outcome;
    ASSERT_TRUE(
        transport.Connect(c.scheme + L"://127.0.0.1:" + std::to_wstring(server.port()) + L"/",
                          &Outcome::Record, &outcome));
    ASSERT_TRUE(transport.Request(kHeaders, std::string(), L"GET"));
    ASSERT_EQ(server.requests().size(), 1u);
    ASSERT_FALSE(server.requests()[0].empty());
    EXPECT_EQ(server.requests()[0][0], c.first_byte);
    EXPECT_EQ(outcome.status, 0);
  }
}

TEST(AsyncWinHttp, UnusableUrlFailsConnectAndTheRequestAfterIt) {
  // In order: empty, no scheme, a scheme that is neither http nor https, no host, and a port above
  // 65535.
  const std::wstring urls[] = {L"", L"not a url", L"ftp://127.0.0.1/file", L"http://",
                               L"http://127.0.0.1:99999/"};
  for (const std::wstring& url : urls) {
    // Copying wide characters one by one into a narrow string is enough for the trace because
    // these URLs are plain ASCII.
    SCOPED_TRACE(std::string(url.begin(), url.end()));
    CAsyncWinHttp transport;
    Outcome outcome;
    EXPECT_FALSE(transport.Connect(url, &Outcome::Record, &outcome));
    // A failed Connect leaves nothing to request, so Request returns false and the handler stays
    // uncalled.
    EXPECT_FALSE(transport.Request(kHeaders, std::string(), L"GET"));
    EXPECT_EQ(outcome.calls, 0);
  }
  CAsyncWinHttp never_connected;
  EXPECT_FALSE(never_connected.Request(kHeaders, std::string(), L"GET"));
}

TEST(AsyncWinHttp, EmptyHeaderBlockSendsNothing) {
  RawServer server([](RawConnection& connection, const std::string&) {
    connection.Send(Response("HTTP/1.1 200 OK", "ok"));
  });
  CAsyncWinHttp transport;
  Outcome outcome;
  ASSERT_TRUE(transport.Connect(server.Url(L"/"), &Outcome::Record, &outcome));
  // The refusal happens before anything is sent and leaves the connection set up: the next Request
  // succeeds without another Connect, and the server has seen one request in total.
  EXPECT_FALSE(transport.Request(L"", std::string(), L"GET"));
  EXPECT_EQ(outcome.calls, 0);
  ASSERT_TRUE(transport.Request(kHeaders, std::string(), L"GET"));
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(AsyncWinHttp, HandlerExceptionPassesOutOfRequest) {
  RawServer server([](RawConnection& connection, const std::string&) {
    connection.Send(Response("HTTP/1.1 200 OK", "ok"));
  });
  CAsyncWinHttp transport;
  const auto throwing = [](const std::wstring&, int, void*) {
    throw std::runtime_error("judged bad");
  };
  ASSERT_TRUE(transport.Connect(server.Url(L"/"), throwing, nullptr));
  // The exception can reach the test because the handler runs inside Request, on this thread. The
  // second half then shows that the same transport can connect and request again afterwards.
  EXPECT_THROW(transport.Request(kHeaders, std::string(), L"GET"), std::runtime_error);

  Outcome outcome;
  ASSERT_TRUE(transport.Connect(server.Url(L"/"), &Outcome::Record, &outcome));
  EXPECT_TRUE(transport.Request(kHeaders, std::string(), L"GET"));
  EXPECT_EQ(outcome.text, L"ok");
}

// ---------------------------------------------------------------------------------------------

TEST(AsyncWinHttpStop, AStoppedTransportSendsNothingMore) {
  RawServer server([](RawConnection& connection, const std::string&) {
    connection.Send(Response("HTTP/1.1 200 OK", "ok"));
  });
  CAsyncWinHttp transport;
  transport.StopRequest();  // before any request: nothing to end
  Outcome outcome;
  ASSERT_TRUE(transport.Connect(server.Url(L"/"), &Outcome::Record, &outcome));
  EXPECT_FALSE(transport.Request(kHeaders, std::string(), L"GET"));
  // Connect still succeeds on a stopped transport, but it does not lift the stop. The second round
  // shows that a refused Request does not use the stop up either.
  ASSERT_TRUE(transport.Connect(server.Url(L"/"), &Outcome::Record, &outcome));
  EXPECT_FALSE(transport.Request(kHeaders, std::string(), L"GET"));
  EXPECT_EQ(outcome.calls, 0);
  EXPECT_FALSE(server.WaitForRequests(1, kQuiet));
}

// A stop that races with the request at every step: a request that Request reports as not sent
// never reaches the server afterwards.
TEST(AsyncWinHttpStop, ARequestStoppedAtAnyStepIsNeverSentLater) {
  RawServer server([](RawConnection& connection, const std::string&) {
    connection.Send(Response("HTTP/1.1 200 OK", "ok"));
  });
  constexpr int kRounds = 200;
  int sent = 0;
  for (int round = 0; round < kRounds; ++round) {
    CAsyncWinHttp transport;
    Outcome outcome;
    ASSERT_TRUE(transport.Connect(server.Url(L"/"), &Outcome::Record, &outcome));
    std::promise<bool> result;
    std::thread requester(
        [&] { result.set_value(transport.Request(kHeaders, std::string(), L"GET")); });
    // Moves the stop through 0 to 195 microseconds in steps of 5, and through that range five
    // times in 200 rounds. Round 47, for example, waits 47 % 40 * 5 = 35 microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(round % 40 * 5));
    transport.StopRequest();
    const bool wentOut = result.get_future().get();
    requester.join();
    sent += wentOut ? 1 : 0;
    // The return value and the handler must agree in every round: one call if the request went
    // out, none if it did not.
    EXPECT_EQ(outcome.calls, wentOut ? 1 : 0);
  }
  // One server serves all rounds, so a request sent late by an earlier round would also raise the
  // count above the number reported as sent.
  EXPECT_FALSE(server.WaitForRequests(static_cast<size_t>(sent) + 1, kQuiet))
      << "a request reported as not sent reached the server";
}

TEST(AsyncWinHttpStop, EndsTheWaitWithWhatHadArrived) {
  struct Case {
    const char* name;
    std::string sent_before_hanging;
    std::optional<http::Status> stop_after;  // none: once the server has the request
    std::wstring text;
    int status;
  };
  // The last row stops after "abc" has been read, yet expects the header block, since the body was
  // 7 bytes short.
  const Case cases[] = {
      {"before the headers", "", std::nullopt, L"", 0},
      {"after the headers", kHeadersOnly, http::Status::kHeadersAvailable, kHeadersOnlyBlock, 200},
      {"in the middle of the body", std::string(kHeadersOnly) + "abc", http::Status::kReadComplete,
       kHeadersOnlyBlock, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](RawConnection& connection, const std::string&) {
      connection.Send(c.sent_before_hanging);
      connection.Hang();
    });
    DeliveredNotifications delivered;
    CAsyncWinHttp transport;
    Outcome outcome;
    ASSERT_TRUE(transport.Connect(server.Url(L"/"), &Outcome::Record, &outcome));
    PendingRequest pending(transport);
    // The stop must come after the request has reached the server; an earlier one could make
    // Request return false with no call of the handler.
    ASSERT_TRUE(server.WaitForRequests(1, kBound));
    if (c.stop_after) {
      ASSERT_TRUE(delivered.WaitFor(*c.stop_after, 1));
    }
    transport.StopRequest();
    EXPECT_EQ(pending.Wait(), std::optional<bool>(true));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.status, c.status);
    // The stop comes from the test's thread, but the handler still runs on the thread that is
    // blocked in Request.
    EXPECT_EQ(outcome.thread, pending.thread_id());
    // Checked while the transport and the pending request still exist, so it is the stop that
    // closed the connection and not their destruction.
    EXPECT_TRUE(server.WaitForHangUps(1, kBound));
  }
}

TEST(AsyncWinHttpStop, RacingWithNotificationsStillEndsTheWait) {
  // An answer that never ends, so that notifications keep coming while StopRequest runs; paced,
  // so that the answer stays far below the transport's limit meanwhile.
  RawServer server([](RawConnection& connection, const std::string&) {
    if (!connection.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
    // Each chunk is 0x400 = 1024 bytes, so reaching the limit of 1048576 takes 1024 chunks and, at
    // 1 ms or more between them, over a second. Send returns false once the client has left, which
    // ends the loop.
    while (connection.Send("400\r\n" + std::string(0x400, 'x') + "\r\n")) {
      std::this_thread::sleep_for(1ms);
    }
  });
  DeliveredNotifications delivered;
  // A later read each round shifts the moment at which the stop meets the stream of notifications.
  for (int reads = 1; reads <= 12; ++reads) {
    SCOPED_TRACE(reads);
    delivered.Reset();
    CAsyncWinHttp transport;
    Outcome outcome;
    ASSERT_TRUE(transport.Connect(server.Url(L"/stream"), &Outcome::Record, &outcome));
    PendingRequest pending(transport);
    ASSERT_TRUE(delivered.WaitFor(http::Status::kReadComplete, reads));
    transport.StopRequest();
    EXPECT_EQ(pending.Wait(), std::optional<bool>(true));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.status, 200);
    // rfind with position 0 tests for a prefix: an unfinished body leaves the header block as the
    // text.
    EXPECT_EQ(outcome.text.rfind(L"HTTP/1.1 200 OK\r\n", 0), 0u);
  }
}

// With QRV_DEBUG_OUTPUT set, only a stop that ends an exchange under way says so, once, naming
// its address without the query; stops with nothing to end say nothing.
TEST(AsyncWinHttpStop, OnlyAStopThatEndsAnExchangeWritesADebugLine) {
  RawServer server([](RawConnection& connection, const std::string& request) {
    if (request.find("/answered") != std::string::npos) {
      connection.Send(Response("HTTP/1.1 200 OK", "ok"));
    } else {
      connection.Hang();
    }
  });
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qrv-stop-line-" + std::to_string(::getpid()));
  ::setenv("QRV_DEBUG_OUTPUT", "1", 1);
  std::string output;
  {
    test_support::CapturedOutput captured(file);
    CAsyncWinHttp idle;
    idle.StopRequest();  // nothing sent yet

    CAsyncWinHttp answered;
    Outcome answer;
    ASSERT_TRUE(answered.Connect(server.Url(L"/answered"), &Outcome::Record, &answer));
    ASSERT_TRUE(answered.Request(kHeaders, std::string(), L"GET"));
    answered.StopRequest();  // its exchange is over

    CAsyncWinHttp hanging;
    Outcome hung;
    ASSERT_TRUE(hanging.Connect(server.Url(L"/hang?token=secret"), &Outcome::Record, &hung));
    {
      PendingRequest pending(hanging);
      ASSERT_TRUE(server.WaitForRequests(2, kBound));
      hanging.StopRequest();
      EXPECT_EQ(pending.Wait(), std::optional<bool>(true));
    }
    hanging.StopRequest();  // again: it was ended already
    output = captured.Finish();
  }
  ::unsetenv("QRV_DEBUG_OUTPUT");
  std::filesystem::remove(file);
  // Each request says its way; the stop says it ended only the one that was still waiting.
  const std::string route = "quorvault-login: HTTP GET to 127.0.0.1 goes direct\n";
  EXPECT_EQ(output, route + route + "quorvault-login: StopRequest: ended the request to " +
                        WideToUtf8(server.Url(L"/hang")) + "\n");
}

TEST(AsyncWinHttpStop, SecondRequestReleasesTheFirst) {
  // The first exchange ends early (its read is refused) while its connection stays open.
  const WakesRefused refused(http::Status::kHeadersAvailable);
  RawServer server([](RawConnection& connection, const std::string&) {
    connection.Send(std::string(kHeadersOnly) + "abc");
    connection.Hang();
  });
  CAsyncWinHttp transport;
  Outcome outcome;
  ASSERT_TRUE(transport.Connect(server.Url(L"/"), &Outcome::Record, &outcome));
  {
    PendingRequest first(transport);
    ASSERT_EQ(first.Wait(), std::optional<bool>(true));
  }
  EXPECT_EQ(outcome.text, kHeadersOnlyBlock);
  EXPECT_FALSE(server.WaitForHangUps(1, kQuiet));
  PendingRequest second(transport);
  EXPECT_TRUE(server.WaitForHangUps(1, kBound));
  EXPECT_EQ(second.Wait(), std::optional<bool>(true));
}

// ---------------------------------------------------------------------------------------------

TEST(AsyncWinHttpBounds, AnAnswerOverTheLimitIsRefusedAndItsConnectionClosed) {
  const std::string chunk = "400\r\n" + std::string(0x400, 'x') + "\r\n";
  struct Case {
    const char* name;
    // A true result makes the server hang with the connection open, so the only way out of the
    // hang is that the client closes it.
    std::function<bool(RawConnection&)> send;  // false once the client has left
  };
  const Case cases[] = {
      {"one byte over",
       [](RawConnection& connection) {
         return connection.Send(Response("HTTP/1.1 200 OK", std::string(kAnswerLimit + 1, 'a')));
       }},
      {"an answer that never ends",
       [&](RawConnection& connection) {
         if (!connection.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"))
           return false;
         while (connection.Send(chunk)) {
         }
         return false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fulfilled when the server's handler gets past the hang or past its endless sending. One per
    // case, because a promise can be set once.
    std::promise<void> left;
    RawServer server([&](RawConnection& connection, const std::string&) {
      if (c.send(connection)) connection.Hang();
      left.set_value();
    });
    CAsyncWinHttp transport;
    Outcome outcome;
    ASSERT_TRUE(transport.Connect(server.Url(L"/"), &Outcome::Record, &outcome));
    PendingRequest pending(transport);
    ASSERT_EQ(pending.Wait(), std::optional<bool>(true));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.text, L"answer larger than 1048576 bytes");
    // The status is 0 although the server answered 200: a refused answer is reported like a failed
    // exchange, with the reason as its text.
    EXPECT_EQ(outcome.status, 0);
    // Still while the transport holds the request: the refusal itself closed the connection.
    EXPECT_EQ(left.get_future().wait_for(kBound), std::future_status::ready);
  }
}

TEST(AsyncWinHttpBounds, TheReceiveTimeOutBoundsTheWholeAnswerHoweverItTrickles) {
  struct Case {
    const char* name;
    std::string head;    // sent at once
    std::string paced;   // then one piece of it every 50 ms
    std::size_t piece;
    std::wstring text;
    int status;
  };
  // 200 lines come to 2292 bytes with the closing blank line. In pieces of 10 that is 230 sends,
  // 50 ms apart, or about 11.5 seconds; the 40 single body bytes take 2 seconds. Each gap is far
  // below the 300 ms time-out and each total far above it, so a time-out that began anew with
  // every piece would not end these exchanges.
  const std::string lines = [] {
    std::string text;
    for (int line = 0; line < 200; ++line) text += "X-Pad: " + std::to_string(line) + "\r\n";
    return text + "\r\n";
  }();
  const Case cases[] = {
      {"header lines", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", lines, 10, L"", 0},
      {"body bytes", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n", std::string(40, 'x'), 1,
       L"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](RawConnection& connection, const std::string&) {
      if (!connection.Send(c.head)) return;
      for (std::size_t at = 0; at < c.paced.size(); at += c.piece) {
        std::this_thread::sleep_for(50ms);
        // The last piece may be shorter, as substr stops at the end of the text: the header lines
        // leave 2 bytes for it.
        if (!connection.Send(std::string_view(c.paced).substr(at, c.piece))) return;
      }
    });
    CAsyncWinHttp transport;
    // Needs a living transport, since the shared session exists only as long as one does. The
    // short time-out disappears with that session at the end of each case and does not reach other
    // tests.
    ASSERT_EQ(http::SetTimeouts(CAsyncWinHttp::SharedSessionHandle(), 0, 60000, 30000, 300),
              http::kSuccess);
    Outcome outcome;
    ASSERT_TRUE(transport.Connect(server.Url(L"/"), &Outcome::Record, &outcome));
    PendingRequest pending(transport);
    ASSERT_EQ(pending.Wait(), std::optional<bool>(true));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.status, c.status);
  }
}

// ---------------------------------------------------------------------------------------------

TEST(AsyncWinHttpSession, IsSharedAndClosedWithTheLastTransport) {
  http::Handle first;
  {
    CAsyncWinHttp one;
    first = CAsyncWinHttp::SharedSessionHandle();
    ASSERT_TRUE(first);
    {
      CAsyncWinHttp two;
      EXPECT_EQ(CAsyncWinHttp::SharedSessionHandle(), first);
    }
    // The end of one transport must not close the session while another still uses it.
    EXPECT_EQ(CAsyncWinHttp::SharedSessionHandle(), first);
  }
  EXPECT_FALSE(CAsyncWinHttp::SharedSessionHandle());
  EXPECT_EQ(http::CloseHandle(first), http::kErrorInvalidHandle);  // already closed

  RawServer server([](RawConnection& connection, const std::string&) {
    connection.Send(Response("HTTP/1.1 200 OK", "again"));
  });
  CAsyncWinHttp next;
  const http::Handle second = CAsyncWinHttp::SharedSessionHandle();
  ASSERT_TRUE(second);
  // A new session is opened for the next transport; the stale handle is not handed out again.
  EXPECT_NE(second, first);
  Outcome outcome;
  ASSERT_TRUE(next.Connect(server.Url(L"/"), &Outcome::Record, &outcome));
  ASSERT_TRUE(next.Request(kHeaders, std::string(), L"GET"));
  EXPECT_EQ(outcome.text, L"again");
}

TEST(AsyncWinHttpSession, KeepsTheConnectionTheServiceLeavesOpenUntilItCloses) {
  struct Case {
    const char* name;
    bool keeps_open;
    int connections;
  };
  const Case cases[] = {
      {"the service keeps it open: one connection", true, 1},
      {"the service closes after each answer: one each", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http_test::CountingServer server(c.keeps_open, "ok");
    {
      const SharedSessionHold hold;
      for (int i = 0; i < 2; ++i) {
        CAsyncWinHttp transport;
        Outcome outcome;
        ASSERT_TRUE(transport.Connect(server.Url(L"/"), &Outcome::Record, &outcome));
        ASSERT_TRUE(transport.Request(kHeaders, std::string(), L"GET"));
        EXPECT_EQ(outcome.status, 200);
        EXPECT_EQ(outcome.text, L"ok");
      }
      EXPECT_EQ(server.connections(), c.connections);
      if (c.keeps_open) {
        EXPECT_FALSE(server.WaitForClose(kQuiet)) << "closed while kept";
      }
    }
    if (c.keeps_open) {
      EXPECT_TRUE(server.WaitForClose(kBound)) << "kept after the session closed";
    }
  }
}

// ---------------------------------------------------------------------------------------------

TEST(AsyncWinHttpFaults, AnExchangeThePlatformLeavesSilentStillEnds) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<void>()> fault;
    std::string sent_before_hanging;
    std::wstring text;
    int status;
  };
  const Case cases[] = {
      {"receive response refused", [] { return std::make_shared<WakesRefused>(); }, "", L"", 0},
      {"read refused",
       [] { return std::make_shared<WakesRefused>(http::Status::kHeadersAvailable); },
       std::string(kHeadersOnly) + "abc", kHeadersOnlyBlock, 200},
      {"no body before curl ends the transfer",
       [] { return std::make_shared<seam::EndTransfersAfterHeaders>(); }, kHeadersOnly,
       kHeadersOnlyBlock, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](RawConnection& connection, const std::string&) {
      connection.Send(c.sent_before_hanging);
      connection.Hang();
    });
    const std::shared_ptr<void> fault = c.fault();
    CAsyncWinHttp transport;
    Outcome outcome;
    ASSERT_TRUE(transport.Connect(server.Url(L"/"), &Outcome::Record, &outcome));
    PendingRequest pending(transport);
    ASSERT_EQ(pending.Wait(), std::optional<bool>(true));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.status, c.status);
  }
}

TEST(AsyncWinHttpFaults, LateNotificationAfterStopRequestTouchesNothing) {
  struct Case {
    const char* name;
    // False keeps the request's objects alive with the body already released; true removes them
    // entirely, so the late notification finds no owner.
    bool destroy_transport_first;
  };
  const Case cases[] = {
      {"request still held, its body released", false},
      {"transport and request destroyed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([](RawConnection& connection, const std::string&) {
      connection.Send(std::string(kHeadersOnly) + "abc");
      connection.Hang();
    });
    DeliveredNotifications delivered;
    const seam::ScopedLateNotifications late;
    // Held in an optional so that a case can destroy it before the scope ends, ahead of the late
    // delivery.
    std::optional<CAsyncWinHttp> transport(std::in_place);
    Outcome outcome;
    ASSERT_TRUE(transport->Connect(server.Url(L"/"), &Outcome::Record, &outcome));
    {
      // The inner scope joins the requesting thread before the transport may be destroyed, as that
      // thread uses it by reference.
      PendingRequest pending(*transport);
      ASSERT_TRUE(delivered.WaitFor(http::Status::kReadComplete, 1));
      transport->StopRequest();
      ASSERT_EQ(pending.Wait(), std::optional<bool>(true));
    }
    if (c.destroy_transport_first) transport.reset();
    // The late one is the end of the body (0 bytes available): it would decode the released body.
    EXPECT_EQ(seam::DeliverLateNotifications(), 1u);
    // The late delivery must not call the handler a second time or alter what it was given at the
    // stop.
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.text, kHeadersOnlyBlock);
    EXPECT_EQ(outcome.status, 200);
  }
}

}  // namespace
