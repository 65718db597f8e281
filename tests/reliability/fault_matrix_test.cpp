// Every way the service can fail, crossed with the automatic sign-in and with cancellation at
// points inside the exchange. Each row names what the host hears, or that it hears nothing,
// within a bound, and the worker has ended when the run is over.
//
// Rows that tests/service/auto_login_test.cpp already holds are not repeated here:
//   a 404 with a body, a body that is no JSON, an empty body, a cut connection, an answer over
//     the size limit, a long error body, a "ret" beyond 32 bits, a redirect to another origin,
//     an answer that trickles (AutoLogin.EveryJudgedFailureReachesTheCallbackWithItsText),
//   chunked, large and redirected answers (AutoLogin.LargeChunkedAndRedirectedAnswersSignIn),
//   an untrusted certificate (AutoLogin.AnUntrustedCertificateEndsInOneErrorAndNothingElse),
//   cancelling during a hang before the headers
//     (AutoLogin.CancellingDuringAHangingRequestReportsBeforeItReturns).
#include <gtest/gtest.h>
#include <json/json.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "process_probe.h"
#include "tests/service/auto_login_fixture.h"

namespace {

using reliability_test::ThreadIds;

constexpr char kCancelText[] = "login http err code: 0,message: maybe cancel http request";
constexpr auto kBound = std::chrono::seconds(10);

enum class Address { Service, Refused, Unresolvable };
enum class Cancel { Never, BeforeTheRequest, WhileTheServiceHangs };

// What the host may hear: a session, or one of the texts, where "" stands for silence. Two
// texts where the exchange's timing decides between them.
struct Row {
  const char* name;
  std::string fault;  // JSON for the service's next answer; empty for none
  Address address;
  Cancel cancel;
  bool session;
  std::set<std::string> texts;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// What the JSON library says when the "data" member is a text, not an object.
std::string TextDataWhat() {
  const Json::Value data("text");
  try {
    static_cast<void>(data["access_token"]);
  } catch (const Json::LogicError& e) {
    return e.what();
  }
  return "(the JSON library accepted a member of a text)";
}

// A loopback port on which nothing listens any more.
int FreedPort() {
  qrv_test::LocalService gone;
  const int port = gone.port();
  gone.Stop();
  return port;
}

// Waits, within the bound, until none of the threads that were not there before remain but
// those allowed.
[[maybe_unused]] bool OnlyThreadsLeft(const std::set<int>& before, const std::set<int>& allowed) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  for (;;) {
    bool extra = false;
    for (const int id : ThreadIds()) extra = extra || (!before.count(id) && !allowed.count(id));
    if (!extra) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
}

class FaultMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, TheHostHearsExactlyWhatTheRowSaysInTimeAndTheWorkerEnds) {
  const Row& row = GetParam();
  auto_login_test::AutoLoginWorld world;
  if (row.address != Address::Service) {
    const std::string base = row.address == Address::Refused
                                 ? "http://127.0.0.1:" + std::to_string(FreedPort())
                                 : "http://no-such-host.invalid:1";
    world.world.WriteSdkConfig(plugin_test::SdkConfig(base, base));
  }
  if (!row.fault.empty()) world.service.SetFault(row.fault);
  CQuorvaultLoginPlugin& plugin = world.SignedInBefore();
  auto_login_test::Recorder recorder;
  plugin.SetAutoLoginCallback(auto_login_test::Recorder::Callback, &recorder);
  const std::set<int> before = ThreadIds();

  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(plugin.StartAutoLogin());
  switch (row.cancel) {
    case Cancel::Never:
      if (row.session || !row.texts.count("")) recorder.WaitFor(1, kBound);
      break;
    case Cancel::BeforeTheRequest:
      break;
    case Cancel::WhileTheServiceHangs:
      ASSERT_TRUE(world.service.WaitForUserInfoRequests(1));
      break;
  }
  plugin.CancelAutoLogin();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, kBound);

  const auto reports = recorder.Reports();
  if (row.session) {
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].session) << reports[0].error;
    EXPECT_EQ(reports[0].session->userId, L"10001");
  } else {
    ASSERT_LE(reports.size(), 1u);
    const std::string heard = reports.empty() ? "" : reports[0].error;
    EXPECT_FALSE(!reports.empty() && reports[0].session);
    EXPECT_TRUE(row.texts.count(heard)) << "heard \"" << heard << "\"";
  }
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer runs threads of its own: the thread count holds only without it.
  static_cast<void>(before);
  CQuorvaultLoginPlugin::ReleaseInstance();
#else
  // The run did its transfer on its own thread and that thread is gone: nothing stays but GLib's
  // threads, which stay with the process once a request has asked for the desktop's proxy.
  const std::set<int> glib = reliability_test::GlibThreadIds();
  EXPECT_TRUE(OnlyThreadsLeft(before, glib)) << "a thread outlived the cancellation";
  CQuorvaultLoginPlugin::ReleaseInstance();
  EXPECT_TRUE(OnlyThreadsLeft(before, glib)) << "a thread outlived the plug-in";
#endif
}

const Row kRows[] = {
    {"a 500 with a body", R"({"status":500,"body":"service down","content_type":"text/plain"})",
     Address::Service, Cancel::Never, false, {"login http err code: 500,message: service down"}},
    // With no body byte the text is the header block.
    {"a 404 with no body", R"({"status":404,"empty_body":true})", Address::Service, Cancel::Never,
     false,
     {"login http err code: 404,message: HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
      "Content-Type: application/json\r\nKeep-Alive: timeout=5, max=5\r\n\r\n"}},
    {"JSON that stops half-way", R"({"body":"{\"ret\":0,"})", Address::Service, Cancel::Never,
     false, {"get userinfo response parser err"}},
    {"an array at the root", R"({"body":"[{\"ret\":0}]"})", Address::Service, Cancel::Never, false,
     {"get userinfo response parser err"}},
    {"data that is a text", R"({"body":"{\"ret\":0,\"data\":\"text\"}"})", Address::Service,
     Cancel::Never, false, {TextDataWhat()}},
    {"a refusal the service states", R"({"body":"{\"ret\":7,\"message\":\"locked\"}"})",
     Address::Service, Cancel::Never, false, {"getuserinfo response err code: 7,message: locked"}},
    {"a late answer", R"({"delay_ms":300})", Address::Service, Cancel::Never, true, {}},
    // The transport does not tell a cut answer from a whole one; what arrived fails to parse.
    {"a cut inside the body", R"({"cut":"mid_body"})", Address::Service, Cancel::Never, false,
     {"get userinfo response parser err"}},
    {"a refused connection", "", Address::Refused, Cancel::Never, false, {kCancelText}},
    {"a name that does not resolve", "", Address::Unresolvable, Cancel::Never, false, {kCancelText}},
    // Silence when the worker sees the cancellation before it sends.
    {"cancelled before the request", "", Address::Service, Cancel::BeforeTheRequest, false,
     {"", kCancelText}},
    // Once the status line of 200 has arrived, a cancelled exchange is judged as an answer: its
    // text, the header block, is no JSON.
    {"cancelled during a hang after the headers", R"({"hang":"after_headers"})", Address::Service,
     Cancel::WhileTheServiceHangs, false, {kCancelText, "get userinfo response parser err"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
