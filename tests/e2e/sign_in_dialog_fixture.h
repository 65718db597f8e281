#pragma once

// The interactive sign-in from end to end: the dialog in a real browser view on the display,
// the local service's page signing in and reporting through the bridge.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "credentials/password_protection.h"
#include "credentials/registry_text.h"
#include "platform/cookies/browser_store.h"
#include "platform/shell/shell.h"
#include "platform/window/ui.h"
#include "platform/window/synthetic_input.h"
#include "platform/window/window.h"
#include "quorvault/login_plugin.h"
#include "tests/plugin/plugin_world.h"
#include "tools/qrv-service/launcher/local_service.h"

namespace sign_in_dialog_test {

struct HostCalls {
  std::vector<SessionRecord> results;
  std::vector<std::wstring> opened;
};

inline void OnResult(SessionRecord* session, const char* error, void* userData) {
  EXPECT_EQ(error, nullptr);
  if (session != nullptr) static_cast<HostCalls*>(userData)->results.push_back(*session);
}
inline void OnOpenUrl(const wchar_t* url, void* userData) { static_cast<HostCalls*>(userData)->opened.push_back(url); }

inline std::wstring Stored(const std::wstring& key, const wchar_t* name) {
  const RegistryRead read = ReadRegistryString(platform::registry::Root::CurrentUser, key, name, 4096);
  return read.ok ? read.text : L"(none)";
}

class SignInDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr || !platform::window::InitializeUi()) GTEST_SKIP() << "no display";
    std::string pattern = (std::filesystem::temp_directory_path() / "qrv-browser-XXXXXX").string();
    dataDir_ = mkdtemp(pattern.data());
    ::setenv("QRV_DATA_DIR", dataDir_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dataDir_.empty()) std::filesystem::remove_all(dataDir_, ignored);
  }

  void UseSignInPage(const std::string& page) {
    world_.WriteSdkConfig("recorded_host = " + service_.baseUrl() +
                          "\nservice.qrv_users = {host}/api/user/info\n"
                          "service.qrv_user_signin_page = {host}" + page +
                          "\nservice.qrv_forget_password = {host}/cas/forget\n"
                          "service.qrv_user_signout = {host}/cas/logout\n");
  }

  std::filesystem::path dataDir_;
  plugin_test::PluginWorld world_;
  qrv_test::LocalService service_;
};

}  // namespace sign_in_dialog_test
