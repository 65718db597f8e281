// Synthetic keyboard and mouse input reach whatever window the pointer is over: these tests run
// alone on their display.
#include "platform/window/synthetic_input.h"
#include "sign_in_dialog_fixture.h"

using namespace sign_in_dialog_test;

namespace {

// Types into the sign-in page with synthetic keyboard input once the page is shown; the page
// then signs in and closes the dialog, or the bound runs out and the user closes it.
class UserTypes {
 public:
  UserTypes(qrv_test::LocalService& service, std::wstring keys)
      : watch_([&service, keys, typed = false](std::uint64_t dialog, Milliseconds since) mutable {
          if (dialog == 0) return true;
          if (since > Milliseconds(40000)) {
            foreign::RequestClose(dialog);
            return true;
          }
          if (typed || service.PageRequests("/cas/login") == 0 || foreign::NameOf(dialog) != "Sign in to Quorvault") {
            return true;
          }
          platform::window::PumpUntil([] { return false; }, 500);  // the page's script runs
          platform::window::ClickAt(dialog, 210, 103);             // into the e-mail field, as the page lays it out
          platform::window::PumpUntil([] { return false; }, 200);
          platform::window::TypeText(keys);
          typed = true;
          return true;
        }) {}

 private:
  DialogWatch watch_;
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
