#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/plugin_exception.h"
#include "common/sign_in_window_protocol.h"
#include "service_sdk/sdk_loader.h"
#include "plugin_world.h"

namespace {

using plugin_test::PluginWorld;
using plugin_test::SdkConfig;
using qrvsdk::testing::SplitArgs;

// Initialises a new plug-in instance with the given context instead of the world's own. The world
// is a parameter only so that a caller must have one alive. The check is an EXPECT because a fatal
// assertion cannot be used in a function that returns a value.
CQuorvaultLoginPlugin& PluginWith(const PluginWorld& world, HostContext context) {
  CQuorvaultLoginPlugin::ReleaseInstance();
  CQuorvaultLoginPlugin* plugin = CQuorvaultLoginPlugin::GetInstance().get();
  EXPECT_TRUE(plugin->InitPlugin(context));
  (void)world;
  return *plugin;
}

// Sets the host in the SDK directly, past SwitchHost and its checks, so it can also set an empty
// one. Call it after the plug-in is initialised: that loads the SDK and would otherwise replace
// this host.
void SetCurrentHost(const std::wstring& host) { SdkLibrary()->QRV_SetCurrentHost(host.c_str()); }

TEST(RecordedHost, NamesTheClientByTheLastComponentOfItsRegistryPath) {
  struct Case {
    const char* name;
    std::string registryPath;
    std::string clientBlock;
  };
  // The last component is split at its last blank: Brennick Lectern Pro 9 gives the name Brennick
  // Lectern Pro and the version 9. Without a separator, a component after it or a blank to split
  // at, the context's own name and version are passed. The first two entries of the block do not
  // depend on the path.
  const Case cases[] = {
      {"name and version", "HKEY_CURRENT_USER\\Software\\Brennick\\Lectern 12.1",
       R"(["al-7", "2.0.0.0", "Lectern", "12.1"])"},
      {"several blanks split at the last", "HKEY_CURRENT_USER\\Software\\Brennick Lectern Pro 9",
       R"(["al-7", "2.0.0.0", "Brennick Lectern Pro", "9"])"},
      {"no blank keeps the host's values", "HKEY_CURRENT_USER\\Software\\Lectern",
       R"(["al-7", "2.0.0.0", "Brennick Lectern", "12.1"])"},
      {"no separator keeps the host's values", "Lectern 12.1",
       R"(["al-7", "2.0.0.0", "Brennick Lectern", "12.1"])"},
      {"a trailing separator keeps the host's values", "HKEY_CURRENT_USER\\Software\\Lectern 1\\",
       R"(["al-7", "2.0.0.0", "Brennick Lectern", "12.1"])"},
      {"empty path keeps the host's values", "", R"(["al-7", "2.0.0.0", "Brennick Lectern", "12.1"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginWorld world;
    HostContext context = PluginWorld::Context();
    context.registryPath = c.registryPath;
    PluginWith(world, context);
    const auto calls = world.Calls("QRV_GetRecordedHost");
    // Initialisation asks for the recorded host exactly once, so the single entry belongs to this
    // case's context.
    ASSERT_EQ(calls.size(), 1u);
    const auto args = SplitArgs(calls[0].args);
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], c.clientBlock);
    EXPECT_EQ(args[2], "\"\"");
    EXPECT_EQ(args[3], "0");
  }
}

TEST(RecordedHost, BecomesTheCurrentHostAtInitialisationEvenWhenThereIsNone) {
  {
    PluginWorld world;
    world.Plugin();
    const auto set = world.Calls("QRV_SetCurrentHost");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].args, "\"https://cws.rec.example\"");
  }
  {
    PluginWorld world;
    // Replaces the whole settings file, so no recorded host is left. It has to happen before
    // Plugin(), which reads that host.
    world.WriteSdkConfig("current_host = https://cws.cur.example\n");
    world.Plugin();
    const auto set = world.Calls("QRV_SetCurrentHost");
    ASSERT_EQ(set.size(), 1u);
    // The empty text is still handed to the SDK, so the current host from the settings does not
    // survive initialisation.
    EXPECT_EQ(set[0].args, "\"\"");
  }
}

TEST(SwitchHost, ChangesTheCurrentHostOnlyForAnotherNonEmptyHostAndRestartsTheSdk) {
  PluginWorld world;
  CQuorvaultLoginPlugin& plugin = world.Plugin();
  SetCurrentHost(L"https://cws.one.example");
  world.ClearJournal();

  EXPECT_FALSE(plugin.SwitchHost(L""));
  // Neither an empty host nor the one already current counts as a change.
  EXPECT_FALSE(plugin.SwitchHost(L"https://cws.one.example"));
  EXPECT_TRUE(world.Calls("QRV_SetCurrentHost").empty());

  // Hosts are compared with regard to case, so ONE is another host than one.
  EXPECT_TRUE(plugin.SwitchHost(L"https://cws.ONE.example"));
  const auto set = world.Calls("QRV_SetCurrentHost");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].args, "\"https://cws.ONE.example\"");
  // One start in all since the journal was emptied: the two refused switches did not restart the
  // SDK.
  EXPECT_EQ(world.Calls("QRV_InitDLL").size(), 1u);
}

TEST(SwitchHost, RaisesTheSdkFailures) {
  struct Case {
    const char* failing;
    const char* message;
  };
  const Case cases[] = {{"QRV_GetCurrentHost", "Get Current Host error"},
                        {"QRV_InitDLL", "init platform dll error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    PluginWorld world;
    // The plug-in is initialised before the failure is switched on, so the failure strikes
    // SwitchHost and not the initialisation.
    CQuorvaultLoginPlugin& plugin = world.Plugin();
    ::setenv("QRVSDK_FAIL", c.failing, 1);
    try {
      plugin.SwitchHost(L"https://cws.two.example");
      ADD_FAILURE() << "no exception";
    } catch (const PluginException& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.kind(), "error");
    }
  }
}

TEST(AuthServerUrl, IsDerivedFromTheSignOutAddressOrElseFromTheCurrentHost) {
  // Leaves out the sign-out service, so its lookup finds nothing and the address has to come from
  // the current host.
  const std::string withoutSignOut = "recorded_host = https://cws.rec.example\n"
                                     "service.qrv_users = {host}/api/user/info\n";
  struct Case {
    const char* name;
    std::string config;
    std::wstring currentHost;
    std::wstring authServer;
  };
  const Case cases[] = {
      {"sign-out address keeps scheme and host, drops port and path",
       SdkConfig("https://cws.rec.example", "x"), L"https://cws.cur.example:8443",
       L"https://cws.cur.example"},
      {"sign-out address over http", SdkConfig("x", "x"), L"http://127.0.0.1:9000",
       L"http://127.0.0.1"},
      {"an IPv6 sign-out address keeps the brackets of its host", SdkConfig("x", "x"),
       L"https://[::1]:8443", L"https://[::1]"},
      {"sign-out address that does not crack gives nothing",
       "recorded_host = x\nservice.qrv_user_signout = no address\n", L"x", L""},
      {"every cws. becomes cas.", withoutSignOut, L"https://cws.a.cws.example",
       L"https://cas.a.cas.example"},
      {"www becomes cas without cws.", withoutSignOut, L"https://www.example", L"https://cas.example"},
      {"cws. wins over www", withoutSignOut, L"https://cws.www.example", L"https://cas.www.example"},
      {"neither is kept as it is", withoutSignOut, L"https://docs.example", L"https://docs.example"},
      {"the configuration server's default", withoutSignOut, L"https://cfg.quorvault.com",
       L"https://cas.quorvault.com"},
      {"the web-service server's default", withoutSignOut, L"https://cws.quorvault.com",
       L"https://cas.quorvault.com"},
      {"no current host", withoutSignOut, L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginWorld world;
    world.WriteSdkConfig(c.config);
    CQuorvaultLoginPlugin& plugin = world.Plugin();
    // Has to follow Plugin(), which has just made the recorded host current.
    SetCurrentHost(c.currentHost);
    EXPECT_EQ(plugin.GetAuthServerUrl(), c.authServer);
  }
}

TEST(AuthServerUrl, RaisesWhenTheCurrentHostCannotBeRead) {
  PluginWorld world;
  // With no sign-out service in the settings, the derivation must read the current host, which is
  // the call made to fail below.
  world.WriteSdkConfig("recorded_host = https://cws.rec.example\n");
  CQuorvaultLoginPlugin& plugin = world.Plugin();
  ::setenv("QRVSDK_FAIL", "QRV_GetCurrentHost", 1);
  // The inner handler checks the text and throws again, so that EXPECT_THROW still sees the
  // exception and its type.
  EXPECT_THROW(
      {
        try {
          plugin.GetAuthServerUrl();
        } catch (const PluginException& e) {
          EXPECT_STREQ(e.what(), "Get Current Host error");
          throw;
        }
      },
      PluginException);
}

struct CookieCall {
  std::wstring url;
  std::wstring data;
  std::uint32_t flags;
};

class RecordingStore final : public BrowserCookieStore {
 public:
  explicit RecordingStore(std::uint32_t answer = 7) : answer_(answer) {}
  std::uint32_t SetBrowserCookie(const std::wstring& url, const std::wstring& data, std::uint32_t flags) override {
    calls.push_back({url, data, flags});
    return answer_;
  }
  std::vector<CookieCall> calls;

 private:
  std::uint32_t answer_;
};

TEST(ClearAuthCookie, ExpiresTheTicketCookieOfTheAuthenticationServer) {
  PluginWorld world;
  CQuorvaultLoginPlugin& plugin = world.Plugin();
  SetCurrentHost(L"https://cws.cur.example");
  RecordingStore store;
  EXPECT_EQ(plugin.ClearAuthCookie(store), 7u);
  ASSERT_EQ(store.calls.size(), 1u);
  EXPECT_EQ(store.calls[0].url, L"https://cws.cur.example");
  EXPECT_EQ(store.calls[0].data, L" CASTGC=;Path=/cas/;Expires=Fri,01 Jan 2021 00:00:00 GMT");
  EXPECT_EQ(store.calls[0].flags, sign_in_window::kCookieHttpOnly);
}

TEST(ClearAuthCookie, MakesNoCallWithoutAnAddress) {
  PluginWorld world;
  world.WriteSdkConfig("recorded_host = https://cws.rec.example\n");
  CQuorvaultLoginPlugin& plugin = world.Plugin();
  SetCurrentHost(L"");
  RecordingStore store;
  EXPECT_EQ(plugin.ClearAuthCookie(store), 0u);
  EXPECT_TRUE(store.calls.empty());
}

TEST(ClearAuthCookie, AStoreThatRefusesTheCookieIsReportedAsNothingSet) {
  PluginWorld world;
  CQuorvaultLoginPlugin& plugin = world.Plugin();
  SetCurrentHost(L"https://cws.cur.example");
  RecordingStore refusing(0);
  EXPECT_EQ(plugin.ClearAuthCookie(refusing), 0u);
  EXPECT_EQ(refusing.calls.size(), 1u);
}

}  // namespace
