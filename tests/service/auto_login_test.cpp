#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auto_login_fixture.h"
#include "common/text.h"
#include "service_sdk/sdk_loader.h"
#include "tests/support/http/counting_server.h"

namespace {

using auto_login_test::AutoLoginWorld;
using auto_login_test::Recorder;
using auto_login_test::Report;
using auto_login_test::SignInOnce;

TEST(AutoLogin, SignsInOverHttpAndHttpsAndReportsOnTheWorkerThread) {
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    qrv_test::LocalServiceOptions options;
    options.tls = tls;
    AutoLoginWorld world(options);
    if (tls) ::setenv("SSL_CERT_FILE", world.service.caCertPath().c_str(), 1);
    CQuorvaultLoginPlugin& plugin = world.SignedInBefore();
    Recorder recorder;
    const Report report = SignInOnce(plugin, recorder);
    EXPECT_NE(report.thread, std::this_thread::get_id());
    ASSERT_TRUE(report.session) << report.error;
    EXPECT_EQ(report.session->email, L"ada@example.test");
    EXPECT_EQ(report.session->accessToken, L"token-ada");
    EXPECT_EQ(report.session->userId, L"10001");
    EXPECT_EQ(report.session->displayName, L"Ada Lovelace");
    EXPECT_EQ(report.session->avatar, L"https://avatars.example.test/ada.png");
    EXPECT_TRUE(plugin.IsLogin());
    plugin.CancelAutoLogin();
    EXPECT_EQ(recorder.Reports().size(), 1u);
    ::unsetenv("SSL_CERT_FILE");
  }
}

// A plug-in object's sign-ins, one after the other, go out on the connection the service kept
// open; its release closes it.
TEST(AutoLogin, SignInsInARowTakeTheConnectionTheServiceKeepsAndTheReleaseClosesIt) {
  struct Case {
    const char* name;
    bool keeps_open;
    int connections;
  };
  const Case cases[] = {
      {"the service keeps connections open", true, 1},
      {"the service closes after each answer", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http_test::CountingServer server(
        c.keeps_open, R"({"ret":0,"data":{"cUserID":"7","fullname":"Ada L","avatar":"a.png"}})");
    plugin_test::PluginWorld world;
    const std::string base = WideToUtf8(server.Url(L""));
    world.WriteSdkConfig(plugin_test::SdkConfig(base, base));
    CQuorvaultLoginPlugin& plugin = world.Plugin();
    plugin.SaveRememberedEmail(L"ada@example.test");
    plugin.SaveRememberedToken(L"token-ada");
    for (int i = 0; i < 2; ++i) {
      Recorder recorder;
      const Report report = SignInOnce(plugin, recorder);
      ASSERT_TRUE(report.session) << report.error;
      EXPECT_EQ(report.session->userId, L"7");
    }
    EXPECT_EQ(server.connections(), c.connections);
    CQuorvaultLoginPlugin::ReleaseInstance();
    if (c.keeps_open) {
      EXPECT_TRUE(server.WaitForClose(std::chrono::seconds(10))) << "kept after the release";
    }
  }
}

TEST(AutoLogin, AnUntrustedCertificateEndsInOneErrorAndNothingElse) {
  qrv_test::LocalServiceOptions options;
  options.tls = true;
  AutoLoginWorld world(options);
  ::setenv("SSL_CERT_FILE", world.service.untrustedCaCertPath().c_str(), 1);
  CQuorvaultLoginPlugin& plugin = world.SignedInBefore();
  Recorder recorder;
  const Report report = SignInOnce(plugin, recorder);
  EXPECT_EQ(report.error, "login http err code: 0,message: maybe cancel http request");
  plugin.CancelAutoLogin();
  EXPECT_EQ(recorder.Reports().size(), 1u);
  ::unsetenv("SSL_CERT_FILE");
}

TEST(AutoLogin, EveryJudgedFailureReachesTheCallbackWithItsText) {
  struct Case {
    const char* name;
    std::string fault;  // for the next request, JSON; {other}: the service under another origin
    std::wstring token;
    std::string error;
    std::chrono::milliseconds receiveTimeout{0};  // 0: the platform's
  };
  const std::string longBody(2000, 'x');
  const Case cases[] = {
      {"a status and a body", R"({"status":404,"body":"not here","content_type":"text/plain"})",
       L"token-ada", "login http err code: 404,message: not here"},
      {"a body that is no JSON", R"({"body":"<html>"})", L"token-ada",
       "get userinfo response parser err"},
      {"an empty body", R"({"empty_body":true})", L"token-ada", "get userinfo response parser err"},
      {"a token the service rejects", "", L"token-nobody",
       "getuserinfo response err code: 401,message: invalid access token"},
      {"a cut connection", R"({"cut":true})", L"token-ada",
       "login http err code: 0,message: maybe cancel http request"},
      {"an answer over the size limit", R"({"large_body_bytes":1048577})", L"token-ada",
       "login http err code: 0,message: answer larger than 1048576 bytes"},
      {"an error body longer than a message quotes",
       R"({"status":500,"content_type":"text/plain","body":")" + longBody + "\"}", L"token-ada",
       "login http err code: 500,message: " + longBody.substr(0, 1024) + "..."},
      {"a ret beyond 32 bits, which would wrap to 0",
       R"({"body":"{\"ret\":4294967296,\"message\":\"m\"}"})", L"token-ada",
       "getuserinfo response err code: 10000,message: m"},
      // Not followed: the plug-in's own header would travel to a server it did not name.
      {"a redirect to another origin",
       R"({"redirect":"{other}/api/user/info?access-token=token-ada","content_type":"text/plain",)"
       R"("body":"moved"})",
       L"token-ada", "login http err code: 302,message: moved"},
      // A receive time-out ends the exchange where it stands. Before the headers: no answer.
      {"a receive time-out before the headers", R"({"hang":"before_headers"})", L"token-ada",
       "login http err code: 0,message: maybe cancel http request", std::chrono::milliseconds(500)},
      // After them, the status is 200 and the text the header block, which is no JSON. Each byte
      // well within the time-out, the whole answer (some 15 s) far beyond it; the headers come
      // at once, with 3 s to spare on a loaded machine.
      {"an answer that trickles past the receive time-out", R"({"trickle_ms":100})", L"token-ada",
       "get userinfo response parser err", std::chrono::milliseconds(3000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AutoLoginWorld world;
    std::optional<auto_login_test::SessionReceiveTimeout> receiveTimeout;
    if (c.receiveTimeout.count() > 0) receiveTimeout.emplace(c.receiveTimeout);
    std::string fault = c.fault;
    if (const auto at = fault.find("{other}"); at != std::string::npos)
      fault.replace(at, 7, world.service.otherOriginBaseUrl());
    if (!fault.empty()) world.service.SetFault(fault);
    CQuorvaultLoginPlugin& plugin = world.SignedInBefore(c.token);
    Recorder recorder;
    const Report report = SignInOnce(plugin, recorder);
    EXPECT_FALSE(report.session);
    EXPECT_EQ(report.error, c.error);
    EXPECT_NE(report.thread, std::this_thread::get_id());
    plugin.CancelAutoLogin();
    EXPECT_EQ(recorder.Reports().size(), 1u);
  }
}

TEST(AutoLogin, LargeChunkedAndRedirectedAnswersSignIn) {
  for (const char* fault : {R"({"chunked":true})", R"({"large_body_bytes":1048576})",
                            R"({"redirect":"/api/user/info?access-token=token-ada"})"}) {
    SCOPED_TRACE(fault);
    AutoLoginWorld world;
    world.service.SetFault(fault);
    CQuorvaultLoginPlugin& plugin = world.SignedInBefore();
    Recorder recorder;
    const Report report = SignInOnce(plugin, recorder);
    ASSERT_TRUE(report.session) << report.error;
    EXPECT_EQ(report.session->userId, L"10001");
  }
}

TEST(AutoLogin, ARejectedTokenStaysInTheSessionRecord) {
  AutoLoginWorld world;
  CQuorvaultLoginPlugin& plugin = world.SignedInBefore(L"token-nobody");
  Recorder recorder;
  plugin.SetAutoLoginCallback(Recorder::Callback, &recorder);
  ASSERT_TRUE(plugin.StartAutoLogin());
  recorder.WaitFor(1);
  plugin.CancelAutoLogin();
  EXPECT_TRUE(plugin.IsLogin());
  const SessionRecord session = plugin.SessionCopy();
  EXPECT_EQ(session.email, L"ada@example.test");
  EXPECT_EQ(session.accessToken, L"token-nobody");
  EXPECT_EQ(session.userId, L"");
}

// A host whose success callback signs in again at once and goes on reading its record: the record
// is the callback's for the whole call, and the new run, which writes the plug-in's own, leaves
// it alone.
struct Restarting {
  CQuorvaultLoginPlugin* plugin = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  int callbacks = 0;
  std::wstring secondToken;
  std::size_t reads = 0;
  std::vector<std::wstring> misread;  // what the first callback read other than its values
};

std::wstring Values(const SessionRecord& session) {
  return session.email + L" " + session.accessToken + L" " + session.userId + L" " + session.displayName;
}

void RestartAndKeepReading(SessionRecord* session, const char*, void* userData) {
  auto& host = *static_cast<Restarting*>(userData);
  std::unique_lock lock(host.mutex);
  if (++host.callbacks > 1) {
    if (session != nullptr) host.secondToken = session->accessToken;
    host.changed.notify_all();
    return;
  }
  lock.unlock();
  if (session == nullptr) return;
  EXPECT_TRUE(host.plugin->StartAutoLogin());
  const std::wstring expected = L"ada@example.test token-ada 10001 Ada Lovelace";
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (bool secondReported = false; !secondReported && std::chrono::steady_clock::now() < bound;) {
    const std::wstring read = Values(*session);
    lock.lock();
    ++host.reads;
    if (read != expected && host.misread.size() < 5) host.misread.push_back(read);
    secondReported = host.callbacks > 1;
    lock.unlock();
  }
}

TEST(AutoLogin, ARecordHandedToTheCallbackStaysWhileTheCallbackStartsTheNextRun) {
  AutoLoginWorld world;
  CQuorvaultLoginPlugin& plugin = world.SignedInBefore();
  Restarting host;
  host.plugin = &plugin;
  plugin.SetAutoLoginCallback(RestartAndKeepReading, &host);
  ASSERT_TRUE(plugin.StartAutoLogin());
  {
    std::unique_lock lock(host.mutex);
    ASSERT_TRUE(host.changed.wait_for(lock, std::chrono::seconds(20), [&] { return host.callbacks == 2; }))
        << "the second run reported while the first callback still read";
  }
  plugin.CancelAutoLogin();
  EXPECT_EQ(host.secondToken, L"token-ada");
  EXPECT_GT(host.reads, 0u);
  EXPECT_TRUE(host.misread.empty()) << std::string(host.misread.front().begin(), host.misread.front().end());
}

// These runs fail before any user information request is sent. Two of them tell the host why; the
// address that does not crack ends without a callback.
TEST(AutoLogin, SdkFailuresReachTheCallbackOrEndSilently) {
  struct Case {
    const char* name;
    std::string config;  // empty: the world's own
    const char* failing;
    std::string error;  // empty: no callback at all
  };
  const Case cases[] = {
      {"the SDK start-up fails", "", "QRV_InitDLL", "init platform dll error"},
      {"no address for the user information", "recorded_host = {base}\n", nullptr,
       "get userinfo url is null"},
      {"an address that does not crack: nothing sent, nothing said",
       "recorded_host = {base}\nservice.qrv_users = no address\n", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AutoLoginWorld world;
    CQuorvaultLoginPlugin& plugin = world.SignedInBefore();
    // Replaces the configuration the world wrote, before the run starts. Every non-empty config
    // must contain "{base}", 6 characters long: find would otherwise return npos and replace would
    // throw.
    if (!c.config.empty()) {
      std::string config = c.config;
      config.replace(config.find("{base}"), 6, world.service.baseUrl());
      world.world.WriteSdkConfig(config);
    }
    if (c.failing != nullptr) ::setenv("QRVSDK_FAIL", c.failing, 1);
    Recorder recorder;
    plugin.SetAutoLoginCallback(Recorder::Callback, &recorder);
    ASSERT_TRUE(plugin.StartAutoLogin());
    // With no report expected, WaitFor would sit out its 60 seconds and fail; the cancellation
    // marks the end of the run instead.
    if (c.error.empty()) {
      plugin.CancelAutoLogin();  // waits for the worker to end
      EXPECT_TRUE(recorder.Reports().empty());
    } else {
      const auto reports = recorder.WaitFor(1);
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].error, c.error);
    }
    ::unsetenv("QRVSDK_FAIL");
  }
}

// Takes the plug-in straight from the inner world, so no account is remembered. StartAutoLogin
// returns false and has already called back by then, which is why Reports is read without waiting.
TEST(AutoLogin, WithoutARememberedTokenTheHostHearsOnItsOwnThreadAndNoThreadStarts) {
  AutoLoginWorld world;
  CQuorvaultLoginPlugin& plugin = world.world.Plugin();
  Recorder recorder;
  plugin.SetAutoLoginCallback(Recorder::Callback, &recorder);
  EXPECT_FALSE(plugin.StartAutoLogin());
  const auto reports = recorder.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].error, "token is null");
  EXPECT_EQ(reports[0].thread, std::this_thread::get_id());
  EXPECT_EQ(world.service.UserInfoRequests(), 0u);
}

TEST(AutoLogin, CancellingDuringAHangingRequestReportsBeforeItReturns) {
  AutoLoginWorld world;
  world.service.SetFault(R"({"hang":"before_headers"})");
  CQuorvaultLoginPlugin& plugin = world.SignedInBefore();
  Recorder recorder;
  plugin.SetAutoLoginCallback(Recorder::Callback, &recorder);
  ASSERT_TRUE(plugin.StartAutoLogin());
  // Makes sure the request is on its way: a run cancelled before it sends one may end silently,
  // and the single report expected below would be missing.
  ASSERT_TRUE(world.service.WaitForUserInfoRequests(1));
  plugin.CancelAutoLogin();
  const auto reports = recorder.Reports();  // no wait: it came before the cancellation returned
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].error, "login http err code: 0,message: maybe cancel http request");
  EXPECT_NE(reports[0].thread, std::this_thread::get_id());
}

// The 300 ms delay keeps the first run in flight while the callback is replaced. The second start
// still returns true but joins that run, so the service sees one request and the callback is the
// one registered when the answer arrives.
TEST(AutoLogin, ASecondStartWhileRunningAddsNoRunAndReportsToTheLatestCallback) {
  AutoLoginWorld world;
  world.service.SetFault(R"({"delay_ms":300})");
  CQuorvaultLoginPlugin& plugin = world.SignedInBefore();
  Recorder first, second;
  plugin.SetAutoLoginCallback(Recorder::Callback, &first);
  ASSERT_TRUE(plugin.StartAutoLogin());
  ASSERT_TRUE(world.service.WaitForUserInfoRequests(1));
  plugin.SetAutoLoginCallback(Recorder::Callback, &second);
  ASSERT_TRUE(plugin.StartAutoLogin());
  const auto reports = second.WaitFor(1);
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_TRUE(reports[0].session) << reports[0].error;
  plugin.CancelAutoLogin();
  EXPECT_TRUE(first.Reports().empty());
  EXPECT_EQ(second.Reports().size(), 1u);
  EXPECT_EQ(world.service.UserInfoRequests(), 1u);
}

TEST(AutoLogin, CancellingWithNothingRunningReturnsAndTheNextRunStillWorks) {
  AutoLoginWorld world;
  CQuorvaultLoginPlugin& plugin = world.SignedInBefore();
  plugin.CancelAutoLogin();
  plugin.CancelAutoLogin();
  Recorder recorder;
  const Report report = SignInOnce(plugin, recorder);
  ASSERT_TRUE(report.session) << report.error;
}

TEST(AutoLogin, ACallbackThatCancelsOrReleasesDoesNotWaitForItsOwnThread) {
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "release" : "cancel");
    AutoLoginWorld world;
    CQuorvaultLoginPlugin& plugin = world.SignedInBefore();
    Recorder recorder;
    // Runs on the worker thread inside the callback, before the Recorder stores the report. If the
    // cancellation or release waited for the worker here, it would wait for itself, and WaitFor
    // below would run into its bound.
    recorder.onReport = [release] {
      if (release) {
        CQuorvaultLoginPlugin::ReleaseInstance();
      } else {
        CQuorvaultLoginPlugin::GetInstance()->CancelAutoLogin();
      }
    };
    plugin.SetAutoLoginCallback(Recorder::Callback, &recorder);
    ASSERT_TRUE(plugin.StartAutoLogin());
    EXPECT_EQ(recorder.WaitFor(1).size(), 1u);
    // Asks for the instance again, since in the release case the one behind the plugin reference
    // has been released.
    CQuorvaultLoginPlugin::GetInstance()->CancelAutoLogin();
  }
}

// The host's release cancels the run; the run's callback, told of the cancellation, releases
// too. The host's release finishes the one teardown, and the plug-in starts afresh afterwards.
TEST(AutoLogin, ACallbackThatReleasesWhileTheHostReleasesLeavesOneTeardown) {
  AutoLoginWorld world;
  world.service.SetFault(R"({"hang":"before_headers"})");
  CQuorvaultLoginPlugin& plugin = world.SignedInBefore();
  Recorder recorder;
  // Nested in the host's own release: that release cancels the hanging request, the worker reports
  // the error, and this call comes in while the host is still waiting.
  recorder.onReport = [] { CQuorvaultLoginPlugin::ReleaseInstance(); };
  plugin.SetAutoLoginCallback(Recorder::Callback, &recorder);
  ASSERT_TRUE(plugin.StartAutoLogin());
  ASSERT_TRUE(world.service.WaitForUserInfoRequests(1));
  CQuorvaultLoginPlugin::ReleaseInstance();
  // Read without waiting, because the report must be stored before the host's release returns.
  const auto reports = recorder.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].error, "login http err code: 0,message: maybe cancel http request");
  EXPECT_FALSE(CQuorvaultLoginPlugin::GetInstance()->IsLogin());
}

}  // namespace
