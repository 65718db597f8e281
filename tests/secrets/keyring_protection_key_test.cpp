// The per-user protection key in a real Secret Service: a gnome-keyring-daemon on a private
// session bus (with_secret_service.sh), the plug-in against the local service, and other
// processes of the same user beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/plugin_exception.h"
#include "common/text.h"
#include "credentials/password_protection.h"
#include "credentials/registry_text.h"
#include "plugin/login_page_commands.h"
#include "tests/support/captured_output.h"
#include "tests/secrets/child_program.h"
#include "tests/service/auto_login_fixture.h"

namespace {

using namespace std::chrono_literals;
using auto_login_test::AutoLoginWorld;
using auto_login_test::Recorder;
using secrets_test::ChildProgram;

constexpr char kRegistryPath[] = "HKEY_CURRENT_USER\\Software\\Brennick\\Lectern 12.1";
constexpr char kKeyAttributes[] = "xdg:schema com.quorvault.Login.CredentialKey version 1";
// The plug-in's bound on a call into the Secret Service, and room for a process to start.
constexpr auto kBound = 2000ms;
constexpr auto kSlack = 1500ms;

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

// What the keyring holds under the plug-in's schema, read with the desktop's own tool.
std::string KeyringSecret() { return Shell(std::string("secret-tool lookup ") + kKeyAttributes); }
int KeyringItems() {
  const std::string listing = Shell(std::string("secret-tool search --all ") + kKeyAttributes);
  int items = 0;
  for (size_t at = listing.find("\n["); at != std::string::npos; at = listing.find("\n[", at + 1)) ++items;
  return items + (listing.rfind("[", 0) == 0 ? 1 : 0);
}

ProtectionKey KeyFromKeyring() {
  const std::string hex = KeyringSecret();
  EXPECT_EQ(hex.size(), 64u) << hex;
  ProtectionKey key;
  for (size_t i = 0; i < 32 && 2 * i + 1 < hex.size(); ++i) {
    const auto byte = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    (i < 16 ? key.key[i] : key.iv[i - 16]) = byte;
  }
  return key;
}

void LockKeyring() {
  const std::string answer = Shell(
      "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
      "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\"");
  ASSERT_NE(answer.find("collection/login"), std::string::npos) << answer;
}

// A session bus of its own, with the wrapper's configuration: no service starts on demand.
class PrivateBus {
 public:
  PrivateBus()
      : daemon_({"/usr/bin/dbus-daemon", "--config-file=" + std::string(std::getenv("QRV_TEST_BUS_CONFIG")),
                 "--nofork", "--print-address=1"},
                {}) {
    EXPECT_TRUE(daemon_.WaitForText("\n", 5s)) << daemon_.Output();
    const std::string& output = daemon_.Output();
    const size_t start = output.find("unix:");
    address = output.substr(start, output.find('\n', start) - start);
  }
  std::string address;

 private:
  ChildProgram daemon_;
};

// The plug-in over a world whose service host is the local service, its settings asking for the
// Secret Service (the test's environment).
class KeyringWorld {
 public:
  std::wstring Stored(const wchar_t* name = L"KeyLoginedAutoKey") const {
    const std::wstring hostKey = L"Software\\Brennick\\Lectern 12.1\\plugins\\" + Utf8ToWide(HostName()) + L"\\";
    const RegistryRead read = ReadRegistryString(platform::registry::Root::CurrentUser, hostKey, name, 4096);
    return read.ok ? read.text : L"(none)";
  }
  // The sign-in page's report of a sign-in, remembered.
  std::string PageSignIn(const std::string& token) const {
    return R"({"user_id":10001,"access_token":")" + token +
           R"(","user_email":"ada@example.test","user_password":"ada-password",)"
           R"("user_name":"Ada","login_host":")" + world.service.baseUrl() + R"("})";
  }
  // A process of the same user on this world's hive: reads or remembers the token.
  std::vector<std::string> Probe(const std::string& action, const std::string& token = {}) const {
    std::vector<std::string> argv = {std::getenv("QRV_TOKEN_PROBE"), action, kRegistryPath, world.service.baseUrl()};
    if (!token.empty()) argv.push_back(token);
    return argv;
  }
  CQuorvaultLoginPlugin& Plugin() const { return world.world.Plugin(); }

  AutoLoginWorld world;

 private:
  std::string HostName() const { return world.service.baseUrl().substr(8); }
};

struct PageResult {
  int results = 0;
  int closes = 0;
};

void CountResult(SessionRecord*, const char*, void* userData) { ++static_cast<PageResult*>(userData)->results; }

PageResult SignInOnThePage(const KeyringWorld& keyring, const std::string& token) {
  PageResult result;
  LoginPageCommands page(keyring.Plugin());
  page.resultCallback = CountResult;
  page.userData = &result;
  page.closeDialog = [&result] { ++result.closes; };
  EXPECT_EQ(page.DispatchFun("", "SetUserIdAndUserToken", keyring.PageSignIn(token)), L"TRUE");
  return result;
}

// The token the automatic sign-in signed in with, or its error.
std::string AutoSignIn(CQuorvaultLoginPlugin& plugin) {
  Recorder recorder;
  plugin.SetAutoLoginCallback(Recorder::Callback, &recorder);
  if (plugin.StartAutoLogin()) recorder.WaitFor(1);
  plugin.CancelAutoLogin();
  const auto reports = recorder.Reports();
  if (reports.size() != 1) return "(" + std::to_string(reports.size()) + " reports)";
  return reports[0].session ? WideToUtf8(reports[0].session->accessToken) : "error: " + reports[0].error;
}

std::string ProbeOutput(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  ChildProgram probe(argv, env);
  EXPECT_TRUE(probe.WaitForEnd(kBound + kSlack + kSlack)) << probe.Output();
  return probe.Output();
}

std::string Decrypted(const std::wstring& stored, const ProtectionKey& key) {
  const std::string cipherText = DecodeBase64(WideToUtf8(stored).c_str(), static_cast<int>(stored.size()));
  return AesCbcCipher(key.key, key.iv)
      .DecryptCbc(reinterpret_cast<const unsigned char*>(cipherText.data()), static_cast<int>(cipherText.size()));
}

TEST(KeyringProtectionKey, ARememberedSignInIsProtectedByTheUsersKeyAndSignsInAgain) {
  KeyringWorld keyring;
  const PageResult page = SignInOnThePage(keyring, "token-ada");
  EXPECT_EQ(page.results, 1);
  EXPECT_EQ(page.closes, 1);
  EXPECT_EQ(KeyringItems(), 1);

  // The stored form is the usual one, only under the keyring's key; the settings' key gives
  // nothing of the token or the password.
  const ProtectionKey key = KeyFromKeyring();
  EXPECT_EQ(keyring.Stored(), ProtectText(L"token-ada", key));
  EXPECT_EQ(Decrypted(keyring.Stored(), key), "token-ada");
  EXPECT_EQ(Decrypted(keyring.Stored(L"KeyLoginedAutoWord"), key), "ada-password");
  EXPECT_NE(Decrypted(keyring.Stored(), SettingsProtectionKey()), "token-ada");
  EXPECT_NE(Decrypted(keyring.Stored(L"KeyLoginedAutoWord"), SettingsProtectionKey()), "ada-password");

  // A new plug-in object fetches the key again and signs in automatically.
  CQuorvaultLoginPlugin::ReleaseInstance();
  EXPECT_EQ(AutoSignIn(keyring.Plugin()), "token-ada");
}

TEST(KeyringProtectionKey, AnotherProcessOfTheUserReadsAndRemembersUnderTheSameKey) {
  KeyringWorld keyring;
  keyring.Plugin().SaveRememberedToken(L"token-ada");
  // Standard error shares the pipe: the sanitizer's notes may come before the answer line.
  EXPECT_NE(ProbeOutput(keyring.Probe("read")).find("token=token-ada\n"), std::string::npos);

  EXPECT_NE(ProbeOutput(keyring.Probe("remember", "token-bob")).find("remembered\n"), std::string::npos);
  EXPECT_EQ(KeyringItems(), 1);
  EXPECT_EQ(keyring.Plugin().LoadRememberedSignIn().token, L"token-bob");
}

TEST(KeyringProtectionKey, WithoutAServiceThatAnswersInTimeReadingFindsNothingAndProtectingFails) {
  KeyringWorld keyring;
  keyring.Plugin().SaveRememberedToken(L"token-ada");
  const std::wstring stored = keyring.Stored();
  PrivateBus empty;
  PrivateBus silent;
  ChildProgram holder({std::getenv("QRV_BUS_NAME_HOLDER"), "org.freedesktop.secrets"},
                      {"DBUS_SESSION_BUS_ADDRESS=" + silent.address});
  ASSERT_TRUE(holder.WaitForText("ready\n", 5s)) << holder.Output();

  struct Case {
    const char* name;
    std::string bus;
    const char* why;
    bool takesTheBound;
  };
  const Case cases[] = {
      {"no session bus", "unix:path=/nonexistent/qrv-bus", "cannot reach the Secret Service: ", false},
      {"a bus without the service", empty.address, "cannot reach the Secret Service: ", false},
      {"a service that never answers", silent.address,
       "cannot reach the Secret Service: no answer in the time allowed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + c.bus, "QRV_DEBUG_OUTPUT=1"};
    const std::pair<const char*, const char*> actions[] = {{"read", "token=\n"},
                                                          {"remember", "error=save password is error\n"}};
    for (const auto& [action, answer] : actions) {
      SCOPED_TRACE(action);
      const auto start = std::chrono::steady_clock::now();
      const std::string output = ProbeOutput(keyring.Probe(action, std::string(action) == "remember" ? "token-bob" : ""), env);
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_NE(output.find(answer), std::string::npos) << output;
      EXPECT_NE(output.find(std::string("credential key from the Secret Service: ") + c.why), std::string::npos) << output;
      EXPECT_EQ(output.find("token-ada"), std::string::npos) << output;
      EXPECT_LT(took, kBound + kSlack);
      if (c.takesTheBound) {
        EXPECT_GE(took, kBound);
      }
      // Never the settings' key in its place: the value stays as the keyring's key wrote it.
      EXPECT_EQ(keyring.Stored(), stored);
    }
  }
}

TEST(KeyringProtectionKey, ALockedKeyringIsNeitherUnlockedNorPromptedFor) {
  KeyringWorld keyring;
  keyring.Plugin().SaveRememberedToken(L"token-ada");
  const std::wstring stored = keyring.Stored();
  CQuorvaultLoginPlugin::ReleaseInstance();
  // The desktop's prompter, as gnome-keyring asks for it: any prompt shows up here as a line
  // "interface.member" after "ready".
  ChildProgram prompter({std::getenv("QRV_BUS_NAME_HOLDER"), "org.gnome.keyring.SystemPrompter"}, {});
  ASSERT_TRUE(prompter.WaitForText("ready\n", 5s)) << prompter.Output();
  LockKeyring();

  ::setenv("QRV_DEBUG_OUTPUT", "1", 1);
  test_support::CapturedOutput captured(testing::TempDir() + "keyring-locked.txt");
  const auto start = std::chrono::steady_clock::now();
  const std::string autoSignIn = AutoSignIn(keyring.Plugin());
  const PageResult page = SignInOnThePage(keyring, "token-bob");
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string output = captured.Finish();
  ::unsetenv("QRV_DEBUG_OUTPUT");

  EXPECT_EQ(autoSignIn, "error: token is null");
  // The interactive sign-in completes; only the remembering is left out.
  EXPECT_EQ(page.results, 1);
  EXPECT_EQ(page.closes, 1);
  EXPECT_EQ(keyring.Stored(), stored);
  EXPECT_NE(output.find("credential key from the Secret Service: the keyring that holds it is locked"),
            std::string::npos) << output;
  EXPECT_LT(took, 4 * kBound);
  EXPECT_FALSE(prompter.WaitForText(".", 500ms)) << "a prompt was asked for: " << prompter.Output();

  // The desktop's own tool does prompt, so the prompter above would have seen ours.
  Shell("timeout 3 secret-tool lookup " + std::string(kKeyAttributes));
  EXPECT_TRUE(prompter.WaitForText(".", 5s));
}

// A key the keyring would not keep protects nothing: a later process could never find it, and
// the remembered sign-in would be lost with this one.
TEST(KeyringProtectionKey, AKeyTheKeyringRefusesToStoreProtectsNothing) {
  KeyringWorld keyring;
  ASSERT_EQ(KeyringItems(), 0);
  LockKeyring();  // looked up, nothing is found; stored, it would need a prompt

  ::setenv("QRV_DEBUG_OUTPUT", "1", 1);
  test_support::CapturedOutput captured(testing::TempDir() + "keyring-refuses-store.txt");
  std::string raised;
  try {
    keyring.Plugin().SaveRememberedToken(L"token-ada");
  } catch (const PluginException& e) {
    raised = e.what();
  }
  const PageResult page = SignInOnThePage(keyring, "token-bob");
  const std::string output = captured.Finish();
  ::unsetenv("QRV_DEBUG_OUTPUT");

  EXPECT_EQ(raised, "save password is error");
  EXPECT_EQ(page.results, 1) << "the interactive sign-in completes without remembering";
  EXPECT_EQ(keyring.Stored(), L"(none)");
  EXPECT_EQ(keyring.Stored(L"KeyLoginedAutoWord"), L"(none)");
  EXPECT_EQ(KeyringItems(), 0);
  EXPECT_NE(output.find("credential key from the Secret Service: cannot store in the Secret Service: "),
            std::string::npos) << output;
}

TEST(KeyringProtectionKey, TwoThreadsThatBothNeedTheFirstKeyMakeOne) {
  KeyringWorld keyring;
  CQuorvaultLoginPlugin& plugin = keyring.Plugin();
  std::thread other([&plugin] { plugin.SaveRememberedPassword(L"ada-password"); });
  plugin.SaveRememberedToken(L"token-ada");
  other.join();
  EXPECT_EQ(KeyringItems(), 1);
  const ProtectionKey key = KeyFromKeyring();
  EXPECT_EQ(Decrypted(keyring.Stored(), key), "token-ada");
  EXPECT_EQ(Decrypted(keyring.Stored(L"KeyLoginedAutoWord"), key), "ada-password");
}

TEST(KeyringProtectionKey, TheKeyIsFetchedOncePerPluginObjectAndReadingNeverMakesOne) {
  KeyringWorld keyring;
  keyring.Plugin().SaveRememberedToken(L"token-ada");
  Shell("secret-tool clear " + std::string(kKeyAttributes));
  ASSERT_EQ(KeyringItems(), 0);
  EXPECT_EQ(keyring.Plugin().LoadRememberedSignIn().token, L"token-ada") << "the object's own key";

  CQuorvaultLoginPlugin::ReleaseInstance();
  EXPECT_EQ(AutoSignIn(keyring.Plugin()), "error: token is null");
  EXPECT_EQ(KeyringItems(), 0);
}

TEST(KeyringProtectionKey, ASecretOfAnotherFormIsNeitherUsedNorReplaced) {
  KeyringWorld keyring;
  keyring.Plugin().SaveRememberedToken(L"token-ada");
  CQuorvaultLoginPlugin::ReleaseInstance();
  const std::string other(64, 'G');
  Shell("printf " + other + " | secret-tool store --label=other " + kKeyAttributes);
  ASSERT_EQ(KeyringSecret(), other);

  ::setenv("QRV_DEBUG_OUTPUT", "1", 1);
  test_support::CapturedOutput captured(testing::TempDir() + "keyring-other-form.txt");
  const std::wstring read = keyring.Plugin().LoadRememberedSignIn().token;
  const PageResult page = SignInOnThePage(keyring, "token-bob");
  const std::string output = captured.Finish();
  ::unsetenv("QRV_DEBUG_OUTPUT");

  EXPECT_EQ(read, L"");
  EXPECT_EQ(page.results, 1);
  EXPECT_EQ(KeyringSecret(), other);
  EXPECT_NE(output.find("the stored key is not 64 lowercase hexadecimal digits"), std::string::npos) << output;
}

}  // namespace
