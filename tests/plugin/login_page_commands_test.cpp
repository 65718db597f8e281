#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/text.h"
#include "credentials/password_protection.h"
#include "credentials/registry_text.h"
#include "platform/shell/shell.h"
#include "service_sdk/sdk_loader.h"
#include "tests/plugin/plugin_world.h"
#include "plugin/login_page_commands.h"
#include "plugin/login_plugin.h"
#include "credentials/credential_store.h"
#include "tests/support/captured_output.h"

namespace {

using plugin_test::PluginWorld;

struct HostCalls {
  std::vector<SessionRecord> results;
  std::vector<std::wstring> opened;
};

void OnResult(SessionRecord* session, const char* error, void* userData) {
  EXPECT_EQ(error, nullptr);
  static_cast<HostCalls*>(userData)->results.push_back(*session);
}
void OnOpenUrl(const wchar_t* url, void* userData) { static_cast<HostCalls*>(userData)->opened.push_back(url); }

class LoginCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    commands_.closeDialog = [this] { ++closes_; };
    // Half a second between any two of the page's actions, unless a test paces them itself.
    commands_.clock = [this] { return paced_ += std::chrono::milliseconds(500); };
    commands_.resultCallback = OnResult;
    commands_.openUrlCallback = OnOpenUrl;
    commands_.userData = &calls_;
    platform::shell::SetUriLauncher([this](const std::wstring& uri) {
      launched_.push_back(uri);
      return true;
    });
  }
  void TearDown() override { platform::shell::SetUriLauncher({}); }

  // The page's texts come as UTF-8.
  static std::string SignIn(const std::wstring& host) {
    return WideToUtf8(L"{\"user_id\":42,\"access_token\":\"tok&en\",\"is_remember\":0,\"user_email\":\"ada@example.test\","
                      L"\"user_password\":\"p\u00E4ss\",\"user_avatar\":\"a.png\",\"user_name\":\"Ada\","
                      L"\"login_host\":\"" + host + L"\",\"is_enterprise\":1}");
  }
  static std::wstring Stored(const std::wstring& key, const wchar_t* name) {
    const RegistryRead read = ReadRegistryString(platform::registry::Root::CurrentUser, key, name, 4096);
    return read.ok ? read.text : L"(none)";
  }
  static constexpr wchar_t kServiceKey[] = L"Software\\Brennick\\Lectern 12.1\\plugins\\QVLTServer\\";

  PluginWorld world_;
  LoginPageCommands commands_{world_.Plugin()};
  int closes_ = 0;
  HostCalls calls_;
  std::vector<std::wstring> launched_;
  std::chrono::steady_clock::time_point paced_{};
};

TEST_F(LoginCommands, ASignInOnTheCurrentHostIsRememberedAndReported) {
  EXPECT_EQ(commands_.DispatchFun("x", "setuseridandusertoken", SignIn(L"https://cws.rec.example")), L"TRUE");
  ASSERT_EQ(calls_.results.size(), 1u);
  EXPECT_EQ(calls_.results[0].userId, L"42");
  EXPECT_EQ(calls_.results[0].accessToken, L"tok&en");
  EXPECT_EQ(calls_.results[0].email, L"ada@example.test");
  EXPECT_EQ(calls_.results[0].displayName, L"Ada");
  EXPECT_EQ(calls_.results[0].avatar, L"a.png");
  const std::wstring hostKey = L"Software\\Brennick\\Lectern 12.1\\plugins\\cws.rec.example\\";
  EXPECT_EQ(Stored(kServiceKey, L"KeyLoginedService"), L"https://cws.rec.example");
  EXPECT_EQ(Stored(hostKey, L"KeyLoginedUserEmail"), L"ada@example.test");
  EXPECT_EQ(UnprotectText(Stored(hostKey, L"KeyLoginedAutoKey")), L"tok&en");
  EXPECT_EQ(UnprotectText(Stored(hostKey, L"KeyLoginedAutoWord")), L"p\u00E4ss");
  EXPECT_EQ(closes_, 1);
  // The plug-in's own session record is not touched by the interactive road.
  EXPECT_FALSE(CQuorvaultLoginPlugin::GetInstance()->IsLogin());
}

TEST_F(LoginCommands, ASignInOnAnotherHostSwitchesToItFirst) {
  EXPECT_EQ(commands_.DispatchFun("", "SETUSERIDANDUSERTOKEN", SignIn(L"https://cws.other.example")), L"TRUE");
  EXPECT_EQ(world_.Calls("QRV_SetCurrentHost").back().args, "\"https://cws.other.example\"");
  EXPECT_EQ(Stored(L"Software\\Brennick\\Lectern 12.1\\plugins\\cws.other.example\\", L"KeyLoginedUserEmail"),
            L"ada@example.test");
}

TEST_F(LoginCommands, TheRememberChoiceDecidesWhatIsWritten) {
  struct Case {
    const char* name;
    std::string remember;
    bool credentialsWritten;
  };
  const Case cases[] = {
      {"false", R"({"isRemember":false})", false},
      {"the text false is true", R"({"isRemember":"false"})", true},
      {"zero", R"({"isRemember":0})", false},
      {"missing", R"({})", false},
      {"not JSON leaves the choice", "nonsense", true},
      {"an array root leaves the choice", "[false]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoginPageCommands view(world_.Plugin());
    view.DispatchFun("", "IsRemember", c.remember);
    const std::wstring host = L"https://cws.h" + std::to_wstring(&c - cases) + L".example";
    view.DispatchFun("", "SetUserIdAndUserToken", SignIn(host));
    const std::wstring hostKey = L"Software\\Brennick\\Lectern 12.1\\plugins\\" + host.substr(8) + L"\\";
    EXPECT_EQ(Stored(kServiceKey, L"KeyLoginedService"), host);
    EXPECT_EQ(Stored(hostKey, L"KeyLoginedUserEmail") != L"(none)", c.credentialsWritten);
  }
}

TEST_F(LoginCommands, ASignInWithoutAHostOrWithBadDataChangesNothing) {
  EXPECT_EQ(commands_.DispatchFun("", "SetUserIdAndUserToken", SignIn(L"")), L"TRUE");
  EXPECT_EQ(commands_.DispatchFun("", "SetUserIdAndUserToken", "not json"), L"");
  EXPECT_EQ(commands_.DispatchFun("", "SetUserIdAndUserToken",
                                  R"({"user_id":[1],"login_host":"https://cws.rec.example"})"),
            L"");
  EXPECT_TRUE(calls_.results.empty());
  EXPECT_EQ(Stored(kServiceKey, L"KeyLoginedService"), L"(none)");
  EXPECT_EQ(closes_, 1) << "only the sign-in that could be read closes the dialog";
}

// The integers are read and not used, yet one that cannot be read fails the sign-in; texts take
// numbers and truth values as they are written.
TEST_F(LoginCommands, TheSignInDataIsReadByTheMembersRules) {
  struct Case {
    const char* members;
    const wchar_t* userName;  // null: the sign-in fails
  };
  const Case cases[] = {
      {R"("user_name":7)", L"7"},
      {R"("user_name":true)", L"true"},
      {R"("user_name":null)", L""},
      {R"("is_remember":"yes","is_enterprise":true,"user_name":"A")", L"A"},
      {R"("is_remember":2.9,"is_enterprise":null,"user_name":"A")", L"A"},
      {R"("is_remember":-2147483648,"user_name":"A")", L"A"},
      {R"("is_remember":2147483648)", nullptr},
      {R"("is_enterprise":-2147483649)", nullptr},
      {R"("is_remember":[1])", nullptr},
      {R"("is_enterprise":{})", nullptr},
      {R"("user_name":{})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    calls_.results.clear();
    const std::string data = std::string(R"({"login_host":"https://cws.rec.example",)") + c.members + "}";
    EXPECT_EQ(commands_.DispatchFun("", "SetUserIdAndUserToken", data), c.userName != nullptr ? L"TRUE" : L"");
    ASSERT_EQ(calls_.results.size(), c.userName != nullptr ? 1u : 0u);
    if (c.userName != nullptr) {
      EXPECT_EQ(calls_.results[0].displayName, c.userName);
    }
  }
}

TEST_F(LoginCommands, TheOtherCommandsAnswerAsTheyShould) {
  EXPECT_EQ(commands_.DispatchFun("", "ClickForgetPassword", ""), L"TRUE");
  EXPECT_EQ(calls_.opened, std::vector<std::wstring>{L"https://cws.rec.example/cas/forget"});
  EXPECT_EQ(commands_.DispatchFun("", "GetEnterpPageDefaultDisplayHost", ""), L"");
  CQuorvaultLoginPlugin::GetInstance()->SaveRememberedEmail(L"ada@example.test");
  EXPECT_EQ(commands_.DispatchFun("", "GetLastestLoginEmail", ""), L"");
  EXPECT_EQ(commands_.DispatchFun("", "NoSuchCommand", "x"), L"TRUE");

  EXPECT_EQ(commands_.DispatchFun("", "openWebPage", "HTTPS://cws.rec.example/cas/terms"), L"TRUE");
  EXPECT_EQ(commands_.DispatchFun("", "openwebpage", "mailto:support@example.test"), L"TRUE");
  EXPECT_EQ(commands_.DispatchFun("", "openWebPage", "file:///etc/passwd"), L"TRUE");
  EXPECT_EQ(launched_, std::vector<std::wstring>{L"HTTPS://cws.rec.example/cas/terms"});
}

// New windows, the forgotten-password page and browser launches share one spacing: whichever
// kind comes first within half a second, the rest are dropped, and the page's answer is the same.
TEST_F(LoginCommands, EverythingThatReachesTheHostOrTheDesktopSharesOneSpacing) {
  using namespace std::chrono_literals;
  std::chrono::steady_clock::time_point now{};
  commands_.clock = [&] { return now; };
  enum Kind { kNewWindow, kForget, kWebPage, kRefusedWebPage };
  struct Case {
    std::chrono::milliseconds at;
    Kind kind;
    bool reaches;
  } cases[] = {
      {0ms, kForget, true},
      {1ms, kWebPage, false},
      {2ms, kNewWindow, false},
      {300ms, kRefusedWebPage, false},  // refused for its scheme, it takes no turn
      {499ms, kForget, false},
      {500ms, kWebPage, true},
      {600ms, kNewWindow, false},
      {1000ms, kNewWindow, true},
      {1499ms, kWebPage, false},
      {1500ms, kForget, true},
  };
  std::size_t opened = 0, launched = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at.count());
    now = std::chrono::steady_clock::time_point{} + c.at;
    switch (c.kind) {
      case kNewWindow: commands_.OnNewWindow(L"https://cws.rec.example/cas/help"); break;
      case kForget: EXPECT_EQ(commands_.DispatchFun("", "ClickForgetPassword", ""), L"TRUE"); break;
      case kWebPage: EXPECT_EQ(commands_.DispatchFun("", "openWebPage", "https://cws.rec.example/cas/terms"), L"TRUE"); break;
      case kRefusedWebPage: EXPECT_EQ(commands_.DispatchFun("", "openWebPage", "mailto:a@example.test"), L"TRUE"); break;
    }
    const bool reached = calls_.opened.size() + launched_.size() > opened + launched;
    EXPECT_EQ(reached, c.reaches);
    opened = calls_.opened.size();
    launched = launched_.size();
  }
  EXPECT_EQ(opened, 3u);
  EXPECT_EQ(launched, 1u);
}

// A page flooding new windows makes one debug line per half second, not one per drop: the next
// line counts the drops it did not say.
TEST_F(LoginCommands, DropsAreSaidAtMostOncePerSpacingWithTheCountOfTheRest) {
  using namespace std::chrono_literals;
  std::chrono::steady_clock::time_point now{};
  commands_.clock = [&] { return now; };
  ::setenv("QRV_DEBUG_OUTPUT", "1", 1);
  test_support::CapturedOutput captured(world_.Root() / "stderr.txt");
  commands_.OnNewWindow(L"https://cws.rec.example/cas/help");  // goes through
  for (int i = 1; i <= 1000; ++i) {
    now = std::chrono::steady_clock::time_point{} + std::chrono::microseconds(i * 400);  // all within 400 ms
    commands_.OnNewWindow(L"https://cws.rec.example/cas/help");
  }
  now = std::chrono::steady_clock::time_point{} + 500ms;  // the next that goes through
  EXPECT_EQ(commands_.DispatchFun("", "openWebPage", "https://cws.rec.example/cas/terms"), L"TRUE");
  now = std::chrono::steady_clock::time_point{} + 600ms;  // and a drop after it
  commands_.OnNewWindow(L"https://cws.rec.example/cas/help");
  const std::string said = captured.Finish();
  ::unsetenv("QRV_DEBUG_OUTPUT");
  EXPECT_EQ(calls_.opened.size(), 1u);
  EXPECT_EQ(launched_.size(), 1u);
  const std::string dropped = "quorvault-login: the sign-in page asked for a new window within 500 ms of its last "
                              "action; dropped\n";
  const std::string next = dropped.substr(0, dropped.size() - 1) + " (and 999 more since the last such line)\n";
  EXPECT_EQ(said, dropped + next);
}

TEST_F(LoginCommands, ANewWindowForAnAddressThatCannotBeOpenedNeverReachesTheHost) {
  for (const wchar_t* url : {L"file:///etc/passwd", L"javascript:void(0)", L"qrv-custom://x"}) {
    commands_.OnNewWindow(url);
  }
  commands_.OnNewWindow(std::wstring(L"https://cws.rec.example/a\0b", 27));
  EXPECT_TRUE(calls_.opened.empty());
  commands_.OnNewWindow(L"https://cws.rec.example/cas/help");
  EXPECT_EQ(calls_.opened, std::vector<std::wstring>{L"https://cws.rec.example/cas/help"});
}

// The plug-in's side of the page with one step that fails as the user's hive or the SDK makes it
// fail; it records what the steps before it did.
class FailingHost final : public SignInPageHost {
 public:
  explicit FailingHost(std::string failingStep) : failing_(std::move(failingStep)) {}
  std::vector<std::string> done;

  std::optional<HostContext> HostContextCopy() const override { return std::nullopt; }
  std::wstring QueryRecordedHost(int) override { return {}; }
  std::wstring GetServiceUrl(const std::string&) override { return {}; }
  bool SwitchHost(const std::wstring&) override { return Step("SwitchHost", "Get Current Host error"), false; }
  void SaveServiceHost(const std::wstring&) override { Step("SaveServiceHost", "save email is error"); }
  void SaveRememberedEmail(const std::wstring&) override { Step("SaveRememberedEmail", "save email is error"); }
  void SaveRememberedToken(const std::wstring&) override { Step("SaveRememberedToken", "save password is error"); }
  void SaveRememberedPassword(const std::wstring&) override { Step("SaveRememberedPassword", "save password is error"); }

 private:
  void Step(const std::string& step, const char* message) {
    if (step != failing_) {
      done.push_back(step);
      return;
    }
    if (step == "SwitchHost") RaiseError(message);
    throw HiveWriteFailed(message, platform::registry::kBusy);
  }
  std::string failing_;
};

// A sign-in stops at its failing step, as the page's order has it: what came before stays, the
// rest is not done, no callback, no close; the debug line names the step, its text and the hive's
// reason, and the user is told.
TEST_F(LoginCommands, AFailedStepOfTheSignInIsSaidAndToldAndStopsThere) {
  struct Case {
    const char* step;
    std::vector<std::string> before;
    const char* said;
  } cases[] = {
      {"SwitchHost", {}, "failed at SwitchHost: Get Current Host error"},
      {"SaveServiceHost", {"SwitchHost"},
       "failed at SaveServiceHost: save email is error (the hive is held by another process, code 170)"},
      {"SaveRememberedEmail", {"SwitchHost", "SaveServiceHost"},
       "failed at SaveRememberedEmail: save email is error (the hive is held by another process, code 170)"},
      {"SaveRememberedPassword", {"SwitchHost", "SaveServiceHost", "SaveRememberedEmail"},
       "failed at SaveRememberedPassword: save password is error (the hive is held by another process, code 170)"},
      {"SaveRememberedToken", {"SwitchHost", "SaveServiceHost", "SaveRememberedEmail", "SaveRememberedPassword"},
       "failed at SaveRememberedToken: save password is error (the hive is held by another process, code 170)"},
  };
  ::setenv("QRV_DEBUG_OUTPUT", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    FailingHost host(c.step);
    LoginPageCommands commands(host);
    HostCalls calls;
    int closes = 0;
    std::vector<std::wstring> told;
    commands.resultCallback = OnResult;
    commands.userData = &calls;
    commands.closeDialog = [&] { ++closes; };
    commands.tellUser = [&](const std::wstring& text) { told.push_back(text); };
    std::string said;
    {
      test_support::CapturedOutput captured(world_.Root() / "stderr.txt");
      EXPECT_EQ(commands.DispatchFun("", "SetUserIdAndUserToken", SignIn(L"https://cws.rec.example")), L"");
      said = captured.Finish();
    }
    EXPECT_EQ(host.done, c.before);
    EXPECT_TRUE(calls.results.empty());
    EXPECT_EQ(closes, 0);
    EXPECT_NE(said.find(std::string("the sign-in page's SetUserIdAndUserToken ") + c.said), std::string::npos) << said;
    EXPECT_EQ(said.find("tok&en"), std::string::npos) << "the line holds no secret";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind(L"The sign-in could not be completed", 0), 0u);
  }
  // Data the page's sign-in cannot be read from is said too, at its reading.
  FailingHost host("");
  LoginPageCommands commands(host);
  std::vector<std::wstring> told;
  commands.tellUser = [&](const std::wstring& text) { told.push_back(text); };
  test_support::CapturedOutput captured(world_.Root() / "stderr.txt");
  EXPECT_EQ(commands.DispatchFun("", "SetUserIdAndUserToken", "not json"), L"");
  const std::string said = captured.Finish();
  ::unsetenv("QRV_DEBUG_OUTPUT");
  EXPECT_NE(said.find("failed at reading the sign-in data: signIn response json parser failed"), std::string::npos) << said;
  EXPECT_EQ(told.size(), 1u);
  EXPECT_TRUE(host.done.empty());
}

TEST_F(LoginCommands, ANullHostCallbackIsNotCalled) {
  commands_.openUrlCallback = nullptr;
  commands_.resultCallback = nullptr;
  EXPECT_EQ(commands_.DispatchFun("", "ClickForgetPassword", ""), L"TRUE");
  EXPECT_EQ(commands_.DispatchFun("", "SetUserIdAndUserToken", SignIn(L"https://cws.rec.example")), L"TRUE");
}

}  // namespace
