/*
 * Starts real service processes through LocalService and checks their answers with an HTTP client,
 * from the profile lookup to faults, TLS, command line and shutdown. Most cases build options,
 * start a service of their own, send a request through ClientFor or AskUserInfo, and read the JSON
 * answer with ParseJson. What the cases steer is the service's own state: its count of
 * user-information requests and the fault now set, so the order of SetFault, requests and Reset
 * decides what an answer means. The fault and hang suites run once over HTTP and once over HTTPS,
 * and record partial answers in an Exchange, because a broken transfer leaves no usable result.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>

#include "grace_account.h"
#include "tools/qrv-service/launcher/local_service.h"

namespace {

using qrv_test::LocalService;
using qrv_test::LocalServiceOptions;
using qrv_test::ServiceAccount;

// A user-information request without this header is answered with status 400, so a case that
// leaves it out tests that refusal and nothing behind it.
const httplib::Headers kPluginHeaders = {
    {"X-quorvault-UA", "al(qrv-demo);av(1.0.0);an(Demo);cv(1.0.0.0)"}};

LocalServiceOptions Options(std::vector<ServiceAccount> accounts, bool tls = false) {
  LocalServiceOptions options;
  options.accounts = std::move(accounts);
  options.tls = tls;
  return options;
}

// One default account, which answers to "token-ada"; the cases that use this overload ask with
// that token.
LocalServiceOptions Options(bool tls) { return Options({ServiceAccount{}}, tls); }

// The token goes in unescaped, so a token with reserved characters needs its path written out by
// the case itself.
std::string InfoPath(const std::string& token) { return "/api/user/info?access-token=" + token; }

// A parse failure marks the test as failed but doesn't end it, since a fatal assertion can't be
// used in a function that returns a value. The caller then goes on with whatever was parsed; a key
// missing from an object reads as null, which doesn't equal 0, so checks on "ret" fail too.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::istringstream stream(text);
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, &errors))
      << errors << " in: " << text.substr(0, 200);
  return value;
}

// An HTTPS service is trusted through its own test CA, with verification on, so the same case body
// works for both transports. The read bound makes a silent service fail a case instead of blocking
// it; a caller that expects a long silence passes a larger one.
std::unique_ptr<httplib::Client> ClientFor(
    const LocalService& service, std::chrono::seconds readBound = std::chrono::seconds(10)) {
  auto client = std::make_unique<httplib::Client>(service.baseUrl());
  if (service.baseUrl().rfind("https", 0) == 0) {
    client->set_ca_cert_path(service.caCertPath().c_str());
    client->enable_server_certificate_verification(true);
  }
  // The bound applies to each wait for data, not to the whole answer, so a slow but steady body
  // doesn't run into it.
  client->set_read_timeout(readBound);
  return client;
}

// A user-information request with the header the plug-in sends.
httplib::Result AskUserInfo(const LocalService& service, const std::string& token) {
  // The client is gone when this returns, but the result owns its response, so callers may keep
  // reading it.
  return ClientFor(service)->Get(InfoPath(token), kPluginHeaders);
}

TEST(QrvServiceUserInfo, AnswersTheProfileOfAKnownToken) {
  LocalService service(Options({GraceAccount()}));

  const httplib::Result result = AskUserInfo(service, "token-grace");

  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  const Json::Value answer = ParseJson(result->body);
  EXPECT_EQ(answer["ret"], 0);
  EXPECT_EQ(answer["message"], "ok");
  const Json::Value& data = answer["data"];
  EXPECT_EQ(data["access_token"], "token-grace");
  // Fatal, because asInt64 throws on a value that is text, which would hide the real finding.
  ASSERT_TRUE(data["cUserID"].isIntegral()) << "a numeric user id stays a number";
  EXPECT_EQ(data["cUserID"].asInt64(), 4242);
  EXPECT_EQ(data["fullname"], "");
  EXPECT_EQ(data["firstname"], "Grace");
  EXPECT_EQ(data["lastname"], "Hopper");
  EXPECT_EQ(data["avatar"], "https://avatars.example.test/grace.png");
  EXPECT_EQ(data["email"], "grace@example.test");
}

// The stored token is "tok+1/=". In the escaped paths %2B, %2F and %3D decode to "+", "/" and "=",
// which gives the same token, whereas "tok%201/=" decodes to "tok 1/=" and must not match. A
// service that read "+" as a space, as form decoding does, would fail the unescaped case.
TEST(QrvServiceUserInfo, FindsTheTokenInThePercentDecodedQuery) {
  ServiceAccount account;
  account.token = "tok+1/=";
  LocalService service(Options({account}));
  struct Case {
    const char* name;
    const char* path;
    int ret;
  };
  const Case cases[] = {
      {"unescaped, as the plug-in sends it", "/api/user/info?access-token=tok+1/=", 0},
      {"escaped", "/api/user/info?access-token=tok%2B1%2F%3D", 0},
      {"escaped in small letters", "/api/user/info?x=1&access-token=tok%2b1%2f%3d", 0},
      {"a plus is no space", "/api/user/info?access-token=tok%201/=", 401},
      {"unknown token", "/api/user/info?access-token=nope", 401},
      {"empty token", "/api/user/info?access-token=", 401},
      {"no token", "/api/user/info", 401},
  };
  // The path goes out as written, the way the plug-in inserts the token unescaped.
  const auto client = ClientFor(service);
  client->set_url_encode(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const httplib::Result result = client->Get(c.path, kPluginHeaders);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    // A refused token is still HTTP status 200; the refusal is carried by "ret" in the body.
    EXPECT_EQ(result->status, 200);
    const Json::Value answer = ParseJson(result->body);
    EXPECT_EQ(answer["ret"], c.ret);
    if (c.ret == 401) {
      EXPECT_EQ(answer["message"], "invalid access token");
      EXPECT_FALSE(answer.isMember("data"));
    }
  }
}

// Unlike a bad token, a missing client header is refused at the HTTP level, with a plain-text body
// that names the header. The count still rises, so it tells how many requests arrived, not how
// many were answered with a profile.
TEST(QrvServiceUserInfo, RefusesARequestWithoutTheClientHeaderButCountsIt) {
  LocalService service;

  const httplib::Result result = ClientFor(service)->Get(InfoPath("token-ada"));

  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 400);
  EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain");
  EXPECT_NE(result->body.find("X-quorvault-UA"), std::string::npos) << result->body;
  EXPECT_EQ(service.UserInfoRequests(), 1u);
}

// A client keeps one connection for its requests; the service closes it after the answers
// per connection it was given, which the answer announces.
TEST(QrvServiceConnections, ClosesAConnectionAfterItsAnswers) {
  for (const int answers : {1, 3}) {
    SCOPED_TRACE(answers);
    LocalServiceOptions options = Options(false);
    options.answersPerConnection = answers;
    LocalService service(options);
    const auto client = ClientFor(service);
    client->set_keep_alive(true);
    // Four requests pass the limit in both rounds. With 3 answers per connection, the third says
    // "close" and the fourth, on a connection the client opens anew, doesn't (4 % 3 is 1); with 1,
    // all four say it.
    for (int request = 1; request <= 4; ++request) {
      const httplib::Result result = client->Get(InfoPath("token-ada"), kPluginHeaders);
      ASSERT_TRUE(result) << httplib::to_string(result.error());
      const bool last = request % answers == 0;
      EXPECT_EQ(result->get_header_value("Connection") == "close", last) << request;
    }
  }
}

// The queue of connections not yet accepted, as the system reports it for the listening socket
// (ss's Send-Q); -1 when it cannot be read.
int ListenBacklogOfPort(const std::string& port) {
  FILE* pipe = popen(("ss -Hltn 'sport = :" + port + "'").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string state;
  int received = -1;
  int backlog = -1;
  char line[512];
  // No output means no listening socket on that port, and the result stays -1.
  if (std::fgets(line, sizeof line, pipe) != nullptr) {
    // The first three columns are the state, Recv-Q and Send-Q, so "LISTEN 0 4096" gives 4096. For
    // a listening socket Send-Q is the queue's limit, not its present length.
    std::istringstream(line) >> state >> received >> backlog;
  }
  pclose(pipe);
  return backlog;
}

// The kernel cuts the length passed to listen() down to somaxconn, so the smaller of the two
// values is what shows. With somaxconn at 128 and SOMAXCONN at 4096, for example, 128 is expected.
TEST(QrvServiceConnections, ListensWithTheSystemsWholeQueueSoClientsConnectingAtOnceAreNotDropped) {
  LocalService service(Options(false));
  const std::string url = service.baseUrl();
  int systemMaximum = 0;
  std::ifstream("/proc/sys/net/core/somaxconn") >> systemMaximum;
  // Stays 0 when the file can't be read, which ends the case here instead of comparing against a
  // made-up limit.
  ASSERT_GT(systemMaximum, 0);
  // The base URL ends with the port, so what follows its last colon is the port number.
  EXPECT_EQ(ListenBacklogOfPort(url.substr(url.rfind(':') + 1)), std::min(systemMaximum, SOMAXCONN));
}

TEST(QrvServiceControl, CountsUserInfoRequestsUntilReset) {
  LocalService service;
  EXPECT_EQ(service.UserInfoRequests(), 0u);

  AskUserInfo(service, "token-ada");
  AskUserInfo(service, "unknown");
  // This path is outside user information and must leave the count at 2, though the unknown token
  // before it did count.
  ClientFor(service)->Get("/api/user/elsewhere", kPluginHeaders);
  EXPECT_EQ(service.UserInfoRequests(), 2u) << "only user-information requests count";
  // The two requests are already over: the wait compares the count with its target and needs no
  // new arrival.
  EXPECT_TRUE(service.WaitForUserInfoRequests(2, std::chrono::seconds(1)));

  // Would spoil the next three answers, so the normal answer after Reset shows that the fault went
  // along with the count.
  service.SetFault(R"({"count": 3, "body": "broken"})");
  service.Reset();
  EXPECT_EQ(service.UserInfoRequests(), 0u);
  const httplib::Result after = AskUserInfo(service, "token-ada");
  ASSERT_TRUE(after);
  EXPECT_EQ(ParseJson(after->body)["ret"], 0) << "the reset dropped the fault";
}

TEST(QrvServiceControl, WaitingForRequestsEndsWhenTheyArriveOrAtTheBound) {
  LocalService service;
  EXPECT_FALSE(service.WaitForUserInfoRequests(1, std::chrono::milliseconds(50)));

  // The request below may arrive before or after this thread begins to wait. Both orders give
  // true, since requests that came earlier count as well.
  std::future<bool> waiting = std::async(std::launch::async, [&] {
    return service.WaitForUserInfoRequests(1, std::chrono::seconds(10));
  });
  AskUserInfo(service, "token-ada");
  EXPECT_TRUE(waiting.get());
}

// A new fault takes the old one's place and doesn't queue behind it. Of three requests, two get
// "second" and the third gets the normal answer; had the first fault been kept, the third would
// read "first".
TEST(QrvServiceControl, AFaultLastsForItsCountAndReplacesTheOneBefore) {
  LocalService service;

  service.SetFault(R"({"count": 5, "body": "first"})");
  service.SetFault(R"({"count": 2, "body": "second"})");
  std::vector<std::string> bodies;
  for (int i = 0; i < 3; ++i) {
    const httplib::Result result = AskUserInfo(service, "token-ada");
    // Leaves the test on failure, so the three bodies indexed below are there.
    ASSERT_TRUE(result);
    bodies.push_back(result->body);
  }

  EXPECT_EQ(bodies[0], "second");
  EXPECT_EQ(bodies[1], "second");
  EXPECT_EQ(ParseJson(bodies[2])["ret"], 0);
}

// The list covers text that isn't a JSON object, an unknown key, values of the wrong type or out
// of range, and pairs that contradict each other, such as "chunked" with a cut inside the body.
// The key "stauts" has to stay misspelt, as it is the unknown key.
TEST(QrvServiceControl, RejectsFaultsItCannotApply) {
  LocalService service;
  const char* const faults[] = {
      "not json",
      R"(["status", 404])",
      R"({"stauts": 404})",
      R"({"status": 99})",
      R"({"hang": "sideways"})",
      R"({"cut": 1})",
      R"({"delay_ms": -5})",
      R"({"hang": "before_headers", "cut": true})",
      R"({"chunked": true, "cut": "mid_body"})",
      R"({"empty_body": true, "body": "x"})",
      R"({"empty_body": true, "hang": "after_headers"})",
      R"({"count": 0, "status": 500})",
      R"({"trickle_ms": 0})",
      R"({"trickle_ms": 5, "chunked": true})",
      R"({"trickle_ms": 5, "empty_body": true})",
      R"({"redirect": 5})",
  };
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    // Posted directly rather than through SetFault, so that the status and the reason in the body
    // can be checked.
    const httplib::Result result =
        ClientFor(service)->Post("/__control/fault", fault, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
    EXPECT_FALSE(result->body.empty()) << "the refusal says why";
  }
  // A refused fault must leave nothing behind: the next request gets the normal answer.
  const httplib::Result after = AskUserInfo(service, "token-ada");
  ASSERT_TRUE(after);
  EXPECT_EQ(ParseJson(after->body)["ret"], 0);
}

// An account's own fault touches requests with its token alone, so "token-ada" stays healthy
// beside it. A fault set at run time comes before it, which is why the third request gets the
// other body.
TEST(QrvServiceAccounts, AnAccountsFaultAppliesToItsTokenAndGivesWayToASetFault) {
  ServiceAccount failing = GraceAccount();
  failing.fault = R"({"status": 503, "body": "down", "content_type": "text/plain"})";
  LocalService service(Options({ServiceAccount{}, failing}));

  // Both of these must be asked before SetFault, which would otherwise change their answers.
  const httplib::Result healthy = AskUserInfo(service, "token-ada");
  const httplib::Result down = AskUserInfo(service, "token-grace");
  service.SetFault(R"({"body": "set by the test"})");
  const httplib::Result overridden = AskUserInfo(service, "token-grace");

  ASSERT_TRUE(healthy && down && overridden);
  EXPECT_EQ(healthy->status, 200);
  EXPECT_EQ(ParseJson(healthy->body)["ret"], 0);
  EXPECT_EQ(down->status, 503);
  EXPECT_EQ(down->body, "down");
  EXPECT_EQ(overridden->body, "set by the test");
}

// LocalService reports a service that fails to start by throwing std::runtime_error, and the text
// must contain the complaint. An exception of another type leaves the loop and fails the test.
TEST(QrvServiceAccounts, ABadAccountsFileKeepsTheServiceFromStarting) {
  ServiceAccount badFault;
  badFault.fault = R"({"hang": "sideways"})";
  ServiceAccount noToken;
  noToken.token = "";
  struct Case {
    const char* name;
    std::vector<ServiceAccount> accounts;
    const char* complaint;
  };
  const Case cases[] = {
      {"fault it cannot apply", {badFault}, "hang"},
      {"token missing", {noToken}, "token is missing"},
      {"token used twice", {ServiceAccount{}, ServiceAccount{}}, "token used twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      LocalService service(Options(c.accounts));
      // Reached only when the constructor didn't throw; it isn't fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "the service started";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.complaint), std::string::npos) << error.what();
    }
  }
}

// Status 2 stands for bad arguments, apart from the status 1 expected when a port is taken. A
// shell that can't find the binary exits with 127, so a wrong path doesn't pass for a refusal.
TEST(QrvServiceCommandLine, RefusesBadArguments) {
  ASSERT_NE(std::getenv("QRV_SERVICE_BIN"), nullptr);
  const std::string binary = std::getenv("QRV_SERVICE_BIN");
  const char* const arguments[] = {
      "",
      "--port 0",
      "--accounts a.json --host 0.0.0.0",
      "--accounts a.json --port 70000",
      "--accounts a.json --tls-cert server.crt",
      "--accounts a.json --answers-per-connection 0",
      "--accounts a.json --colour blue",
  };
  for (const char* args : arguments) {
    SCOPED_TRACE(args);
    const int status = std::system((binary + " " + args + " >/dev/null 2>&1").c_str());
    // std::system returns a wait status, whose exit code means something only when the process
    // ended by itself.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
  }
}

TEST(QrvServiceCommandLine, RefusesAPortThatAnotherServiceHolds) {
  LocalService holder;
  // The process id in the name keeps test processes running at the same time off each other's
  // file.
  const std::filesystem::path accounts =
      std::filesystem::temp_directory_path() / ("qrv-service-test-" + std::to_string(getpid()));
  // The temporary stream closes at the end of this statement, so the content is on file before the
  // service reads it.
  std::ofstream(accounts) << "[]";

  // Bounded, since a second service that did share the port would run until stopped.
  const std::string command = std::string("timeout 10 ") + std::getenv("QRV_SERVICE_BIN") +
                              " --accounts " + accounts.string() + " --port " +
                              std::to_string(holder.port()) + " >/dev/null 2>&1";
  // If the second service keeps running, timeout ends it after ten seconds and exits with 124,
  // which the check for 1 below turns into a failure.
  const int status = std::system(command.c_str());
  // Removed ahead of the checks, because a fatal one would leave the file behind.
  std::filesystem::remove(accounts);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(AskUserInfo(holder, "token-ada")) << "the first service still answers";
}

// Builds its clients by hand because ClientFor knows just the matching CA, and this case needs two
// that differ in nothing but the CA file.
TEST(QrvServiceTls, ClientsTrustItThroughTheTestCaOnly) {
  LocalService service(Options(true));
  ASSERT_EQ(service.baseUrl().rfind("https://127.0.0.1:", 0), 0u) << service.baseUrl();

  httplib::Client trusting(service.baseUrl());
  trusting.set_ca_cert_path(service.caCertPath().c_str());
  trusting.enable_server_certificate_verification(true);
  const httplib::Result trusted = trusting.Get(InfoPath("token-ada"), kPluginHeaders);

  httplib::Client doubting(service.baseUrl());
  doubting.set_ca_cert_path(service.untrustedCaCertPath().c_str());
  doubting.enable_server_certificate_verification(true);
  const httplib::Result refused = doubting.Get(InfoPath("token-ada"), kPluginHeaders);

  ASSERT_TRUE(trusted) << httplib::to_string(trusted.error());
  EXPECT_EQ(ParseJson(trusted->body)["ret"], 0);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);
  // Verification fails during the handshake, before an HTTP request is sent, so the trusting
  // client's request is the one counted.
  EXPECT_EQ(service.UserInfoRequests(), 1u) << "the refused client never got its request through";
}

// The second service must take up the files the first one left in the folder. Were it to make a
// new CA there, ca.crt would no longer vouch for the first service's certificate, and the loop's
// first request would fail.
TEST(QrvServiceTls, ServicesSharingACertFolderShareOneCa) {
  const std::filesystem::path certs =
      std::filesystem::temp_directory_path() / ("qrv-service-certs-" + std::to_string(getpid()));
  LocalServiceOptions options = Options(true);
  options.certDir = certs;
  {
    LocalService first(options);
    LocalService second(options);
    for (const LocalService* service : {&first, &second}) {
      httplib::Client client(service->baseUrl());
      client.set_ca_cert_path((certs / "ca.crt").c_str());
      client.enable_server_certificate_verification(true);
      const httplib::Result result = client.Get(InfoPath("token-ada"), kPluginHeaders);
      EXPECT_TRUE(result) << "certificates made again would not match the first service's: "
                          << httplib::to_string(result.error());
    }
  }
  std::filesystem::remove_all(certs);
}

// Every fault mode, over HTTP and over HTTPS.
class QrvServiceFaults : public testing::TestWithParam<bool> {
 protected:
  // The parameter chooses the transport: true is HTTPS. GoogleTest makes a new fixture for each
  // test, so counts and faults don't carry over between tests, though they do between the cases of
  // one table.
  QrvServiceFaults() : service_(Options(GetParam())) {}

  LocalService service_;
};

// What one request saw: the headers (when they came), the body pieces and how it ended.
struct Exchange {
  bool headersSeen = false;
  int status = -1;
  httplib::Headers headers;
  std::string body;
  // Counts calls of the body receiver, which needn't match the chunks or bytes as the service sent
  // them.
  int pieces = 0;
  // Starts as Unknown so that an exchange never filled in can't pass for a success.
  httplib::Error error = httplib::Error::Unknown;
};

// Uses the streaming form of Get, because a transfer that breaks off yields an error without a
// response; the callbacks have by then saved the headers and the body so far. onHeaders runs
// inside Get, on the caller's thread, before any of the body is taken.
Exchange Exchanged(httplib::Client& client, const std::string& path,
                   const std::function<void()>& onHeaders = {}) {
  Exchange exchange;
  const httplib::Result result = client.Get(
      path, kPluginHeaders,
      [&](const httplib::Response& response) {
        exchange.headersSeen = true;
        exchange.status = response.status;
        exchange.headers = response.headers;
        if (onHeaders) onHeaders();
        // Returning false, here or in the receiver below, would make the client cancel the
        // transfer and report an error of its own.
        return true;
      },
      [&](const char* data, std::size_t size) {
        exchange.body.append(data, size);
        ++exchange.pieces;
        return true;
      });
  exchange.error = result.error();
  return exchange;
}

// Names match without regard to case, as httplib::Headers compares them. A missing header gives
// "", the same as an empty one, and the chunked case relies on that to show there is no
// Content-Length.
std::string HeaderOf(const Exchange& exchange, const std::string& name) {
  const auto found = exchange.headers.find(name);
  return found == exchange.headers.end() ? std::string() : found->second;
}

TEST_P(QrvServiceFaults, ChangesTheAnswerAsTheFaultSays) {
  struct Case {
    const char* name;
    const char* fault;
    std::function<void(const Exchange&)> check;
  };
  const Case cases[] = {
      {"status and body", R"({"status": 404, "body": "not here", "content_type": "text/plain"})",
       [](const Exchange& e) {
         EXPECT_EQ(e.status, 404);
         EXPECT_EQ(e.body, "not here");
         EXPECT_EQ(HeaderOf(e, "Content-Type"), "text/plain");
       }},
      {"status alone keeps the answer", R"({"status": 500})",
       [](const Exchange& e) {
         EXPECT_EQ(e.status, 500);
         // The fault changes the status and leaves the normal profile in place.
         EXPECT_EQ(ParseJson(e.body)["ret"], 0);
       }},
      {"empty body", R"({"empty_body": true})",
       [](const Exchange& e) {
         EXPECT_EQ(e.status, 200);
         EXPECT_EQ(e.body, "");
         EXPECT_EQ(HeaderOf(e, "Content-Length"), "0");
       }},
      {"raw body", R"({"body": "{\"ret\": \"0\", \"data\": [1]"})",
       [](const Exchange& e) {
         EXPECT_EQ(e.status, 200);
         // The closing brace is absent on both sides: the body must go out byte for byte, even
         // when it isn't valid JSON.
         EXPECT_EQ(e.body, R"({"ret": "0", "data": [1])");
       }},
      {"large body", R"({"large_body_bytes": 1048576})",
       [](const Exchange& e) {
         EXPECT_EQ(e.status, 200);
         // Exactly the size asked for, 1024 * 1024 bytes, and still one valid JSON document with
         // the profile in it.
         EXPECT_EQ(e.body.size(), 1048576u);
         const Json::Value answer = ParseJson(e.body);
         EXPECT_EQ(answer["ret"], 0);
         EXPECT_EQ(answer["data"]["access_token"], "token-ada");
       }},
      {"chunked", R"({"chunked": true})",
       [](const Exchange& e) {
         EXPECT_EQ(e.status, 200);
         EXPECT_EQ(HeaderOf(e, "Transfer-Encoding"), "chunked");
         EXPECT_EQ(HeaderOf(e, "Content-Length"), "");
         EXPECT_GE(e.pieces, 2) << "several chunks";
         EXPECT_EQ(ParseJson(e.body)["data"]["access_token"], "token-ada");
       }},
      {"trickle", R"({"trickle_ms": 2})",
       [](const Exchange& e) {
         EXPECT_EQ(e.status, 200);
         // A loose bound, since TCP may join bytes sent shortly after one another into a single
         // read.
         EXPECT_GT(e.pieces, 10) << "the body comes a byte at a time";
         EXPECT_EQ(ParseJson(e.body)["data"]["access_token"], "token-ada");
       }},
      {"redirect",
       R"({"redirect": "/elsewhere?x=1", "body": "moved", "content_type": "text/plain"})",
       [](const Exchange& e) {
         // The client doesn't follow redirects by default, so the 302 itself is what arrives.
         EXPECT_EQ(e.status, 302);
         EXPECT_EQ(HeaderOf(e, "Location"), "/elsewhere?x=1");
         EXPECT_EQ(e.body, "moved");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces what the case before may have left, so the cases don't depend on each other.
    service_.SetFault(c.fault);
    const Exchange exchange = Exchanged(*ClientFor(service_), InfoPath("token-ada"));
    // Fatal, since the checks would otherwise judge an answer that never came in full.
    ASSERT_EQ(exchange.error, httplib::Error::Success) << httplib::to_string(exchange.error);
    c.check(exchange);
  }
}

TEST_P(QrvServiceFaults, DelaysTheAnswer) {
  service_.SetFault(R"({"delay_ms": 300})");

  const auto start = std::chrono::steady_clock::now();
  const httplib::Result result = AskUserInfo(service_, "token-ada");
  const auto took = std::chrono::steady_clock::now() - start;

  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(ParseJson(result->body)["ret"], 0);
  // Only the lower bound is checked; the time above it depends on the machine's load and, over
  // HTTPS, on the handshake.
  EXPECT_GE(took, std::chrono::milliseconds(300));
}

TEST_P(QrvServiceFaults, CutsTheConnection) {
  struct Case {
    const char* name;
    const char* fault;
    bool headersSeen;
  };
  const Case cases[] = {
      {"before the answer", R"({"cut": true})", false},
      {"inside the body", R"({"cut": "mid_body"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.SetFault(c.fault);
    const Exchange exchange = Exchanged(*ClientFor(service_), InfoPath("token-ada"));
    EXPECT_NE(exchange.error, httplib::Error::Success);
    EXPECT_EQ(exchange.headersSeen, c.headersSeen);
    if (c.headersSeen) {
      EXPECT_EQ(exchange.status, 200);
      // Content-Length tells how much was promised. The cut must fall strictly inside the body,
      // with more than 0 bytes and fewer than promised. Without the header stoul throws, which
      // fails the test.
      const std::size_t promised = std::stoul(HeaderOf(exchange, "Content-Length"));
      EXPECT_GT(exchange.body.size(), 0u);
      EXPECT_LT(exchange.body.size(), promised);
    }
  }
  // One for each cut: a request whose answer is cut still counts, and counts once.
  EXPECT_EQ(service_.UserInfoRequests(), 2u);
}

// A hanging request holds its answer back without holding up other requests, and stopping the
// service releases it: the service exits by itself (not killed at the bound) and the client
// sees the connection end. The client would wait a minute, so only the stop can end it.
class QrvServiceHangs : public testing::TestWithParam<bool> {};

TEST_P(QrvServiceHangs, AHangingRequestBlocksNeitherOthersNorTheStop) {
  struct Case {
    const char* hang;
    bool headersSeen;
  };
  for (const Case& c : {Case{"before_headers", false}, Case{"after_headers", true}}) {
    SCOPED_TRACE(c.hang);
    LocalService service(Options(GetParam()));
    // For the first case this makes {"hang": "before_headers"}. With no count given, the fault is
    // used up by one request, so the later one is answered normally.
    service.SetFault(std::string(R"({"hang": ")") + c.hang + "\"}");
    std::promise<void> headers;
    std::future<void> headersArrived = headers.get_future();
    // Declared after the service and the promise, so it is destroyed before them. Its destructor
    // waits for the thread, which uses both, even when a fatal check leaves early.
    std::future<Exchange> hanging = std::async(std::launch::async, [&] {
      const auto client = ClientFor(service, std::chrono::seconds(60));
      return Exchanged(*client, InfoPath("token-ada"), [&] { headers.set_value(); });
    });
    // The hanging request must have arrived before the next one is sent, or the other request
    // could take the fault in its place.
    ASSERT_TRUE(service.WaitForUserInfoRequests(1));
    if (c.headersSeen) {
      // Without this wait the stop could come before the client had read the headers, and
      // headersSeen would depend on timing.
      ASSERT_EQ(headersArrived.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    const httplib::Result other = AskUserInfo(service, "token-ada");
    ASSERT_TRUE(other) << httplib::to_string(other.error());
    EXPECT_EQ(ParseJson(other->body)["ret"], 0);

    EXPECT_EQ(service.Stop(), 0);
    // Ten seconds is well below the client's sixty, so being ready here means that the stop ended
    // the request and not the read bound.
    ASSERT_EQ(hanging.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const Exchange exchange = hanging.get();
    EXPECT_NE(exchange.error, httplib::Error::Success);
    EXPECT_EQ(exchange.headersSeen, c.headersSeen);
    // Empty in both cases: "after_headers" holds back the whole body, not just its end.
    EXPECT_EQ(exchange.body, "");
  }
}

// Becomes the last part of the test's name, as in
// Transports/QrvServiceFaults.DelaysTheAnswer/Https. GoogleTest needs these names to be unique and
// made of letters, digits and underscores.
std::string TransportName(const testing::TestParamInfo<bool>& info) {
  return info.param ? "Https" : "Http";
}

INSTANTIATE_TEST_SUITE_P(Transports, QrvServiceFaults, testing::Values(false, true),
                         TransportName);
INSTANTIATE_TEST_SUITE_P(Transports, QrvServiceHangs, testing::Values(false, true),
                         TransportName);

}  // namespace
