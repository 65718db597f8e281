// The orders of calls a host makes around the automatic sign-in, one row each: start, cancel,
// release and restart from the host's thread, from the run's callback and from a second thread,
// with the service answering, hanging before or after its headers, or refusing, and with the
// run held back before its request. Each row states the callbacks it gets and QRV_IsLogin after.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auto_login_fixture.h"
#include "platform/http/testing.h"
#include "quorvault/login_plugin.h"

namespace {

using namespace std::chrono_literals;
using auto_login_test::AutoLoginWorld;

constexpr char kMaybeCancel[] = "login http err code: 0,message: maybe cancel http request";
constexpr char kParserError[] = "get userinfo response parser err";
constexpr char kSession[] = "";  // the expected text of a callback with the session record

enum class Service {
  Answering,
  HangingBeforeHeaders,
  HangingAfterHeaders,
  Refusing,
  SlowSdk,     // the run's SDK start-up takes 300 ms
  SlowHost,    // each look-up of the current host takes 1 s: the run reads its values slowly
  FailingSdk,  // the run's SDK start-up fails
};

// A loopback port that nobody listens on.
int ClosedPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(probe);
  return ntohs(address.sin_port);
}

// Counts the answers' headers as the plug-in's transport receives them.
class HeadersSeen {
 public:
  HeadersSeen() {
    platform::http::testing::SetNotificationObserver([this](platform::http::Status status) {
      if (status != platform::http::Status::kHeadersAvailable) return;
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    });
  }
  ~HeadersSeen() { platform::http::testing::SetNotificationObserver({}); }
  bool WaitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

struct Call {
  std::thread::id thread;
  std::string text;  // empty: the session record
};

// One row's host: its callback records each call when it begins, then does what the row asks
// of that call (the n-th action for the n-th callback).
class Scene {
 public:
  static void Callback(SessionRecord* session, const char* error, void* self) {
    auto& scene = *static_cast<Scene*>(self);
    EXPECT_TRUE((session == nullptr) != (error == nullptr));
    std::function<void(Scene&)> action;
    {
      std::lock_guard lock(scene.mutex_);
      scene.calls_.push_back({std::this_thread::get_id(), error != nullptr ? error : ""});
      if (scene.calls_.size() <= scene.inCallback.size()) action = scene.inCallback[scene.calls_.size() - 1];
      scene.changed_.notify_all();
    }
    if (action) action(scene);
    std::lock_guard lock(scene.mutex_);
    ++scene.finished_;
    scene.changed_.notify_all();
  }

  int Start() { return QRV_AutoLoginAsync(&Scene::Callback, this); }
  // The count of callbacks begun by the time the export returned. A stopped request ends at
  // once, so a wait on the service's hang (a lost stop) fails on its bound.
  size_t Cancel() { return Bounded(QRV_CancelAutoLogin); }
  size_t Release() { return Bounded(QRV_ReleaseLoginDLL); }
  void OnSecondThread(const std::function<void()>& work) {
    std::thread second([&] {
      secondThread = std::this_thread::get_id();
      work();
    });
    second.join();
  }
  bool WaitForCalls(size_t count, std::chrono::milliseconds bound = 20s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return calls_.size() >= count; });
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  // Waits until every callback begun has done its action (one that released leaves a run the
  // host's later cancellation no longer waits for).
  bool WaitForActions() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return finished_ == calls_.size(); });
  }
  std::vector<Call> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Until the SDK's journal holds that many calls of the function; the journal is a file the
  // SDK writes as each call ends, so it is looked at every few milliseconds, within the bound.
  bool WaitForSdkCalls(const char* function, size_t count, std::chrono::milliseconds bound = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (world->world.Calls(function).size() < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  size_t Bounded(int (*stop)()) {
    std::promise<void> returned;
    std::thread watchdog([future = returned.get_future()] {
      EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << "the stop waited for the service";
    });
    stop();
    returned.set_value();
    watchdog.join();
    return Count();
  }

  std::vector<std::function<void(Scene&)>> inCallback;
  AutoLoginWorld* world = nullptr;
  HeadersSeen headers;
  std::thread::id secondThread;
  std::vector<int> results;  // what the row chose to keep of the exports' answers

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  size_t finished_ = 0;
};

struct Row {
  const char* name;
  Service service;
  std::function<void(Scene&)> inCallback;  // the first callback's action; empty: none
  std::function<void(Scene&)> script;      // on the host's thread
  std::vector<const char*> callbacks;      // in order; each on a run's own thread
  int isLogin;
  std::vector<int> results = {};
};

void Prepare(AutoLoginWorld& world, Service service) {
  switch (service) {
    case Service::HangingBeforeHeaders:
      world.service.SetFault(R"({"hang":"before_headers"})");
      break;
    case Service::HangingAfterHeaders:
      world.service.SetFault(R"({"hang":"after_headers"})");
      break;
    case Service::Refusing: {
      const std::string base = world.service.baseUrl();
      std::string config = plugin_test::SdkConfig(base, base);
      const std::string users = "service.qrv_users = {host}/api/user/info";
      config.replace(config.find(users), users.size(),
                     "service.qrv_users = http://127.0.0.1:" + std::to_string(ClosedPort()) +
                         "/api/user/info");
      world.world.WriteSdkConfig(config);
      break;
    }
    case Service::SlowSdk:
      ::setenv("QRVSDK_DELAY", "QRV_InitDLL=300", 1);
      break;
    case Service::SlowHost:
      ::setenv("QRVSDK_DELAY", "QRV_GetCurrentHost=1000", 1);
      break;
    case Service::FailingSdk:
      ::setenv("QRVSDK_FAIL", "QRV_InitDLL", 1);
      break;
    case Service::Answering:
      break;
  }
}

TEST(AutoLoginCallOrders, EveryRowGetsItsCallbacksOnTheRunsThreadsAndItsSignInState) {
  const Row rows[] = {
      {"host: start, the service answers", Service::Answering, {},
       [](Scene& s) { s.results.push_back(s.Start()); }, {kSession}, 1, {1}},
      {"host: start, the service refuses the connection", Service::Refusing, {},
       [](Scene& s) { s.Start(); }, {kMaybeCancel}, 1},
      {"host: a cancellation at once, before the request, leaves no record", Service::SlowSdk, {},
       [](Scene& s) {
         s.Start();
         s.results.push_back(static_cast<int>(s.Cancel()));
         s.results.push_back(static_cast<int>(s.world->service.UserInfoRequests()));
       },
       {}, 0, {0, 0}},
      // Only the run's running flag, cleared by the cancellation, ends it between these steps.
      {"host: a cancellation while the run reads its values: no SDK start-up follows", Service::SlowHost, {},
       [](Scene& s) {
         s.Start();
         s.world->world.ClearJournal();
         // The run has begun and is inside its reads once its first look-up is written down: the
         // next one then takes a second, a margin no load eats.
         ASSERT_TRUE(s.WaitForSdkCalls("QRV_GetCurrentHost", 1));
         s.Cancel();
         s.results.push_back(static_cast<int>(s.world->world.Calls("QRV_InitDLL").size()));
       },
       {}, 0, {0}},
      {"host: a release before the request", Service::SlowSdk, {},
       [](Scene& s) {
         s.Start();
         s.Release();
       },
       {}, 0},
      {"host: a cancellation while the service hangs before its headers", Service::HangingBeforeHeaders, {},
       [](Scene& s) {
         s.Start();
         ASSERT_TRUE(s.world->service.WaitForUserInfoRequests(1));
         s.results.push_back(static_cast<int>(s.Cancel()));
       },
       {kMaybeCancel}, 1, {1}},
      {"host: a cancellation while the service hangs after its headers", Service::HangingAfterHeaders, {},
       [](Scene& s) {
         s.Start();
         ASSERT_TRUE(s.headers.WaitFor(1));
         s.results.push_back(static_cast<int>(s.Cancel()));
       },
       {kParserError}, 1, {1}},
      {"host: a release while the service hangs, with one stop of all requests", Service::HangingBeforeHeaders, {},
       [](Scene& s) {
         s.Start();
         ASSERT_TRUE(s.world->service.WaitForUserInfoRequests(1));
         s.world->world.ClearJournal();
         s.results.push_back(static_cast<int>(s.Release()));
         s.results.push_back(static_cast<int>(s.world->world.Calls("QRV_StopAllRequest").size()));
       },
       {kMaybeCancel}, 0, {1, 1}},
      {"host: a second start while the first is at work adds no run", Service::SlowSdk, {},
       [](Scene& s) {
         s.results.push_back(s.Start());
         s.results.push_back(s.Start());
         ASSERT_TRUE(s.WaitForCalls(1));
         s.Cancel();
         s.results.push_back(static_cast<int>(s.world->service.UserInfoRequests()));
       },
       {kSession}, 1, {1, 1, 1}},
      {"host: start, cancel, start: the later run is not touched", Service::SlowSdk, {},
       [](Scene& s) {
         s.Start();
         s.Cancel();
         s.Start();
       },
       {kSession}, 1},
      {"callback: cancel, then start again", Service::Answering,
       [](Scene& s) {
         s.Cancel();
         s.results.push_back(s.Start());
       },
       [](Scene& s) { s.Start(); }, {kSession, kSession}, 1, {1}},
      {"callback: start again", Service::Answering,
       [](Scene& s) { s.results.push_back(s.Start()); },
       [](Scene& s) { s.Start(); }, {kSession, kSession}, 1, {1}},
      {"callback: release", Service::Answering, [](Scene& s) { s.Release(); },
       [](Scene& s) { s.Start(); }, {kSession}, 0},
      {"callback: release, then start on the new object", Service::Answering,
       [](Scene& s) {
         s.Release();
         s.results.push_back(s.Start());
       },
       [](Scene& s) { s.Start(); }, {kSession}, 0, {0}},
      {"callback starts again while the host cancels", Service::HangingBeforeHeaders,
       [](Scene& s) { s.results.push_back(s.Start()); },
       [](Scene& s) {
         s.Start();
         ASSERT_TRUE(s.world->service.WaitForUserInfoRequests(1));
         EXPECT_GE(s.Cancel(), 1u);
       },
       {kMaybeCancel, kSession}, 1, {1}},
      {"callback starts again while the host releases", Service::HangingBeforeHeaders,
       [](Scene& s) { s.results.push_back(s.Start()); },
       [](Scene& s) {
         s.Start();
         ASSERT_TRUE(s.world->service.WaitForUserInfoRequests(1));
         s.Release();
       },
       {kMaybeCancel}, 0, {0}},
      {"callback releases while the host cancels", Service::HangingBeforeHeaders,
       [](Scene& s) { s.Release(); },
       [](Scene& s) {
         s.Start();
         ASSERT_TRUE(s.world->service.WaitForUserInfoRequests(1));
         s.results.push_back(static_cast<int>(s.Cancel()));
       },
       {kMaybeCancel}, 0, {1}},
      {"callback asks for the sign-in state while the host releases", Service::HangingBeforeHeaders,
       [](Scene& s) { s.results.push_back(QRV_IsLogin()); },
       [](Scene& s) {
         s.Start();
         ASSERT_TRUE(s.world->service.WaitForUserInfoRequests(1));
         s.results.push_back(static_cast<int>(s.Release()));
       },
       {kMaybeCancel}, 0, {1, 1}},
      {"host: the SDK start-up fails", Service::FailingSdk, {},
       [](Scene& s) { s.Start(); }, {"init platform dll error"}, 0},
      {"callback releases while the host releases", Service::HangingBeforeHeaders,
       [](Scene& s) { s.Release(); },
       [](Scene& s) {
         s.Start();
         ASSERT_TRUE(s.world->service.WaitForUserInfoRequests(1));
         s.results.push_back(static_cast<int>(s.Release()));
       },
       {kMaybeCancel}, 0, {1}},
      {"second thread: a cancellation while the service hangs", Service::HangingBeforeHeaders, {},
       [](Scene& s) {
         s.Start();
         s.OnSecondThread([&] {
           ASSERT_TRUE(s.world->service.WaitForUserInfoRequests(1));
           s.results.push_back(static_cast<int>(s.Cancel()));
         });
       },
       {kMaybeCancel}, 1, {1}},
      {"second thread: a release while the service hangs", Service::HangingBeforeHeaders, {},
       [](Scene& s) {
         s.Start();
         s.OnSecondThread([&] {
           ASSERT_TRUE(s.world->service.WaitForUserInfoRequests(1));
           s.results.push_back(static_cast<int>(s.Release()));
         });
       },
       {kMaybeCancel}, 0, {1}},
      {"second thread: a start while the host's run is at work adds no run", Service::SlowSdk, {},
       [](Scene& s) {
         s.Start();
         s.OnSecondThread([&] { s.results.push_back(s.Start()); });
         ASSERT_TRUE(s.WaitForCalls(1));
         s.Cancel();
         s.results.push_back(static_cast<int>(s.world->service.UserInfoRequests()));
       },
       {kSession}, 1, {1, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AutoLoginWorld world;
    world.SignedInBefore();
    Prepare(world, row.service);
    Scene scene;
    scene.world = &world;
    if (row.inCallback) scene.inCallback.push_back(row.inCallback);
    row.script(scene);
    EXPECT_TRUE(scene.WaitForCalls(row.callbacks.size()));
    QRV_CancelAutoLogin();  // waits for any run left, so that a late extra callback shows
    EXPECT_TRUE(scene.WaitForActions());
    const std::vector<Call> calls = scene.Calls();
    ASSERT_EQ(calls.size(), row.callbacks.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].text, row.callbacks[i]) << "callback " << i;
      EXPECT_NE(calls[i].thread, std::this_thread::get_id()) << "callback " << i;
      EXPECT_NE(calls[i].thread, scene.secondThread) << "callback " << i;
    }
    EXPECT_EQ(QRV_IsLogin(), row.isLogin);
    EXPECT_EQ(scene.results, row.results);
    ::unsetenv("QRVSDK_DELAY");
    ::unsetenv("QRVSDK_FAIL");
  }
}

// A host whose callback is still running (here: waiting for the host) can start the next run
// from its own thread: the start does not wait for that callback.
TEST(AutoLoginCallOrders, AStartDoesNotWaitForACallbackStillRunning) {
  AutoLoginWorld world;
  world.SignedInBefore();
  std::mutex mutex;
  std::condition_variable changed;
  bool hostStarted = false;
  Scene scene;
  scene.world = &world;
  scene.inCallback.push_back([&](Scene&) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 20s, [&] { return hostStarted; });
  });
  ASSERT_EQ(scene.Start(), 1);
  ASSERT_TRUE(scene.WaitForCalls(1));
  EXPECT_EQ(scene.Start(), 1);  // would wait for the first callback, which waits for this
  {
    std::lock_guard lock(mutex);
    hostStarted = true;
  }
  changed.notify_all();
  ASSERT_TRUE(scene.WaitForCalls(2));
  QRV_CancelAutoLogin();
  const std::vector<Call> calls = scene.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].text, kSession);
  EXPECT_NE(calls[0].thread, calls[1].thread) << "each run has a thread of its own";
}

}  // namespace
