#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/external_bridge.h"
#include "platform/browser/web_view.h"
#include "platform/cookies/browser_store.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace {

namespace win = platform::window;
namespace web = platform::browser;
namespace ck = platform::cookies;

// Milliseconds a pumped wait may take before the test gives up on it.
constexpr int kBoundMs = 15000;

// A loopback page server on its own port; two of them are two origins.
class PageServer {
 public:
  PageServer() {
    // Bound before the thread starts, so connections wait in the backlog until it accepts.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // One request per connection: a kept-alive one would hold stop() for its idle time-out.
    server_.set_keep_alive_max_count(1);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that already runs.
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~PageServer() {
    // stop() makes listen_after_bind() return, so the join can finish. The join is needed because
    // destroying a joinable std::thread terminates the process.
    server_.stop();
    thread_.join();
  }
  // The handler owns a copy of the html, since it runs on a server thread after the caller's
  // string may be gone. The server already listens when pages are added, so add them before the
  // view navigates. The query takes no part in the match: "/target" also answers "/target?blank".
  void Page(const std::string& path, const std::string& html) {
    server_.Get(path, [html](const httplib::Request&, httplib::Response& res) {
      res.set_content(html, "text/html");
    });
  }
  httplib::Server& server() { return server_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Widens byte by byte, which is right for ASCII alone; keep the paths given here to ASCII.
  std::wstring WUrl(const std::string& path) const {
    const std::string url = Url(path);
    return std::wstring(url.begin(), url.end());
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class BrowserTest : public ::testing::Test {
 protected:
  // Runs once, before the first test, so QRV_DATA_DIR is in place before a view or the cookie
  // store is opened. The random number in the name keeps runs on the same machine apart.
  static void SetUpTestSuite() {
    std::random_device random;
    dataDir_ = std::filesystem::temp_directory_path() /
               ("qrv-browser-" + std::to_string(random()));
    std::filesystem::create_directories(dataDir_);
    // As an earlier version left it: the folder and its cookie store readable by everyone.
    using std::filesystem::perms;
    // The modes are set explicitly because those given at creation depend on the umask: 0755 for
    // the folder and 0644 for the file. TheCookieStoreIsTheUsersAlone expects them to have become
    // 0700 and 0600.
    std::filesystem::permissions(dataDir_, perms::owner_all | perms::group_read | perms::group_exec |
                                               perms::others_read | perms::others_exec);
    // The temporary stream creates an empty file and closes it at the end of the statement, so
    // there is a file whose mode can be changed next.
    std::ofstream(dataDir_ / "cookies.sqlite").flush();
    std::filesystem::permissions(dataDir_ / "cookies.sqlite",
                                 perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    ::setenv("QRV_DATA_DIR", dataDir_.c_str(), 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dataDir_); }

  // Without a display the test is skipped, not failed. GoogleTest still calls TearDown after a
  // skip, with dialog_ at 0 and no view.
  void SetUp() override {
    if (!win::InitializeUi()) GTEST_SKIP() << "no display";
    dialog_ = win::CreateDialogWindow(0, {});
    win::SetWindowSize(dialog_, 400, 300);
    win::Show(dialog_);
  }
  void TearDown() override {
    // The view goes before the dialog it was created in.
    view_.reset();
    if (win::IsWindow(dialog_)) win::DestroyWindow(dialog_);
  }

  // Bridge and handlers are set up before Create, so no early event is missed. A test may put its
  // own handlers on the returned view, but one that replaces documentComplete must count finished_
  // itself if it waits for it.
  web::WebView& MakeView(bool bridge = false) {
    view_ = std::make_unique<web::WebView>();
    if (bridge) view_->EnableExternalBridge();
    view_->events().titleChanged = [this](const std::wstring& t) { title_ = t; };
    view_->events().documentComplete = [this](const std::wstring&) { ++finished_; };
    EXPECT_TRUE(view_->Create(dialog_, 1000, win::Rect{0, 0, 400, 300}));
    return *view_;
  }
  // Compares the whole text with the latest title, so a page should set the awaited title last.
  bool WaitForTitle(const std::wstring& title) {
    return win::PumpUntil([&] { return title_ == title; }, kBoundMs);
  }
  // Turns the callback of ExecuteScript into a return value by pumping until it has run. The
  // result is JSON text: a number comes as plain digits, a string would come in quotes. On a
  // time-out the check fails and the text is empty.
  std::wstring Evaluate(const std::wstring& script) {
    bool done = false;
    std::wstring json;
    view_->ExecuteScript(script, [&](bool, const std::wstring& result) {
      json = result;
      done = true;
    });
    EXPECT_TRUE(win::PumpUntil([&] { return done; }, kBoundMs));
    return json;
  }

  static inline std::filesystem::path dataDir_;
  PageServer server_;
  win::Handle dialog_ = 0;
  std::unique_ptr<web::WebView> view_;
  std::wstring title_;
  // documentComplete events since the view was made; tests wait for it to leave 0.
  int finished_ = 0;
};

TEST_F(BrowserTest, LoadsAPageAndReportsCommitFinishAndTitle) {
  server_.Page("/page", "<html><head><title>Hello</title></head><body>x</body></html>");
  auto& view = MakeView();
  std::vector<std::string> order;
  std::wstring committed;
  view.events().navigateComplete = [&](const std::wstring& url) {
    order.push_back("commit");
    committed = url;
  };
  // Replaces the fixture's handler, so it counts finished_ as well; the wait below depends on
  // that.
  view.events().documentComplete = [&](const std::wstring&) { order.push_back("finish"); ++finished_; };
  view.Navigate(server_.WUrl("/page"));
  ASSERT_TRUE(WaitForTitle(L"Hello"));
  // The title may arrive before the load has finished, so the finish is awaited separately before
  // the order is compared.
  ASSERT_TRUE(win::PumpUntil([&] { return finished_ > 0; }, kBoundMs));
  EXPECT_EQ(order, (std::vector<std::string>{"commit", "finish"}));
  EXPECT_EQ(committed, server_.WUrl("/page"));
  EXPECT_EQ(view.CurrentUri(), server_.WUrl("/page"));
  EXPECT_EQ(view.Title(), L"Hello");
}

// The view starts the browser's processes with a blank document of its own the moment it is
// made; the caller sees nothing of it, whether it finishes first or the caller's page cuts it off.
TEST_F(BrowserTest, TheViewsOwnStartUpDocumentRaisesNothingAndNamesNoPage) {
  server_.Page("/page", "<html><head><title>Hello</title></head><body>x</body></html>");
  for (const bool waitForStartUp : {true, false}) {
    SCOPED_TRACE(waitForStartUp ? "after the start-up document" : "cutting it off");
    title_.clear();
    finished_ = 0;
    auto& view = MakeView();
    std::vector<std::wstring> seen;
    view.events().navigateComplete = [&](const std::wstring& url) { seen.push_back(L"commit " + url); };
    view.events().navigateError = [&](const std::wstring& url, const std::wstring&) {
      seen.push_back(L"error " + url);
    };
    view.events().titleChanged = [&](const std::wstring& title) { seen.push_back(L"title " + title); };
    if (waitForStartUp) {
      win::PumpUntil([&] { return !view.IsLoading(); }, kBoundMs);
      win::PumpUntil([] { return false; }, 200);
      EXPECT_TRUE(seen.empty()) << seen.size() << " events";
      EXPECT_EQ(view.CurrentUri(), L"");
      EXPECT_EQ(view.Title(), L"");
    }
    view.Navigate(server_.WUrl("/page"));
    ASSERT_TRUE(win::PumpUntil([&] { return !seen.empty() && seen.back() == L"title Hello"; }, kBoundMs));
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"commit " + server_.WUrl("/page"), L"title Hello"}));
    EXPECT_EQ(view.CurrentUri(), server_.WUrl("/page"));
  }
}

TEST_F(BrowserTest, UnreachablePageReportsANavigationError) {
  // The inner server is gone at the end of the block. Its port was free to bind a moment ago, and
  // nothing in this test listens on it any more.
  std::string closedPort;
  {
    PageServer gone;
    closedPort = gone.Url("/");
  }
  auto& view = MakeView();
  std::wstring failed;
  view.events().navigateError = [&](const std::wstring& url, const std::wstring&) { failed = url; };
  view.Navigate(std::wstring(closedPort.begin(), closedPort.end()));
  ASSERT_TRUE(win::PumpUntil([&] { return !failed.empty(); }, kBoundMs));
  EXPECT_EQ(failed, std::wstring(closedPort.begin(), closedPort.end()));
}

TEST_F(BrowserTest, BridgeAnswersDispatchFunSynchronously) {
  server_.Page("/bridge", R"(<html><body><script>
    var r = window.external.DispatchFun(1, 'IsRemember', '{"isRemember":"\u00e9"}');
    document.title = 'answer:' + r + ':' + typeof r;
  </script></body></html>)");
  auto& view = MakeView(true);
  std::vector<web::ExternalArgs> calls;
  std::wstring caller;
  view.events().externalCall = [&](const web::ExternalArgs& args, const std::wstring& uri,
                                    const web::ExternalAnswer& answer) {
    calls.push_back(args);
    caller = uri;
    answer("TRUE \xe4\xb8\xad");
  };
  view.Navigate(server_.WUrl("/bridge"));
  ASSERT_TRUE(WaitForTitle(L"answer:TRUE \u4e2d:string"));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (web::ExternalArgs{"1", "IsRemember", "{\"isRemember\":\"\xc3\xa9\"}"}));
  EXPECT_EQ(caller, server_.WUrl("/bridge"));
}

// The page's call waits while the answer is on its way (the plug-in answers over a socket); an
// answer kept and then dropped still lets the page go on, with the empty text.
TEST_F(BrowserTest, BridgeAnswersMayComeLaterAndADroppedOneAnswersEmpty) {
  server_.Page("/later", R"(<html><body><script>
    var first = window.external.DispatchFun('', 'later', '');
    var second = window.external.DispatchFun('', 'dropped', '');
    document.title = 'answers:' + first + ':' + typeof second + ':' + second.length;
  </script></body></html>)");
  auto& view = MakeView(true);
  std::vector<web::ExternalAnswer> kept;
  view.events().externalCall = [&](const web::ExternalArgs& args, const std::wstring&,
                                    const web::ExternalAnswer& answer) {
    if (args[1] == "later") kept.push_back(answer);
    // "dropped": the answer goes out of scope unanswered
  };
  view.Navigate(server_.WUrl("/later"));
  ASSERT_TRUE(win::PumpUntil([&] { return !kept.empty(); }, 20000));
  win::PumpUntil([] { return false; }, 50);
  EXPECT_EQ(view.Title(), L"") << "the page is still inside its first call";
  kept[0]("late \xc3\xa9");
  kept[0]("a second answer is ignored");
  ASSERT_TRUE(WaitForTitle(L"answers:late \u00e9:string:0"));
}

TEST_F(BrowserTest, PromptsWithoutTheMarkerAreOrdinaryDialogs) {
  // A page that guesses at the bridge's shape gets nothing from the bridge.
  server_.Page("/dialogs", R"(<html><body><script>
    alert('hi');
    var c = confirm('sure?');
    var p = prompt('qrv-bridge-guess:["a","b","c"]', 'def');
    document.title = 'done:' + c + ':' + p;
  </script></body></html>)");
  auto& view = MakeView(true);
  int bridgeCalls = 0;
  view.events().externalCall = [&](const web::ExternalArgs&, const std::wstring&,
                                    const web::ExternalAnswer& answer) {
    ++bridgeCalls;
    answer("leak");
  };
  std::vector<web::ScriptDialog> dialogs;
  view.events().scriptDialog = [&](const web::ScriptDialog& d) {
    dialogs.push_back(d);
    return web::ScriptDialogAnswer{true, true, L"typed:" + d.defaultText};
  };
  view.Navigate(server_.WUrl("/dialogs"));
  ASSERT_TRUE(WaitForTitle(L"done:true:typed:def"));
  EXPECT_EQ(bridgeCalls, 0);
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0].type, web::ScriptDialogType::kAlert);
  EXPECT_EQ(dialogs[0].message, L"hi");
  EXPECT_EQ(dialogs[1].type, web::ScriptDialogType::kConfirm);
  EXPECT_EQ(dialogs[2].type, web::ScriptDialogType::kPrompt);
}

TEST(BridgeCall, ClassifiesPromptTexts) {
  const std::string marker = web::MakeBridgeMarker();
  EXPECT_NE(marker, web::MakeBridgeMarker());
  struct Case {
    const char* name;
    std::string message;
    web::BridgeCallKind kind;
  };
  const Case cases[] = {
      {"no marker", R"(["a","b","c"])", web::BridgeCallKind::kNotBridge},
      {"other marker", "qrv-bridge-0:" + std::string(R"(["a","b","c"])"), web::BridgeCallKind::kNotBridge},
      {"bad json", marker + "[\"a\",", web::BridgeCallKind::kMalformed},
      {"not an array", marker + R"({"a":1})", web::BridgeCallKind::kMalformed},
      {"two arguments", marker + R"(["a","b"])", web::BridgeCallKind::kMalformed},
      {"not texts", marker + R"(["a",2,"c"])", web::BridgeCallKind::kMalformed},
      // A page's call nested past the reader's bound is refused, not raised through the browser.
      {"nested too deep", marker + std::string(5000, '['), web::BridgeCallKind::kMalformed},
      {"a call", marker + R"(["x","SetUserIdAndUserToken","{\"user_id\":\"7\"}"])", web::BridgeCallKind::kCall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(web::ParseBridgeCall(c.message, marker).kind, c.kind);
  }
  const auto call = web::ParseBridgeCall(marker + R"(["x","Cmd","{\"user_id\":\"7\"}"])", marker);
  EXPECT_EQ(call.args, (web::ExternalArgs{"x", "Cmd", "{\"user_id\":\"7\"}"}));
  // A zero character inside an argument is the page's text, kept whole rather than cut there.
  const auto zero = web::ParseBridgeCall(marker + R"(["a\u0000b","Cmd",""])", marker);
  EXPECT_EQ(zero.args[0], std::string("a\0b", 3));
}

TEST_F(BrowserTest, CrossOriginFrameHasNoExternal) {
  PageServer other;
  other.Page("/inner", R"(<html><body><script>
    parent.postMessage('inner:' + typeof (window.external && window.external.DispatchFun), '*');
  </script></body></html>)");
  server_.Page("/outer", R"(<html><body><script>
    var own = typeof window.external.DispatchFun;
    window.addEventListener('message', function (e) { document.title = own + '|' + e.data; });
  </script><iframe src=")" + other.Url("/inner") + R"("></iframe></body></html>)");
  auto& view = MakeView(true);
  view.events().externalCall = [](const web::ExternalArgs&, const std::wstring&,
                                   const web::ExternalAnswer& answer) { answer({}); };
  view.Navigate(server_.WUrl("/outer"));
  ASSERT_TRUE(WaitForTitle(L"function|inner:undefined"));
}

TEST_F(BrowserTest, NewWindowRequestsReachTheHostAndNothingOpens) {
  server_.Page("/target", "<html><body>t</body></html>");
  server_.Page("/opener", R"(<html><body><a id="a" target="_blank" href="/target?blank">x</a>
    <script>
      window.open('/target?open');
      document.getElementById('a').click();
      document.title = 'asked';
    </script></body></html>)");
  auto& view = MakeView();
  std::vector<std::wstring> asked;
  // The queries tell the two requests apart: "open" comes from window.open, "blank" from the
  // clicked link. The URLs arrive absolute although the page gives relative ones.
  view.events().newWindow = [&](const std::wstring& url, bool) {
    asked.push_back(url);
    return true;
  };
  view.Navigate(server_.WUrl("/opener"));
  ASSERT_TRUE(win::PumpUntil([&] { return asked.size() >= 2; }, kBoundMs));
  EXPECT_EQ(asked, (std::vector<std::wstring>{server_.WUrl("/target?open"),
                                              server_.WUrl("/target?blank")}));
  EXPECT_EQ(view.CurrentUri(), server_.WUrl("/opener"));
}

TEST_F(BrowserTest, ZoomScalesThePage) {
  server_.Page("/zoom", "<html><body>z</body></html>");
  auto& view = MakeView();
  view.Navigate(server_.WUrl("/zoom"));
  ASSERT_TRUE(win::PumpUntil([&] { return finished_ > 0; }, kBoundMs));
  const int plain = std::stoi(Evaluate(L"window.innerWidth"));
  view.SetZoomPercent(200);
  EXPECT_EQ(view.ZoomPercent(), 200);
  const int zoomed = std::stoi(Evaluate(L"window.innerWidth"));
  // At 200 % the same window holds half as many CSS pixels, so 400 would become 200. The tolerance
  // covers rounding: a width of 401 may give 200, and 200 * 2 is 1 short.
  EXPECT_NEAR(zoomed * 2, plain, 2);
}

TEST_F(BrowserTest, CookiesAreSetSentAndExpiredInThePersistentStore) {
  server_.server().Get("/cas/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("<html><head><title>" + req.get_header_value("Cookie") + "</title></head></html>",
                    "text/html");
  });
  const std::wstring site = server_.WUrl("/");
  ASSERT_NE(ck::SetBrowserCookie(site, L" CASTGC=ticket;Path=/cas/;Expires=Fri,01 Jan 2038 00:00:00 GMT",
                          ck::kHttpOnly),
            0u);
  auto cookies = ck::GetBrowserCookies(server_.WUrl("/cas/echo"));
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].name, L"CASTGC");
  EXPECT_EQ(cookies[0].value, L"ticket");
  EXPECT_EQ(cookies[0].path, L"/cas/");
  EXPECT_TRUE(cookies[0].httpOnly);
  EXPECT_FALSE(cookies[0].session);
  EXPECT_TRUE(ck::GetBrowserCookies(site).empty());  // outside its path

  auto& view = MakeView();
  view.Navigate(server_.WUrl("/cas/echo"));
  ASSERT_TRUE(WaitForTitle(L"CASTGC=ticket"));
  EXPECT_TRUE(std::filesystem::exists(dataDir_ / "cookies.sqlite"));

  ASSERT_NE(ck::SetBrowserCookie(site, L" CASTGC=;Path=/cas/;Expires=Fri,01 Jan 2021 00:00:00 GMT",
                          ck::kHttpOnly),
            0u);
  EXPECT_TRUE(ck::GetBrowserCookies(server_.WUrl("/cas/echo")).empty());
}

// The store keeps the service's sign-in ticket: its folder and files are the user's alone, also
// when they were left readable (the suite's folder starts so).
TEST_F(BrowserTest, TheCookieStoreIsTheUsersAlone) {
  ASSERT_NE(ck::SetBrowserCookie(server_.WUrl("/"), L" CASTGC=ticket;Path=/cas/;Expires=Fri,01 Jan 2038 00:00:00 GMT",
                          ck::kHttpOnly),
            0u);
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(dataDir_).permissions(), perms::owner_all);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    SCOPED_TRACE(suffix);
    std::error_code gone;  // a journal may come and go while the store writes
    const auto status = std::filesystem::status(dataDir_ / (std::string("cookies.sqlite") + suffix), gone);
    if (std::filesystem::exists(status)) {
      EXPECT_EQ(status.permissions(), perms::owner_read | perms::owner_write);
    }
  }
}

}  // namespace
