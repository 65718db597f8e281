#pragma once

// The interactive sign-in from end to end: the dialog in the sign-in window program on the
// display, a real browser view, the local service's page signing in and reporting through the
// bridge. The test is the host: it watches the dialog from outside, as a user at the screen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "credentials/password_protection.h"
#include "credentials/registry_text.h"
#include "platform/cookies/browser_store.h"
#include "platform/shell/shell.h"
#include "platform/window/foreign_window.h"
#include "platform/window/ui.h"
#include "quorvault/login_plugin.h"
#include "tests/plugin/plugin_world.h"
#include "tools/qrv-service/launcher/local_service.h"

namespace sign_in_dialog_test {

namespace foreign = platform::window::foreign;
using Milliseconds = std::chrono::milliseconds;

inline constexpr char kProgramClass[] = "qrv-sign-in-window";

// The dialog's window on the screen, 0 while there is none.
inline std::uint64_t DialogWindow() { return foreign::FindChildProcessWindow(kProgramClass); }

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

// Looks at the screen every few milliseconds while an export runs (the export turns this
// thread's loop): step gets the dialog's window (0 while none is on the screen) and the time
// since the watch began, and answers whether to go on looking.
class DialogWatch {
 public:
  using Step = std::function<bool(std::uint64_t dialog, Milliseconds since)>;
  explicit DialogWatch(Step step)
      : start_(std::chrono::steady_clock::now()),
        ticker_(10, [this, step = std::move(step)] {
          return step(DialogWindow(), std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - start_));
        }) {}

 private:
  std::chrono::steady_clock::time_point start_;
  foreign::Ticker ticker_;
};

// A user who closes the dialog (its close button) once it has been on the screen for runMs.
class UserCloses {
 public:
  explicit UserCloses(int runMs)
      : watch_([this, runMs](std::uint64_t dialog, Milliseconds) {
          if (dialog == 0) return true;
          const auto now = std::chrono::steady_clock::now();
          if (!seen_) seen_ = now;
          if (now - *seen_ >= Milliseconds(runMs)) foreign::RequestClose(dialog);
          return true;
        }) {}

 private:
  std::optional<std::chrono::steady_clock::time_point> seen_;
  DialogWatch watch_;
};

class SignInDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test reads the browser's cookie store itself, so it needs the toolkit too.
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
  std::wstring Base() const {
    const std::string base = service_.baseUrl();
    return std::wstring(base.begin(), base.end());
  }

  std::filesystem::path dataDir_;
  plugin_test::PluginWorld world_;
  qrv_test::LocalService service_;
};

}  // namespace sign_in_dialog_test
