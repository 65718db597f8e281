/*
 * Starts a local service in each test and checks its sign-in form, its other pages and its request
 * statistics over HTTP. Small helpers send one request each through a new client and pick the
 * title, an element's text or the ticket cookie out of the answer. No client carries cookies from
 * one request to the next, so a test that wants a ticket to come back puts it into the Cookie
 * header itself. The statistics are read directly from the service object, after requests that the
 * test has made.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "grace_account.h"
#include "tools/qrv-service/launcher/local_service.h"

namespace {

using qrv_test::LocalService;
using qrv_test::LocalServiceOptions;
using qrv_test::ServiceAccount;

// The prefix and suffix frame the ticket in the Set-Cookie header; TicketIn requires both to match
// exactly, attributes and their order included.
constexpr std::string_view kTicketCookiePrefix = "CASTGC=";
// Max-Age makes the cookie persistent: a browser keeps it for 3600 seconds, even across a restart,
// instead of dropping it with the session.
constexpr std::string_view kTicketCookieSuffix = "; Path=/cas/; HttpOnly; Max-Age=3600";
// Max-Age=0 makes a browser delete the cookie. The path has to equal the one it was set with,
// because a browser tells cookies apart by name, domain and path.
constexpr const char* kExpiredTicketCookie = "CASTGC=; Path=/cas/; HttpOnly; Max-Age=0";

LocalServiceOptions TwoAccounts() {
  LocalServiceOptions options;
  options.accounts = {ServiceAccount{}, GraceAccount()};
  return options;
}

// A parse error fails the test without stopping it, and the caller goes on with whatever value was
// read. The message quotes at most 200 characters of the text.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::istringstream stream(text);
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, &errors))
      << errors << " in: " << text.substr(0, 200);
  return value;
}

std::unique_ptr<httplib::Client> ClientFor(const std::string& baseUrl) {
  auto client = std::make_unique<httplib::Client>(baseUrl);
  // The bound turns a service that accepts a request but does not answer into a failed request
  // instead of a hanging test.
  client->set_read_timeout(std::chrono::seconds(10));
  return client;
}

// The result is empty only when no response arrived, so callers check it before using ->. An error
// status such as 401 still counts as a response. The temporary client lives until the request has
// finished, and the result owns its response.
httplib::Result Get(const LocalService& service, const std::string& path,
                    const httplib::Headers& headers = {}) {
  return ClientFor(service.baseUrl())->Get(path, headers);
}

// Takes the body as raw text so that tests can also send malformed ones; SignInBody makes the
// well-formed ones.
httplib::Result SignIn(const LocalService& service, const std::string& body) {
  return ClientFor(service.baseUrl())->Post("/cas/v1/signin", body, "application/json");
}

std::string SignInBody(const std::string& email, const std::string& password) {
  Json::Value form(Json::objectValue);
  form["email"] = email;
  form["password"] = password;
  return Json::writeString(Json::StreamWriterBuilder(), form);
}

std::string HtmlUnescape(std::string text) {
  // &amp; must come last. Text that was escaped from "&lt;" reads "&amp;lt;", and replacing &amp;
  // first would turn it into "&lt;" and then wrongly into "<".
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    // The search resumes one character further on, just behind the replacement, so a character
    // that was just produced is not taken as the start of another entity.
    for (std::size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + 1)) {
      text.replace(at, std::string(entity).size(), plain);
    }
  }
  return text;
}

// The raw text of the element with this id (the pages keep such elements flat).
std::string ElementText(const std::string& html, const std::string& id) {
  // Finds the id attribute, skips to the end of that tag and takes everything up to the next "</".
  // Any closing tag ends the text, so a nested element would cut it short.
  const std::size_t start = html.find("id=\"" + id + "\"");
  if (start == std::string::npos) {
    ADD_FAILURE() << "no element " << id;
    return {};
  }
  const std::size_t open = html.find('>', start) + 1;
  return html.substr(open, html.find("</", open) - open);
}

// A page without a title gives an empty string and no failure of its own; the caller's comparison
// reports it.
std::string Title(const std::string& html) {
  const std::size_t open = html.find("<title>");
  if (open == std::string::npos) return {};
  // 7 is the length of "<title>".
  const std::size_t from = open + 7;
  return html.substr(from, html.find("</title>", from) - from);
}

// Needs a result that holds a response. A cookie that does not fit adds a failure and gives an
// empty string.
std::string TicketIn(const httplib::Result& result) {
  // CASTGC=TGT-<32 lower-case hex digits> with the cookie's fixed attributes.
  const std::string cookie = result->get_header_value("Set-Cookie");
  // 4 characters for "TGT-" and 32 for the digits.
  const std::size_t ticketSize = 4 + 32;
  // The exact length is compared first: 7 + 36 + 36 = 79 characters. With that settled, prefix and
  // suffix cannot overlap, and anything extra between them is ruled out.
  const bool framed = cookie.size() == kTicketCookiePrefix.size() + ticketSize + kTicketCookieSuffix.size() &&
                      cookie.starts_with(kTicketCookiePrefix) && cookie.ends_with(kTicketCookieSuffix);
  // A badly framed cookie becomes an empty ticket, which fails the "TGT-" check below, so both
  // kinds of mistake end in the same message.
  const std::string ticket = framed ? cookie.substr(kTicketCookiePrefix.size(), ticketSize) : "";
  if (!ticket.starts_with("TGT-") ||
      ticket.find_first_not_of("0123456789abcdef", 4) != std::string::npos) {
    ADD_FAILURE() << "not a ticket cookie: " << cookie;
    return {};
  }
  return ticket;
}

TEST(QrvServicePages, TheSignInPageCarriesTheFormAndTheBridgeCalls) {
  LocalService service;
  // The form is the same on both paths; /other/login is only loaded from another origin.
  for (const char* path : {"/cas/login?al=qrv-demo&an=Demo&av=1.0&cv=1.0.0.0", "/other/login"}) {
    SCOPED_TRACE(path);
    const httplib::Result result = Get(service, path);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store");
    const std::string& html = result->body;
    EXPECT_EQ(Title(html), "Sign in to Quorvault");
    // The pieces are matched literally, spaces and line breaks included, so reformatting the
    // page's script can fail this test. The piece with the line break requires the call that
    // reports the initial state to follow directly after the listener.
    const std::vector<std::string> pieces = {
        "id=\"email\" name=\"email\" type=\"email\"",
        "id=\"password\" name=\"password\" type=\"password\"",
        "id=\"remember\" name=\"remember\" type=\"checkbox\" checked",
        "id=\"signin\" type=\"submit\"",
        "id=\"error\"",
        "<a id=\"forgot\" href=\"/cas/forget\">Forgot password?</a>",
        "throughBridge(\"forgot\", \"ClickForgetPassword\", \"\")",
        "<a id=\"help-blank\" href=\"/cas/help\" target=\"_blank\">",
        "throughBridge(\"terms\", \"openWebPage\", location.origin + \"/cas/terms\")",
        "throughBridge(\"mail-support\", \"openWebPage\", \"mailto:support@example.test\")",
        "bridge.DispatchFun(\"\", command, data)",
        "typeof window.external.DispatchFun === \"function\"",
        "id=\"bridge-note\"",
        // Reported at load and on every change.
        "remember.addEventListener(\"change\", reportRemember);\n  reportRemember();",
        "dispatch(\"IsRemember\", JSON.stringify({isRemember: remember.checked}))",
        "fetch(\"/cas/v1/signin\"",
        "dispatch(\"SetUserIdAndUserToken\"",
        "login_host: location.origin",
        "get(\"isEnterp\") === \"1\" ? 1 : 0",
    };
    for (const std::string& piece : pieces) {
      EXPECT_NE(html.find(piece), std::string::npos) << "missing: " << piece;
    }
    // The six spaces before the name and the colon after it tie the match to a member line of an
    // object in the script; a mere mention of the name elsewhere does not satisfy it.
    for (const char* member : {"user_id", "access_token", "is_remember", "user_email",
                               "user_password", "user_avatar", "user_name", "login_host",
                               "is_enterprise"}) {
      EXPECT_NE(html.find(std::string("      ") + member + ": "), std::string::npos)
          << "the sign-in result lacks " << member;
    }
    EXPECT_EQ(html.find("{{"), std::string::npos) << "a placeholder was left unfilled";
  }
}

TEST(QrvServicePages, TheSignInPageShowsTheQueryAndTicketItReceived) {
  LocalService service;
  struct Case {
    const char* name;
    std::string path;
    httplib::Headers headers;
    Json::Value client;
    std::string ticket;
  };
  // What the page should have read from the query. Parameters are kept as text, so isEnterp is
  // expected as "1" and not as a number.
  Json::Value normal(Json::objectValue);
  normal["al"] = "qrv-demo";
  normal["an"] = "Demo <b>\"App\"</b> & co";
  normal["av"] = "2.1";
  normal["cv"] = "1.0.0.0";
  Json::Value enterprise = normal;
  enterprise["isEnterp"] = "1";
  // The percent-encoded form of the values above: %3Cb%3E%22App%22 stands for <b>"App", and %26
  // keeps the ampersand from starting a new parameter.
  const std::string query =
      "?al=qrv-demo&an=Demo%20%3Cb%3E%22App%22%3C%2Fb%3E%20%26%20co&av=2.1&cv=1.0.0.0";
  const std::vector<Case> cases = {
      {"mode 0, no cookie", "/cas/login" + query, {}, normal, ""},
      {"mode 1", "/cas/login" + query + "&isEnterp=1", {}, enterprise, ""},
      {"no query", "/cas/login", {}, Json::Value(Json::objectValue), ""},
      {"ticket among other cookies", "/cas/login" + query,
       {{"Cookie", "theme=dark; CASTGC=TGT-0123; lang=en"}}, normal, "TGT-0123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const httplib::Result result = Get(service, c.path, c.headers);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    const std::string client = ElementText(result->body, "client");
    // The element holds JSON that is escaped for HTML. A bare "<" would mean that the name's <b>
    // reached the page as markup, so this is checked before unescaping makes the two alike.
    EXPECT_EQ(client.find('<'), std::string::npos) << "query text not escaped: " << client;
    EXPECT_EQ(ParseJson(HtmlUnescape(client)), c.client);
    EXPECT_EQ(HtmlUnescape(ElementText(result->body, "ticket")), c.ticket);
  }
}

// The two accounts cover both kinds of user id and both sources of the name: Grace's full name is
// empty, so "Grace Hopper" is put together from first and last name.
TEST(QrvServiceSignIn, ARightSignInAnswersTheAccountAndAPersistentTicket) {
  LocalService service(TwoAccounts());
  struct Case {
    const char* name;
    std::string email;
    std::string password;
    Json::Value userId;
    std::string accessToken;
    std::string displayName;
    std::string avatar;
  };
  const std::vector<Case> cases = {
      {"user id as text, full name", "ada@example.test", "ada-password", "10001", "token-ada",
       "Ada Lovelace", "https://avatars.example.test/ada.png"},
      {"user id as number, first and last name", "grace@example.test", "grace-password",
       Json::Int64(4242), "token-grace", "Grace Hopper", "https://avatars.example.test/grace.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const httplib::Result result = SignIn(service, SignInBody(c.email, c.password));
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    const Json::Value answer = ParseJson(result->body);
    EXPECT_EQ(answer["ret"], 0);
    const Json::Value& data = answer["data"];
    EXPECT_EQ(data["user_id"], c.userId);
    // A text id must come back as text and a numeric id as a number: "10001" and 4242 keep their
    // JSON types.
    EXPECT_EQ(data["user_id"].type(), c.userId.type());
    EXPECT_EQ(data["access_token"], c.accessToken);
    EXPECT_EQ(data["email"], c.email);
    EXPECT_EQ(data["name"], c.displayName);
    EXPECT_EQ(data["avatar"], c.avatar);
    // TicketIn also checks the cookie's form and attributes and adds its own failure if they
    // differ.
    EXPECT_FALSE(TicketIn(result).empty());
  }
}

TEST(QrvServiceSignIn, EverySignInGetsItsOwnTicketAndThePageSeesItComeBack) {
  LocalService service;
  const httplib::Result first = SignIn(service, SignInBody("ada@example.test", "ada-password"));
  const httplib::Result second = SignIn(service, SignInBody("ada@example.test", "ada-password"));
  // Stops the test here if either request got no response, since TicketIn uses both without
  // checking.
  ASSERT_TRUE(first && second);
  const std::string ticket = TicketIn(first);
  // The same account signs in twice, so the ticket cannot simply be derived from the account.
  EXPECT_NE(ticket, TicketIn(second));

  const httplib::Result page = Get(service, "/cas/login", {{"Cookie", "CASTGC=" + ticket}});
  ASSERT_TRUE(page);
  EXPECT_EQ(ElementText(page->body, "ticket"), ticket);
}

TEST(QrvServiceSignIn, RefusesWrongAndMalformedSignInsWithoutATicket) {
  LocalService service(TwoAccounts());
  struct Case {
    const char* name;
    std::string body;
    int status;
    int ret;
  };
  const std::vector<Case> cases = {
      {"wrong password", SignInBody("ada@example.test", "grace-password"), 401, 1},
      {"another account's password", SignInBody("grace@example.test", "ada-password"), 401, 1},
      {"unknown e-mail", SignInBody("nobody@example.test", "ada-password"), 401, 1},
      {"e-mail in other letter case", SignInBody("Ada@Example.test", "ada-password"), 401, 1},
      {"empty e-mail and password", SignInBody("", ""), 401, 1},
      {"not JSON", "email=ada@example.test&password=ada-password", 400, 2},
      {"not an object", "[\"ada@example.test\", \"ada-password\"]", 400, 2},
      {"password missing", "{\"email\":\"ada@example.test\"}", 400, 2},
      {"password a number", "{\"email\":\"ada@example.test\",\"password\":7}", 400, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const httplib::Result result = SignIn(service, c.body);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status);
    const Json::Value answer = ParseJson(result->body);
    EXPECT_EQ(answer["ret"], c.ret);
    // The wording is the same for an unknown e-mail and for a wrong password, so the answer does
    // not tell which of the two was at fault.
    if (c.status == 401) {
      EXPECT_EQ(answer["message"], "wrong e-mail or password");
    }
    EXPECT_FALSE(result->has_header("Set-Cookie"));
  }
}

TEST(QrvServicePages, TheOtherPagesAnswerWithTheirTitles) {
  LocalService service;
  struct Case {
    const char* path;
    const char* title;
    const char* piece;
  };
  const std::vector<Case> cases = {
      {"/cas/forget", "Forgotten password", "mailto:support@example.test"},
      {"/cas/logout", "Signed out", "href=\"/cas/login\""},
      {"/cas/help", "Help", "<h1>Help</h1>"},
      {"/cas/terms", "Terms of use", "<h1>Terms of use</h1>"},
      {"/cas/framed", "Sign in (framed)", "<iframe id=\"other-frame\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const httplib::Result result = Get(service, c.path);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(Title(result->body), c.title);
    EXPECT_NE(result->body.find(c.piece), std::string::npos);
    // Of these pages only the sign-out page may touch the cookie, so the expected value depends on
    // the path.
    EXPECT_EQ(result->has_header("Set-Cookie"), std::string(c.path) == "/cas/logout");
  }
}

TEST(QrvServicePages, SignOutExpiresTheTicketCookie) {
  LocalService service;
  // This service never issued the ticket sent here, and the cookie is expired all the same.
  const httplib::Result result = Get(service, "/cas/logout", {{"Cookie", "CASTGC=TGT-1"}});
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->get_header_value("Set-Cookie"), kExpiredTicketCookie);
}

TEST(QrvServicePages, TheFramedPageFramesTheFormOfTheOtherLoopbackName) {
  LocalService service;
  const std::string port = std::to_string(service.port());
  struct Case {
    std::string baseUrl;
    std::string frameSource;
  };
  // Each of the service's two base URLs must frame the form from the other one, so the frame has a
  // different origin from its page whichever address was opened.
  const std::vector<Case> cases = {
      {service.baseUrl(), service.otherOriginBaseUrl() + "/other/login"},
      {service.otherOriginBaseUrl(), service.baseUrl() + "/other/login"},
  };
  // If the two were equal, the rows above would no longer describe a frame from another origin.
  EXPECT_NE(service.baseUrl(), service.otherOriginBaseUrl());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseUrl);
    const httplib::Result result = ClientFor(c.baseUrl)->Get("/cas/framed");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_NE(result->body.find("src=\"" + c.frameSource + "\""), std::string::npos)
        << result->body;
    // The form is fetched from both base URLs, because each serves as the frame's source for the
    // other.
    const httplib::Result framed = ClientFor(c.baseUrl)->Get("/other/login");
    ASSERT_TRUE(framed) << httplib::to_string(framed.error());
    EXPECT_EQ(Title(framed->body), "Sign in to Quorvault");
  }
}

TEST(QrvServicePageStats, CountsEachPathUntilReset) {
  LocalService service;
  // /cas/login is requested with and without a query and counts twice, so the query is not part of
  // the path that is counted. The assertion only asks for some response, so the unknown path
  // passes it too.
  for (const char* path : {"/cas/login?al=a", "/cas/login", "/cas/forget", "/nowhere"}) {
    ASSERT_TRUE(Get(service, path));
  }
  // The password is wrong on purpose: a refused sign-in still counts as a request for its path.
  ASSERT_TRUE(SignIn(service, SignInBody("ada@example.test", "wrong")));

  EXPECT_EQ(service.PageRequests("/cas/login"), 2u);
  EXPECT_EQ(service.PageRequests("/cas/forget"), 1u);
  EXPECT_EQ(service.PageRequests("/cas/v1/signin"), 1u);
  EXPECT_EQ(service.PageRequests("/cas/logout"), 0u);
  // A path that the service has no page for stays at zero although it was requested above.
  EXPECT_EQ(service.PageRequests("/nowhere"), 0u);
  // The page counts sit beside the user-information count, which they leave alone.
  EXPECT_EQ(service.UserInfoRequests(), 0u);

  service.Reset();
  EXPECT_EQ(service.PageRequests("/cas/login"), 0u);
  EXPECT_EQ(service.PageRequests("/cas/v1/signin"), 0u);
}

// The benchmarks time a page's request on the service's side: the moment is this machine's steady
// clock, the same in every process, and it is the last request's.
TEST(QrvServicePageStats, TellsWhenEachPathWasLastRequestedOnTheSteadyClock) {
  LocalService service;
  // Before the first request there is no time to report, so the result tests false.
  EXPECT_FALSE(service.LastPageRequestTime("/cas/login"));
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(Get(service, "/cas/login"));
  const auto first = service.LastPageRequestTime("/cas/login");
  ASSERT_TRUE(Get(service, "/cas/login"));
  const auto after = std::chrono::steady_clock::now();
  const auto second = service.LastPageRequestTime("/cas/login");
  ASSERT_TRUE(first && second);
  // The readings taken around the requests bracket the reported times: before <= first <= second
  // <= after. Equality is allowed because two readings may fall on the same clock tick.
  EXPECT_LE(before, *first);
  EXPECT_LE(*first, *second);
  EXPECT_LE(*second, after);
  EXPECT_FALSE(service.LastPageRequestTime("/cas/forget")) << "another path keeps its own";
}

TEST(QrvServicePageStats, WaitingForAPageEndsWhenItIsRequestedOrAtTheBound) {
  LocalService service;
  // Nothing has been requested yet, so this wait has to run into its bound and report false.
  EXPECT_FALSE(service.WaitForPageRequests("/cas/logout", 1, std::chrono::milliseconds(100)));
  // std::launch::async gives the wait a thread of its own while this one sends the requests. The
  // lambda refers to the service, which is declared earlier and so outlives the future; if an
  // assertion below returns early, the future's destructor still waits for that thread to end.
  std::future<bool> waiting = std::async(std::launch::async, [&service] {
    return service.WaitForPageRequests("/cas/logout", 2, std::chrono::seconds(10));
  });
  ASSERT_TRUE(Get(service, "/cas/logout"));
  ASSERT_TRUE(Get(service, "/cas/logout"));
  // Blocks until the wait ends, either with the second request or at its ten-second bound.
  EXPECT_TRUE(waiting.get());
  // Another path's requests do not end the wait.
  EXPECT_FALSE(service.WaitForPageRequests("/cas/help", 1, std::chrono::milliseconds(100)));
}

}  // namespace
