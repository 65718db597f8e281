// Synthetic keyboard and mouse input reach whatever window has the pointer or the focus: these
// tests run alone on their display.
#include "platform/window/synthetic_input.h"
#include "sign_in_dialog_fixture.h"

using namespace sign_in_dialog_test;

namespace {

// A user at the keyboard: once the page is shown, input runs once with the dialog's window; the
// page then signs in and closes the dialog, or the bound runs out and the user closes it.
class User {
 public:
  User(qrv_test::LocalService& service, std::function<void(std::uint64_t dialog)> input)
      : watch_([&service, input = std::move(input), done = false](std::uint64_t dialog, Milliseconds since) mutable {
          if (dialog == 0) return true;
          if (since > Milliseconds(40000)) {
            foreign::RequestClose(dialog);
            return true;
          }
          if (done || service.PageRequests("/cas/login") == 0 || foreign::NameOf(dialog) != "Sign in to Quorvault") {
            return true;
          }
          platform::window::PumpUntil([] { return false; }, 500);  // the page's script runs
          input(dialog);
          done = true;
          return true;
        }) {}

 private:
  DialogWatch watch_;
};

// Clicks into the e-mail field, as the page lays it out, and types.
std::function<void(std::uint64_t)> ClicksAndTypes(std::wstring keys) {
  return [keys](std::uint64_t dialog) {
    platform::window::ClickAt(dialog, 210, 103);
    platform::window::PumpUntil([] { return false; }, 200);
    platform::window::TypeText(keys);
  };
}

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
    User user(service_, ClicksAndTypes(c.keys));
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

// The dialog focused as a window manager focuses a new dialog, and nothing but keys: the page
// has the keyboard at once, in its own first field.
TEST_F(SignInDialog, TheKeyboardAloneSignsInAndEscapeCloses) {
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  using platform::window::Key;
  struct Case {
    const char* name;
    std::function<void()> keys;
    bool signedIn;
  };
  const Case cases[] = {
      {"e-mail, Tab, password, Return", [] { platform::window::TypeText(L"ada@example.test\tada-password\n"); }, true},
      {"Shift+Tab from the first field stays in the dialog",
       [] {
         platform::window::PressKey(Key::kShiftTab);
         platform::window::PumpUntil([] { return false; }, 200);
         platform::window::PressKey(Key::kEscape);
       },
       false},
      {"Escape", [] { platform::window::PressKey(Key::kEscape); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    User user(service_, [&c](std::uint64_t dialog) {
      foreign::Focus(dialog);
      platform::window::PumpUntil([] { return false; }, 200);
      c.keys();
    });
    HostCalls calls;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, Milliseconds(30000)) << "the keys ended the dialog";
    ASSERT_EQ(calls.results.size(), c.signedIn ? 1u : 0u);
    if (c.signedIn) {
      EXPECT_EQ(calls.results[0].email, L"ada@example.test");
    }
  }
  QRV_ReleaseLoginDLL();
}

// A page that is not the service's asks for a new window by itself, which the host never hears
// of; a user's click on its link is heard.
TEST_F(SignInDialog, APageElsewhereOpensANewWindowOnlyOnAUsersClick) {
  UseSignInPage("/cas/elsewhere/cas/popups");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  std::optional<Milliseconds> shown;
  std::optional<Milliseconds> lastClick;
  HostCalls calls;
  DialogWatch user([&](std::uint64_t dialog, Milliseconds since) {
    if (dialog == 0) return true;
    // The page's title becomes the caption once it has loaded, and its own request has come.
    if (!shown && foreign::NameOf(dialog) == "Popups") shown = since;
    // The user clicks until the page has taken a click (a loaded machine may lay it out late).
    const bool clickDue = shown && since - *shown > Milliseconds(1000) &&
                          (!lastClick || since - *lastClick > Milliseconds(1000));
    if (calls.opened.empty() && clickDue && platform::window::ClickAt(dialog, 210, 250)) {
      lastClick = since;
    }
    const bool heard = !calls.opened.empty() && since - *lastClick > Milliseconds(600);
    if (heard || since > Milliseconds(30000)) foreign::RequestClose(dialog);
    return true;
  });
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
  ASSERT_TRUE(lastClick) << "the page never showed";
  ASSERT_FALSE(calls.opened.empty()) << "no click was heard";
  for (const std::wstring& opened : calls.opened) {
    EXPECT_NE(opened.find(L"/cas/help?clicked=1"), std::wstring::npos)
        << "only the click's page, not the one the page asked for by itself";
  }
  QRV_ReleaseLoginDLL();
}

}  // namespace

namespace {

// While the loading view covers the page (the page has not finished loading), the user's click
// on the page's field and keys, Tab among them, reach nothing; once the page shows, they reach it.
TEST_F(SignInDialog, ThePageUnderTheLoadingViewTakesNoInputUntilItShows) {
  UseSignInPage("/cas/slow-finish");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  enum class Step { kWaitingForThePage, kCoveredInputGiven, kShownKeyGiven, kDone };
  Step step = Step::kWaitingForThePage;
  std::string covered;
  std::string shown;
  DialogWatch user([&](std::uint64_t dialog, Milliseconds since) {
    if (dialog == 0) return true;
    const std::string caption = foreign::NameOf(dialog);
    if (step == Step::kWaitingForThePage && service_.PageRequests("/cas/slow-finish") > 0) {
      // The page's first part, with its field, has been read by now; the rest is held back.
      platform::window::PumpUntil([] { return false; }, 600);
      foreign::Focus(dialog);
      platform::window::PumpUntil([] { return false; }, 100);
      platform::window::ClickAt(dialog, 60, 36);
      platform::window::TypeText(L"\tabc");
      step = Step::kCoveredInputGiven;
    } else if (step == Step::kCoveredInputGiven && caption.rfind("keys ", 0) == 0) {
      covered = caption;
      platform::window::PumpUntil([] { return false; }, 200);
      platform::window::TypeText(L"x");
      step = Step::kShownKeyGiven;
    } else if (step == Step::kShownKeyGiven && caption != covered) {
      shown = caption;
      step = Step::kDone;
    }
    if (step == Step::kDone || since > Milliseconds(20000)) foreign::RequestClose(dialog);
    return true;
  });
  HostCalls calls;
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
  EXPECT_EQ(covered, "keys 0 clicks 0") << "the covered page took input";
  EXPECT_EQ(shown, "keys 1 clicks 0") << "the shown page took no key";
  QRV_ReleaseLoginDLL();
}

}  // namespace
