// No secret reaches the standard output or error on any road: not the access token, not the
// password, not the protected forms kept in the registry.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/captured_output.h"
#include "common/text.h"
#include "credentials/password_protection.h"
#include "credentials/registry_text.h"
#include "tests/e2e/sign_in_dialog_fixture.h"
#include "tests/service/auto_login_fixture.h"

namespace {

using test_support::CapturedOutput;

const qrv_test::ServiceAccount kAccount;

// The registry key where the plug-in remembers the account of an http:// host.
std::wstring HostKey(const std::string& baseUrl) {
  return L"Software\\Brennick\\Lectern 12.1\\plugins\\" + Utf8ToWide(baseUrl.substr(8)) + L"\\";
}

// The plain secrets, and every 24-character piece of each protected form (the whole form when
// shorter), so that a partial print is found as well.
std::vector<std::string> SecretPieces(const std::vector<std::wstring>& storedForms) {
  std::vector<std::string> pieces{kAccount.token, kAccount.password};
  constexpr size_t kPiece = 24;
  for (const std::wstring& wide : storedForms) {
    const std::string form = WideToUtf8(wide);
    EXPECT_FALSE(form.empty());
    if (form.size() <= kPiece) pieces.push_back(form);
    for (size_t at = 0; form.size() > kPiece && at + kPiece <= form.size(); ++at) {
      pieces.push_back(form.substr(at, kPiece));
    }
  }
  return pieces;
}

void ExpectNoSecret(const std::string& output, const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) {
    EXPECT_EQ(output.find(piece), std::string::npos) << "\"" << piece << "\" in:\n" << output;
  }
}

// What the plug-in's keys hold, value names only, for a failure's message: where the values went
// when they are not where the test looks.
std::string PluginKeysPicture() {
  namespace reg = platform::registry;
  const std::wstring plugins = L"Software\\Brennick\\Lectern 12.1\\plugins\\";
  const reg::KeyResult parent = reg::OpenKey(reg::Root::CurrentUser, plugins, reg::kKeyRead);
  if (parent.code != reg::kSuccess) return "no plugins key (" + std::to_string(parent.code) + ")";
  std::string picture;
  for (const std::wstring& host : reg::EnumSubkeys(parent.key).names) {
    picture += WideToUtf8(host) + ":";
    const reg::KeyResult key = reg::OpenKey(reg::Root::CurrentUser, plugins + host + L"\\", reg::kKeyRead);
    for (const reg::NamedValue& value : reg::EnumValues(key.key).values) picture += " " + WideToUtf8(value.name);
    picture += "; ";
  }
  return picture;
}

std::vector<std::wstring> StoredForms(const std::wstring& hostKey) {
  std::vector<std::wstring> forms;
  for (const wchar_t* name : {L"KeyLoginedAutoKey", L"KeyLoginedAutoWord"}) {
    const RegistryRead read =
        ReadRegistryString(platform::registry::Root::CurrentUser, hostKey, name, 4096);
    if (read.ok) forms.push_back(read.text);
  }
  return forms;
}

TEST(Secrets, TheDemoPrintsNoSecret) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the demo's dialog needs a display";
  std::string output;
  // This test reads the demo's words; in a sanitizer build its leak check at exit, which the
  // desktop libraries' threads upset, is not what it checks.
  const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 ") + std::getenv("QRV_DEMO_BIN") + " 2>&1";
  FILE* demo = ::popen(command.c_str(), "r");
  ASSERT_NE(demo, nullptr);
  char chunk[4096];
  while (const size_t n = std::fread(chunk, 1, sizeof chunk, demo)) output.append(chunk, n);
  EXPECT_EQ(::pclose(demo), 0) << output;
  EXPECT_NE(output.find("Done."), std::string::npos) << "the demo did not go the whole road:\n" << output;
  // The demo removes its registry when it ends; the protection is deterministic, so the forms
  // it stored are the ones made here.
  ExpectNoSecret(output, SecretPieces({ProtectText(Utf8ToWide(kAccount.token)),
                                       ProtectText(Utf8ToWide(kAccount.password))}));
}

TEST(Secrets, TheAutomaticSignInWritesNoSecretEvenWithTheDebugLineOn) {
  const plugin_test::fs::path file = plugin_test::fs::temp_directory_path() / "qrv-secrets-auto.txt";
  ::setenv("QRV_DEBUG_OUTPUT", "1", 1);
  auto_login_test::AutoLoginWorld world;
  std::string output;
  {
    CapturedOutput captured(file);
    CQuorvaultLoginPlugin& plugin = world.SignedInBefore(Utf8ToWide(kAccount.token));
    auto_login_test::Recorder recorder;
    plugin.SetAutoLoginCallback(auto_login_test::Recorder::Callback, &recorder);
    EXPECT_TRUE(plugin.StartAutoLogin());
    const auto reports = recorder.WaitFor(1);
    plugin.CancelAutoLogin();
    // A second run cancelled while the service hangs: the error road too.
    world.service.SetFault(R"({"hang":"before_headers"})");
    EXPECT_TRUE(plugin.StartAutoLogin());
    EXPECT_TRUE(world.service.WaitForUserInfoRequests(2));
    plugin.CancelAutoLogin();
    output = captured.Finish();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].session) << reports[0].error;
    EXPECT_EQ(recorder.Reports().size(), 2u);
  }
  ::unsetenv("QRV_DEBUG_OUTPUT");
  plugin_test::fs::remove(file);
  const std::vector<std::wstring> forms = StoredForms(HostKey(world.service.baseUrl()));
  ASSERT_EQ(forms.size(), 1u) << "the remembered token is stored";
  ExpectNoSecret(output, SecretPieces(forms));
}

class SecretsOfTheDialog : public sign_in_dialog_test::SignInDialog {};

TEST_F(SecretsOfTheDialog, TheSignInDialogWritesNoSecret) {
  UseSignInPage("/cas/filled/" + kAccount.email + "/" + kAccount.password);
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  sign_in_dialog_test::HostCalls calls;
  std::string output;
  {
    CapturedOutput captured(dataDir_ / "output.txt");
    EXPECT_EQ(QRV_ShowLoginDialog(sign_in_dialog_test::OnResult, sign_in_dialog_test::OnOpenUrl, &calls, 0), 1);
    QRV_ReleaseLoginDLL();
    output = captured.Finish();
  }
  ASSERT_EQ(calls.results.size(), 1u);
  const std::vector<std::wstring> forms = StoredForms(HostKey(service_.baseUrl()));
  ASSERT_EQ(forms.size(), 2u) << "the token and the password are stored; the plug-in's keys hold "
                               << PluginKeysPicture();
  ExpectNoSecret(output, SecretPieces(forms));
}

}  // namespace
