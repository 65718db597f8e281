#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/plugin_exception.h"
#include "service_sdk/sdk_loader.h"
#include "tests/plugin/plugin_world.h"

namespace {

using plugin_test::PluginWorld;

struct Reported {
  std::vector<std::string> errors;
  std::thread::id thread;
};

void Record(SessionRecord* session, const char* error, void* userData) {
  auto* reported = static_cast<Reported*>(userData);
  EXPECT_EQ(session, nullptr);
  reported->errors.emplace_back(error == nullptr ? "(null)" : error);
  reported->thread = std::this_thread::get_id();
}

TEST(InitSdk, PassesTheClientBlockAndAlwaysGivesTheBufferBack) {
  PluginWorld world;
  world.Plugin();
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
  EXPECT_EQ(journal[3].function, "QRV_ReleaseBuffer");
}

// The host's texts travel unescaped in a header line and a query: one with a control character
// is refused before anything of it is kept, and a later plain context initialises.
TEST(InitPlugin, RefusesHostTextsWithControlCharacters) {
  struct Case {
    const char* name;
    HostContext context;
  };
  const HostContext plain = PluginWorld::Context();
  auto with = [&](auto change) {
    HostContext context = plain;
    change(context);
    return context;
  };
  const Case cases[] = {
      {"a header line in the name", with([](HostContext& c) { c.an += L"\r\nX-Injected: yes"; })},
      {"a line feed in the version", with([](HostContext& c) { c.av += "\n"; })},
      {"a lone carriage return in the client value", with([](HostContext& c) { c.al += "\r"; })},
      {"a nul in the client value", with([](HostContext& c) { c.al += std::string(1, '\0') + "x"; })},
      {"a tab", with([](HostContext& c) { c.av = "12\t1"; })},
      {"DEL", with([](HostContext& c) { c.al += "\x7f"; })},
      {"a C1 line break in UTF-8", with([](HostContext& c) { c.av += "\xc2\x85"; })},
      {"a C1 character in the name", with([](HostContext& c) { c.an += L"\x9b"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginWorld world;
    EXPECT_EQ(QRV_InitLoginDLL(const_cast<HostContext*>(&c.context)), 0);
    EXPECT_FALSE(CQuorvaultLoginPlugin::GetInstance()->HostContextCopy()) << "nothing kept";
    EXPECT_EQ(QRV_AutoLoginAsync(nullptr, nullptr), 0);
  }
  PluginWorld world;
  HostContext accented = with([](HostContext& c) { c.an = L"Brennick L\u00e9ctern \u2013 12"; });
  EXPECT_EQ(QRV_InitLoginDLL(&accented), 1) << "letters beyond ASCII are no control characters";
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
  EXPECT_EQ(reported.errors.size(), 1u);
}

TEST(GetServiceUrl, StartsTheSdkBeforeEachLookupAndIsEmptyOnEveryFailure) {
  PluginWorld world;
  CQuorvaultLoginPlugin& plugin = world.Plugin();
  world.ClearJournal();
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
  CQuorvaultLoginPlugin::ReleaseInstance();
  CQuorvaultLoginPlugin* fresh = CQuorvaultLoginPlugin::GetInstance().get();
  EXPECT_THROW(fresh->GetServiceUrl("qrv_users"), PluginException);
}

}  // namespace
