#include "sign_in_dialog_fixture.h"

using namespace sign_in_dialog_test;

namespace {

constexpr wchar_t kServiceKey[] = L"Software\\Brennick\\Lectern 12.1\\plugins\\QVLTServer\\";

TEST_F(SignInDialog, APageSignInIsRememberedReportedAndClosesTheDialog) {
  UseSignInPage("/cas/filled/ada@example.test/ada-password");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  HostCalls calls;
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);

  ASSERT_EQ(calls.results.size(), 1u);
  EXPECT_EQ(calls.results[0].email, L"ada@example.test");
  EXPECT_EQ(calls.results[0].accessToken, L"token-ada");
  EXPECT_EQ(calls.results[0].userId, L"10001");
  EXPECT_EQ(calls.results[0].displayName, L"Ada Lovelace");
  EXPECT_EQ(QRV_IsLogin(), 0) << "the interactive road leaves the session record alone";

  const std::wstring base = Base();
  // An http:// host loses eight characters in the key name too.
  const std::wstring hostKey = L"Software\\Brennick\\Lectern 12.1\\plugins\\" + base.substr(8) + L"\\";
  EXPECT_EQ(Stored(kServiceKey, L"KeyLoginedService"), base);
  EXPECT_EQ(Stored(hostKey, L"KeyLoginedUserEmail"), L"ada@example.test");
  EXPECT_EQ(UnprotectText(Stored(hostKey, L"KeyLoginedAutoKey")), L"token-ada");
  EXPECT_EQ(UnprotectText(Stored(hostKey, L"KeyLoginedAutoWord")), L"ada-password");

  // The window program has ended: its persistent store no longer holds the ticket.
  for (const auto& cookie : platform::cookies::GetBrowserCookies(base + L"/cas/")) {
    EXPECT_NE(cookie.name, L"CASTGC") << "the ticket cookie is expired after the dialog";
  }
  EXPECT_GE(service_.PageRequests("/cas/filled/([^/]+)/([^/]+)"), 1u);
  EXPECT_EQ(DialogWindow(), 0u) << "the dialog and its program are gone when the export returns";
  QRV_ReleaseLoginDLL();
}

// Filled during the run, since the window is gone once the export returns. An empty geometry means
// that the callback never ran or found no window to measure.
struct Measured {
  std::optional<foreign::Geometry> geometry;
  std::string caption;
  bool fixedSize = false;
};

// Stands in for OnResult, so userData must point to a Measured. It ignores session and error, and
// a further call would overwrite the earlier values.
void MeasureDialog(SessionRecord*, const char*, void* userData) {
  // Called inside the export, before the dialog closes.
  auto* measured = static_cast<Measured*>(userData);
  const std::uint64_t dialog = DialogWindow();
  measured->geometry = foreign::GeometryOf(dialog);
  measured->caption = foreign::NameOf(dialog);
  measured->fixedSize = foreign::HasFixedSize(dialog);
}

TEST_F(SignInDialog, AtNinetySixDotsPerInchTheDialogMeasures420By500AndTakesThePagesTitle) {
  UseSignInPage("/cas/filled/ada@example.test/ada-password");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  Measured measured;
  EXPECT_EQ(QRV_ShowNormalLoginDialog(MeasureDialog, OnOpenUrl, &measured, 0), 1);
  ASSERT_TRUE(measured.geometry);
  EXPECT_EQ(measured.geometry->width, 420);
  EXPECT_EQ(measured.geometry->height, 500);
  EXPECT_EQ(measured.caption, "Sign in to Quorvault");
  EXPECT_TRUE(measured.fixedSize) << "the user cannot resize the dialog";
  QRV_ReleaseLoginDLL();
}

// The page's address is made once, by the plug-in: the client's query, and the enterprise page's
// mark only when the enterprise dialog asks for it.
TEST_F(SignInDialog, TheEnterpriseDialogAsksForThePageOnceWithItsMark) {
  UseSignInPage("/cas/query-title");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  for (const bool enterprise : {false, true}) {
    SCOPED_TRACE(enterprise ? "enterprise" : "plain");
    std::string query;
    DialogWatch read([&](std::uint64_t dialog, Milliseconds since) {
      if (dialog == 0) return since < Milliseconds(30000);
      const std::string caption = foreign::NameOf(dialog);
      if (caption.rfind("query ", 0) != 0) return since < Milliseconds(30000);
      query = caption.substr(6);
      foreign::RequestClose(dialog);
      return false;
    });
    const auto show = enterprise ? QRV_ShowNormalLoginDialog : QRV_ShowLoginDialog;
    EXPECT_EQ(show(OnResult, OnOpenUrl, nullptr, 0), 1);
    EXPECT_EQ(query.rfind("?al=", 0), 0u) << query;
    const std::size_t mark = query.find("&isEnterp=1");
    EXPECT_EQ(mark != std::string::npos, enterprise) << query;
    if (enterprise) {
      EXPECT_EQ(mark + 11, query.size()) << "the mark ends the address, once: " << query;
    }
  }
  QRV_ReleaseLoginDLL();
}

// A page that asks for a new window, the forgotten-password page and the system browser 30 times
// each in a burst: the host hears one address and the desktop opens one page per half second at
// most, all kinds together, and every call is answered as the page expects.
TEST_F(SignInDialog, ABurstOfThePagesActionsReachesTheHostAndTheDesktopOncePerHalfSecond) {
  using Clock = std::chrono::steady_clock;
  UseSignInPage("/cas/burst");
  std::vector<Clock::time_point> actions;
  std::size_t launched = 0;
  platform::shell::SetUriLauncher([&](const std::wstring&) {
    ++launched;
    actions.push_back(Clock::now());
    return true;
  });
  struct Opened {
    std::vector<Clock::time_point>* actions;
    std::size_t count = 0;
  } opened{&actions};
  const auto record = [](const wchar_t*, void* userData) {
    auto* into = static_cast<Opened*>(userData);
    ++into->count;
    into->actions->push_back(Clock::now());
  };
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  std::string caption;
  DialogWatch look([&](std::uint64_t dialog, Milliseconds since) {
    if (dialog != 0 && foreign::NameOf(dialog).rfind("answers ", 0) == 0) caption = foreign::NameOf(dialog);
    return caption.empty() && since < Milliseconds(30000);
  });
  const auto start = Clock::now();
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, record, &opened, 0), 1);
  const auto took = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
  platform::shell::SetUriLauncher({});
  QRV_ReleaseLoginDLL();
  EXPECT_EQ(caption, "answers 60");
  ASSERT_GE(actions.size(), 1u);
  EXPECT_LE(actions.size(), static_cast<std::size_t>(took / Milliseconds(500)) + 1) << took.count() << " ms";
  for (std::size_t i = 1; i < actions.size(); ++i) {
    EXPECT_GE(actions[i] - actions[i - 1], Milliseconds(490)) << i;
  }
  EXPECT_LE(launched, 2u);
  EXPECT_LE(opened.count, 2u);
}

TEST_F(SignInDialog, NewWindowsGoToTheHostAndOnlyWebPagesToTheShell) {
  UseSignInPage("/cas/exercise");
  std::vector<std::wstring> launched;
  // The launcher holds a reference to launched, so it has to be replaced before that vector goes
  // out of scope.
  platform::shell::SetUriLauncher([&](const std::wstring& uri) {
    launched.push_back(uri);
    return true;
  });
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  HostCalls calls;
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
  platform::shell::SetUriLauncher({});
  const std::wstring base = Base();
  // Comparing whole vectors fixes order and count: a repeated or extra address fails.
  EXPECT_EQ(calls.opened, (std::vector<std::wstring>{base + L"/cas/help?opened=1", base + L"/cas/help"}));
  EXPECT_EQ(launched, std::vector<std::wstring>{base + L"/cas/terms"});
  EXPECT_TRUE(calls.results.empty()) << "a sign-in that names no host reports nothing";
  QRV_ReleaseLoginDLL();
}

// A plain TEST, because the SignInDialog fixture skips when DISPLAY is unset.
TEST(SignInDialogWithoutDisplay, AnswersZeroAndChangesNothing) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  plugin_test::PluginWorld world;
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  // Drops what the initialisation journalled, so the emptiness check below covers just the two
  // show calls.
  world.ClearJournal();
  HostCalls calls;
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 0);
  EXPECT_EQ(QRV_ShowNormalLoginDialog(OnResult, OnOpenUrl, &calls, 0), 0);
  EXPECT_TRUE(world.Journal().empty());
  QRV_ReleaseLoginDLL();
}

TEST_F(SignInDialog, ClosingBeforeTheAddressArrivesEndsTheRunAndItsWorker) {
  UseSignInPage("/cas/login");
  ::setenv("QRVSDK_FAIL", "QRV_GetRecordedHost@2", 1);  // the page's address never comes
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  const std::string picture = (dataDir_ / "loading.png").string();
  bool saved = false;
  DialogWatch user([&](std::uint64_t dialog, Milliseconds) {
    if (dialog == 0) return true;
    // The picture has to be taken before the close request, while the window still exists.
    saved = foreign::SavePicture(dialog, picture);
    foreign::RequestClose(dialog);
    return false;
  });
  HostCalls calls;
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(calls.results.empty());
  EXPECT_EQ(service_.PageRequests("/cas/login"), 0u);
  // TearDown deletes dataDir_, so a picture to keep is copied out now. The target must not exist
  // yet: copy_file without options fails on an existing file.
  if (const char* keep = std::getenv("QRV_KEEP_SCREENSHOT")) std::filesystem::copy_file(picture, keep);
  // The dialog again, closed at once this time: the previous dialog object goes first.
  UserCloses atOnce(0);
  // QRVSDK_FAIL stays set for this run too. With a delay of 0 the close is requested at the first
  // sight of the window, as the elapsed time is then 0.
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
  ::unsetenv("QRVSDK_FAIL");
  QRV_ReleaseLoginDLL();
}

// The page's address comes a moment after the dialog starts; closes land before, during and
// after that moment, and while the page loads.
TEST_F(SignInDialog, ClosingAtAnyMomentEndsTheRunAndItsWorker) {
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  HostCalls calls;
  for (const int runMs : {0, 1, 2, 3, 5, 8, 13, 200}) {
    SCOPED_TRACE(runMs);
    // A new watcher for each pass, because it remembers when it first saw a window. Looks are
    // about 10 ms apart, so a delay of 13 takes effect around the third look.
    UserCloses user(runMs);
    EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
    EXPECT_EQ(DialogWindow(), 0u);
  }
  EXPECT_TRUE(calls.results.empty());
  QRV_ReleaseLoginDLL();
}

// A page that signs in with its own service and then calls the bridge is refused unless its
// origin is the service's: another host name or another port of the same host is not.
TEST_F(SignInDialog, APageOfAnotherOriginCannotSignInThroughTheBridge) {
  qrv_test::LocalService elsewhere;
  struct Case {
    const char* name;
    std::string page;
    qrv_test::LocalService* filledBy;  // which service serves the page that calls the bridge
  };
  const Case cases[] = {
      {"another host name", "/cas/away/ada@example.test/ada-password", &service_},
      {"another port", "/cas/port/" + std::to_string(elsewhere.port()) +
                           "/cas/filled/ada@example.test/ada-password",
       &elsewhere},
  };
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseSignInPage(c.page);
    std::optional<Milliseconds> reached;
    DialogWatch user([&](std::uint64_t dialog, Milliseconds since) {
      // A count above zero is enough because each case watches a different service; a further case
      // sharing one would see the earlier requests.
      if (!reached && c.filledBy->PageRequests("/cas/filled/([^/]+)/([^/]+)") > 0) reached = since;
      // Time for the page to sign in with its service and call the bridge, which refuses it.
      const bool done = (reached && since - *reached > Milliseconds(1500)) || since > Milliseconds(20000);
      // If the page is reached at 400 ms, closing starts at the first look past 1900 ms; if never,
      // past 20000 ms. The request repeats at each look until the window goes.
      if (done && dialog != 0) foreign::RequestClose(dialog);
      return true;
    });
    HostCalls calls;
    EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
    // Without this, the empty results below could merely mean that the page never loaded.
    EXPECT_TRUE(reached);
    EXPECT_TRUE(calls.results.empty());
    EXPECT_EQ(Stored(kServiceKey, L"KeyLoginedService"), L"(none)");
  }
  QRV_ReleaseLoginDLL();
}

}  // namespace
