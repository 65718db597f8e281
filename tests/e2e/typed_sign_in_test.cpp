// Synthetic keyboard and mouse input reach whatever window the pointer is over: these tests run
// alone on their display.
#include "sign_in_dialog_fixture.h"

using namespace sign_in_dialog_test;

namespace {

// Types into the sign-in page with synthetic keyboard input once the page is shown, and waits
// for the dialog to close (bounded).
class UserTypes {
 public:
  UserTypes(qrv_test::LocalService& service, std::wstring keys) {
    platform::window::SetModalRunObserver([&service, keys](platform::window::Handle dialog) {
      namespace win = platform::window;
      const auto shown = [dialog] { return win::IsVisible(win::GetChild(dialog, 1000)); };
      if (!win::PumpUntil([&] { return service.PageRequests("/cas/login") > 0 && shown(); }, 20000)) return;
      win::PumpUntil([] { return false; }, 500);  // the page's script runs
      win::ClickAt(dialog, 210, 103);                // into the e-mail field, as the page lays it out
      win::PumpUntil([] { return false; }, 200);
      win::TypeText(keys);
      if (!win::PumpUntil([dialog] { return !win::IsWindow(dialog); }, 20000)) {
        win::PostMessage(dialog, {win::kWmClose, 0, 0});
      }
    });
  }
  ~UserTypes() { platform::window::SetModalRunObserver({}); }
};

TEST_F(SignInDialog, ASignInTypedByTheUserIsRememberedOnlyWithTheRememberBoxOn) {
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  const std::string baseUrl = service_.baseUrl();
  const std::wstring base(baseUrl.begin(), baseUrl.end());
  const std::wstring hostKey = L"Software\\Brennick\\Lectern 12.1\\plugins\\" + base.substr(8) + L"\\";
  const std::wstring serviceKey = L"Software\\Brennick\\Lectern 12.1\\plugins\\QVLTServer\\";
  struct Case {
    const char* name;
    std::wstring keys;
    bool remembered;
  };
  const Case cases[] = {
      {"remember box off", L"ada@example.test\tada-password\t \t\n", false},
      {"remember box on", L"ada@example.test\tada-password\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserTypes user(service_, c.keys);
    HostCalls calls;
    EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
    ASSERT_EQ(calls.results.size(), 1u);
    EXPECT_EQ(calls.results[0].email, L"ada@example.test");
    EXPECT_EQ(Stored(serviceKey, L"KeyLoginedService"), base);
    EXPECT_EQ(Stored(hostKey, L"KeyLoginedUserEmail") != L"(none)", c.remembered);
    EXPECT_EQ(Stored(hostKey, L"KeyLoginedAutoKey") != L"(none)", c.remembered);
  }
  QRV_ReleaseLoginDLL();
}

}  // namespace
