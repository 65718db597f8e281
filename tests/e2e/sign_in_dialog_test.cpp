#include "sign_in_dialog_fixture.h"

using namespace sign_in_dialog_test;

namespace {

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

  const std::string baseUrl = service_.baseUrl();
  const std::wstring base(baseUrl.begin(), baseUrl.end());
  // An http:// host loses eight characters in the key name too.
  const std::wstring hostKey = L"Software\\Brennick\\Lectern 12.1\\plugins\\" + base.substr(8) + L"\\";
  EXPECT_EQ(Stored(L"Software\\Brennick\\Lectern 12.1\\plugins\\QVLTServer\\", L"KeyLoginedService"), base);
  EXPECT_EQ(Stored(hostKey, L"KeyLoginedUserEmail"), L"ada@example.test");
  EXPECT_EQ(UnprotectText(Stored(hostKey, L"KeyLoginedAutoKey")), L"token-ada");
  EXPECT_EQ(UnprotectText(Stored(hostKey, L"KeyLoginedAutoWord")), L"ada-password");

  for (const auto& cookie : platform::cookies::GetBrowserCookies(base + L"/cas/")) {
    EXPECT_NE(cookie.name, L"CASTGC") << "the ticket cookie is expired after the dialog";
  }
  EXPECT_GE(service_.PageRequests("/cas/filled/([^/]+)/([^/]+)"), 1u);
  QRV_ReleaseLoginDLL();
}

}  // namespace

namespace {

struct Measured {
  platform::window::Size size;
  std::wstring caption;
};

void MeasureDialog(SessionRecord*, const char*, void* userData) {
  // Called inside the modal run: the dialog is the active window.
  const platform::window::Handle dialog = platform::window::ActiveModalWindow();
  static_cast<Measured*>(userData)->size = platform::window::GetWindowSize(dialog);
  static_cast<Measured*>(userData)->caption = platform::window::GetWindowText(dialog);
}

TEST_F(SignInDialog, AtNinetySixDotsPerInchTheDialogMeasures420By500AndTakesThePagesTitle) {
  UseSignInPage("/cas/filled/ada@example.test/ada-password");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  ASSERT_EQ(platform::window::ScreenDpi(), 96);
  Measured measured;
  EXPECT_EQ(QRV_ShowNormalLoginDialog(MeasureDialog, OnOpenUrl, &measured, 0), 1);
  EXPECT_EQ(measured.size, (platform::window::Size{420, 500}));
  EXPECT_EQ(measured.caption, L"Sign in to Quorvault");
  QRV_ReleaseLoginDLL();
}

TEST_F(SignInDialog, NewWindowsGoToTheHostAndOnlyWebPagesToTheShell) {
  UseSignInPage("/cas/exercise");
  std::vector<std::wstring> launched;
  platform::shell::SetUriLauncher([&](const std::wstring& uri) {
    launched.push_back(uri);
    return true;
  });
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  HostCalls calls;
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
  platform::shell::SetUriLauncher({});
  const std::string base = service_.baseUrl();
  const std::wstring wideBase(base.begin(), base.end());
  EXPECT_EQ(calls.opened, (std::vector<std::wstring>{wideBase + L"/cas/help?opened=1", wideBase + L"/cas/help"}));
  EXPECT_EQ(launched, std::vector<std::wstring>{wideBase + L"/cas/terms"});
  EXPECT_TRUE(calls.results.empty()) << "a sign-in that names no host reports nothing";
  QRV_ReleaseLoginDLL();
}

TEST(SignInDialogWithoutDisplay, AnswersZeroAndChangesNothing) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  plugin_test::PluginWorld world;
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  world.ClearJournal();
  HostCalls calls;
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 0);
  EXPECT_EQ(QRV_ShowNormalLoginDialog(OnResult, OnOpenUrl, &calls, 0), 0);
  EXPECT_TRUE(world.Journal().empty());
  QRV_ReleaseLoginDLL();
}

}  // namespace

namespace {

class SignInDialogAt120Dpi : public SignInDialog {
 protected:
  void SetUp() override {
    ::setenv("GDK_DPI_SCALE", "1.25", 1);  // read when the display is opened
    SignInDialog::SetUp();
  }
};

TEST_F(SignInDialogAt120Dpi, TheDialogGrowsWithTheScreensScale) {
  ASSERT_EQ(platform::window::ScreenDpi(), 120);
  UseSignInPage("/cas/filled/ada@example.test/ada-password");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  Measured measured;
  EXPECT_EQ(QRV_ShowLoginDialog(MeasureDialog, OnOpenUrl, &measured, 0), 1);
  EXPECT_EQ(measured.size, (platform::window::Size{525, 625}));
  QRV_ReleaseLoginDLL();
}

}  // namespace

namespace {

// Closes each modal dialog as a user would, after letting it run for `runMs`; the first time it
// also keeps a picture of what the dialog showed.
class UserCloses {
 public:
  UserCloses(int runMs, std::string picture) : picture_(std::move(picture)) {
    platform::window::SetModalRunObserver([this, runMs](platform::window::Handle dialog) {
      platform::window::PumpUntil([] { return false; }, runMs);
      if (!picture_.empty()) saved_ = platform::window::SaveWindowPicture(dialog, picture_);
      picture_.clear();
      platform::window::PostMessage(dialog, {platform::window::kWmClose, 0, 0});
    });
  }
  ~UserCloses() { platform::window::SetModalRunObserver({}); }
  bool saved() const { return saved_; }

 private:
  std::string picture_;
  bool saved_ = false;
};

TEST_F(SignInDialog, ClosingBeforeTheAddressArrivesEndsTheRunAndItsWorker) {
  UseSignInPage("/cas/login");
  ::setenv("QRVSDK_FAIL", "QRV_GetRecordedHost@2", 1);  // the page's address never comes
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  const std::string picture = (dataDir_ / "loading.png").string();
  UserCloses user(800, picture);
  HostCalls calls;
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
  EXPECT_TRUE(user.saved());
  EXPECT_TRUE(calls.results.empty());
  EXPECT_EQ(service_.PageRequests("/cas/login"), 0u);
  if (const char* keep = std::getenv("QRV_KEEP_SCREENSHOT")) std::filesystem::copy_file(picture, keep);
  // The dialog again, closed at once this time: the previous dialog object goes first.
  UserCloses atOnce(0, "");
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
  ::unsetenv("QRVSDK_FAIL");
  QRV_ReleaseLoginDLL();
}

// The address worker posts its answer a moment after the dialog starts; closes land before,
// during and after that moment, and while the page loads (a ThreadSanitizer run checks the
// hand-over).
TEST_F(SignInDialog, ClosingAtAnyMomentEndsTheRunAndItsWorker) {
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  HostCalls calls;
  for (const int runMs : {0, 1, 2, 3, 5, 8, 13, 200}) {
    SCOPED_TRACE(runMs);
    UserCloses user(runMs, "");
    EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
  }
  EXPECT_TRUE(calls.results.empty());
  QRV_ReleaseLoginDLL();
}

}  // namespace

namespace {

TEST_F(SignInDialog, APageOfAnotherHostCannotSignInThroughTheBridge) {
  UseSignInPage("/cas/away/ada@example.test/ada-password");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  bool reachedOtherPage = false;
  platform::window::SetModalRunObserver([&](platform::window::Handle dialog) {
    reachedOtherPage = platform::window::PumpUntil(
        [&] { return service_.PageRequests("/cas/filled/([^/]+)/([^/]+)") > 0; }, 20000);
    // Time for the page to sign in with the service and call the bridge, which refuses it.
    platform::window::PumpUntil([] { return false; }, 1500);
    platform::window::PostMessage(dialog, {platform::window::kWmClose, 0, 0});
  });
  HostCalls calls;
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
  platform::window::SetModalRunObserver({});
  EXPECT_TRUE(reachedOtherPage);
  EXPECT_TRUE(calls.results.empty());
  EXPECT_EQ(Stored(L"Software\\Brennick\\Lectern 12.1\\plugins\\QVLTServer\\", L"KeyLoginedService"), L"(none)");
  QRV_ReleaseLoginDLL();
}

}  // namespace

