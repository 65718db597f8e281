#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/plugin_exception.h"
#include "plugin/sdk_loader.h"
#include "plugin_world.h"

namespace {

using plugin_test::PluginWorld;

struct Reported {
  std::vector<std::string> errors;
  std::thread::id thread;
};

// Takes the place of the host's callback. A failure comes with a null session and a text; the
// thread is noted to show where the callback ran.
void Record(SessionRecord* session, const char* error, void* userData) {
  auto* reported = static_cast<Reported*>(userData);
  EXPECT_EQ(session, nullptr);
  reported->errors.emplace_back(error == nullptr ? "(null)" : error);
  reported->thread = std::this_thread::get_id();
}

TEST(InitSdk, PassesTheClientBlockAndAlwaysGivesTheBufferBack) {
  PluginWorld world;
  world.Plugin();
  // Initialising the plug-in has already called the SDK, so the journal is emptied to make the
  // four entries below come from the two InitSdk calls alone.
  world.ClearJournal();
  EXPECT_TRUE(InitSdk(PluginWorld::Context()));
  ::setenv("QRVSDK_FAIL", "QRV_InitDLL", 1);
  try {
    InitSdk(PluginWorld::Context());
    ADD_FAILURE() << "no exception";
  } catch (const PluginException& e) {
    EXPECT_STREQ(e.what(), "init platform dll error");
  }
  const auto journal = world.Journal();
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[0].function, "QRV_InitDLL");
  EXPECT_EQ(journal[0].args, R"(-1, ["al-7", "2.0.0.0", "Brennick Lectern", "12.1"], non-null)");
  EXPECT_EQ(journal[1].function, "QRV_ReleaseBuffer");
  EXPECT_EQ(journal[2].function, "QRV_InitDLL");
  EXPECT_NE(journal[2].result, 0);
  // The buffer is given back after the failed start as well, before the exception reaches the
  // caller.
  EXPECT_EQ(journal[3].function, "QRV_ReleaseBuffer");
}

TEST(StartSdk, HandsAFailureToTheAutomaticSignInCallbackOnTheCallingThread) {
  PluginWorld world;
  CQuorvaultLoginPlugin& plugin = world.Plugin();
  ::setenv("QRVSDK_FAIL", "QRV_InitDLL", 1);
  EXPECT_FALSE(plugin.StartSdk());  // no callback installed: nothing to tell

  Reported reported;
  plugin.SetAutoLoginCallback(Record, &reported);
  EXPECT_FALSE(plugin.StartSdk());
  ASSERT_EQ(reported.errors, std::vector<std::string>{"init platform dll error"});
  EXPECT_EQ(reported.thread, std::this_thread::get_id());

  ::unsetenv("QRVSDK_FAIL");
  EXPECT_TRUE(plugin.StartSdk());
  // Still the one earlier report: a successful start does not call the callback.
  EXPECT_EQ(reported.errors.size(), 1u);
}

TEST(GetServiceUrl, StartsTheSdkBeforeEachLookupAndIsEmptyOnEveryFailure) {
  PluginWorld world;
  CQuorvaultLoginPlugin& plugin = world.Plugin();
  world.ClearJournal();
  // The host is the recorded one, although the SDK's settings name another as current, because
  // initialisation made it current. It replaces {host} in {host}/api/user/info.
  EXPECT_EQ(plugin.GetServiceUrl("qrv_users"), L"https://cws.rec.example/api/user/info");
  const auto journal = world.Journal();
  ASSERT_GE(journal.size(), 3u);
  EXPECT_EQ(journal[0].function, "QRV_InitDLL");
  EXPECT_EQ(journal[2].function, "QRV_GetWebServiceURL");
  EXPECT_EQ(journal[2].args, R"("qrv_users", non-null)");

  EXPECT_EQ(plugin.GetServiceUrl("qrv_no_such_service"), L"");
  ::setenv("QRVSDK_FAIL", "QRV_InitDLL", 1);
  EXPECT_EQ(plugin.GetServiceUrl("qrv_users"), L"");
}

TEST(GetServiceUrl, RaisesWithoutAHostContext) {
  PluginWorld world;
  world.Plugin();  // the library object now exists for the process
  // Releasing the instance drops its host context while the SDK stays loaded, so the exception
  // below comes from the missing context. Unlike the failures above, this one is not turned into
  // an empty text.
  CQuorvaultLoginPlugin::ReleaseInstance();
  CQuorvaultLoginPlugin* fresh = CQuorvaultLoginPlugin::GetInstance().get();
  EXPECT_THROW(fresh->GetServiceUrl("qrv_users"), PluginException);
}

}  // namespace
