#pragma once

// The automatic sign-in against the local service: a plug-in world whose recorded host is the
// service, an account remembered as a sign-in page would have left it, and a callback recorder.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http.h"
#include "service/async_win_http.h"
#include "tests/plugin/plugin_world.h"
#include "tools/qrv-service/launcher/local_service.h"

namespace auto_login_test {

struct Report {
  std::thread::id thread;
  std::optional<SessionRecord> session;
  std::string error;
};

class Recorder {
 public:
  static void Callback(SessionRecord* session, const char* error, void* userData) {
    auto* recorder = static_cast<Recorder*>(userData);
    Report report{std::this_thread::get_id(), std::nullopt, ""};
    EXPECT_TRUE((session == nullptr) != (error == nullptr)) << "exactly one of session and error";
    if (session != nullptr) report.session = *session;
    if (error != nullptr) report.error = error;
    if (recorder->onReport) recorder->onReport();
    std::lock_guard lock(recorder->mutex_);
    recorder->reports_.push_back(std::move(report));
    recorder->changed_.notify_all();
  }

  // Waits for the count of reports, failing on the bound.
  std::vector<Report> WaitFor(size_t count, std::chrono::seconds bound = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, bound, [&] { return reports_.size() >= count; }))
        << "only " << reports_.size() << " of " << count << " reports";
    return reports_;
  }
  std::vector<Report> Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  std::function<void()> onReport;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
};

// Holds the process's HTTP session open with a receive time-out, which every request opened on
// it meanwhile keeps, the automatic sign-in's too.
class SessionReceiveTimeout {
 public:
  explicit SessionReceiveTimeout(std::chrono::milliseconds receive) {
    EXPECT_EQ(platform::http::SetTimeouts(CAsyncWinHttp::SharedSessionHandle(), 0, 60000, 30000,
                                          static_cast<int>(receive.count())),
              platform::http::kSuccess);
  }

 private:
  CAsyncWinHttp holder_;
};

// Installs the recorder as the automatic sign-in's callback, starts one run and waits for its
// one report.
inline Report SignInOnce(CQuorvaultLoginPlugin& plugin, Recorder& recorder) {
  plugin.SetAutoLoginCallback(Recorder::Callback, &recorder);
  EXPECT_TRUE(plugin.StartAutoLogin());
  const std::vector<Report> reports = recorder.WaitFor(1);
  EXPECT_EQ(reports.size(), 1u);
  return reports.empty() ? Report{} : reports[0];
}

class AutoLoginWorld {
 public:
  explicit AutoLoginWorld(qrv_test::LocalServiceOptions options = {})
      : service(std::move(options)) {
    const std::string base = service.baseUrl();
    world.WriteSdkConfig(plugin_test::SdkConfig(base, base));
  }

  // The plug-in initialised, with the first account of the service remembered.
  CQuorvaultLoginPlugin& SignedInBefore(const std::wstring& token = L"token-ada") {
    CQuorvaultLoginPlugin& plugin = world.Plugin();
    plugin.SaveRememberedEmail(L"ada@example.test");
    plugin.SaveRememberedToken(token);
    return plugin;
  }

  plugin_test::PluginWorld world;
  qrv_test::LocalService service;
};

}  // namespace auto_login_test
