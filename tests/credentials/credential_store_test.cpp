/*
 * Checks where and in what form the plug-in keeps remembered sign-in values, and what callers see
 * when the registry or the SDK fails them. Most tests set up a PluginWorld, get the plug-in from
 * PluginOn, and then compare two routes to the same value: the plug-in's own saves and loads, and
 * direct reads or writes of the registry key below. The plug-in instance and the SDK library
 * belong to the whole process, so PluginOn replaces the instance for each setup, and one test
 * relies on a process in which the library was not loaded before.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "common/plugin_exception.h"
#include "credentials/credential_store.h"
#include "credentials/password_protection.h"
#include "credentials/registry_text.h"
#include "service_sdk/sdk_loader.h"
#include "tests/plugin/plugin_world.h"
#include "tests/support/held_lock.h"

namespace {

using plugin_test::PluginWorld;
using plugin_test::SetRegistryText;
using platform::registry::Root;

// Gives a newly initialised plug-in for one registry path and one current host. The order matters:
// the old instance goes before the new one is asked for, and the SDK library is there to take the
// host only after InitPlugin has succeeded.
CQuorvaultLoginPlugin& PluginOn(const PluginWorld& world, const std::string& registryPath,
                                const std::wstring& currentHost) {
  CQuorvaultLoginPlugin::ReleaseInstance();
  HostContext context = PluginWorld::Context();
  context.registryPath = registryPath;
  CQuorvaultLoginPlugin* plugin = CQuorvaultLoginPlugin::GetInstance().get();
  EXPECT_TRUE(plugin->InitPlugin(context));
  SdkLibrary()->QRV_SetCurrentHost(currentHost.c_str());
  // Cleared last, so that the journal holds only the SDK calls of the test itself; tests that
  // expect an empty journal or an exact number of calls depend on it.
  world.ClearJournal();
  return *plugin;
}

// Reads the stored form past the plug-in, still protected where it was saved so. A failed read
// gives "(missing)", which keeps it apart from a value that is stored but empty.
std::wstring StoredText(const std::wstring& key, const std::wstring& name) {
  const RegistryRead read = ReadRegistryString(Root::CurrentUser, key, name, 4096);
  return read.ok ? read.text : L"(missing)";
}

TEST(CredentialStore, KeepsEachHostsValuesBelowTheHostKey) {
  struct Case {
    const char* name;
    std::string registryPath;
    std::wstring currentHost;
    std::wstring hostKey;
  };
  const Case cases[] = {
      {"https host", "HKEY_CURRENT_USER\\Software\\Lectern", L"https://cws.example.com",
       L"Software\\Lectern\\plugins\\cws.example.com\\"},
      {"an http host loses eight characters too", "HKEY_CURRENT_USER\\Software\\Lectern",
       L"http://cws.example.com", L"Software\\Lectern\\plugins\\ws.example.com\\"},
      {"a path without the root's name is used whole", "HKEY_LOCAL_MACHINE\\Software\\Lectern",
       L"https://h", L"HKEY_LOCAL_MACHINE\\Software\\Lectern\\plugins\\h\\"},
      {"the first root name is where the key starts", "x\\HKEY_CURRENT_USER\\A", L"https://h",
       L"A\\plugins\\h\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginWorld world;
    CQuorvaultLoginPlugin& plugin = PluginOn(world, c.registryPath, c.currentHost);
    plugin.SaveRememberedEmail(L"ada@example.test");
    plugin.SaveRememberedToken(L"token-ada");
    plugin.SaveRememberedPassword(L"p\u00E4ssword");
    EXPECT_EQ(StoredText(c.hostKey, L"KeyLoginedUserEmail"), L"ada@example.test");
    EXPECT_EQ(UnprotectText(StoredText(c.hostKey, L"KeyLoginedAutoKey")), L"token-ada");
    EXPECT_EQ(UnprotectText(StoredText(c.hostKey, L"KeyLoginedAutoWord")), L"p\u00E4ssword");
    // The load is compared for the e-mail and the token; the password is checked only in its
    // stored form above.
    const RememberedSignIn remembered = plugin.LoadRememberedSignIn();
    EXPECT_EQ(remembered.email, L"ada@example.test");
    EXPECT_EQ(remembered.token, L"token-ada");
  }
}

TEST(CredentialStore, KeepsTheServiceHostOncePerHostApplication) {
  PluginWorld world;
  CQuorvaultLoginPlugin& plugin =
      PluginOn(world, "HKEY_CURRENT_USER\\Software\\Lectern", L"https://cws.one.example");
  // The saved host differs from the current one on purpose: the value must land below the fixed
  // QVLTServer name and not below cws.one.example.
  plugin.SaveServiceHost(L"https://cws.two.example");
  EXPECT_EQ(StoredText(L"Software\\Lectern\\plugins\\QVLTServer\\", L"KeyLoginedService"),
            L"https://cws.two.example");
  EXPECT_TRUE(world.Journal().empty());  // the service host key needs no current host
}

TEST(CredentialStore, StoresTheTokenProtectedNeverAsItIs) {
  PluginWorld world;
  CQuorvaultLoginPlugin& plugin =
      PluginOn(world, "HKEY_CURRENT_USER\\Software\\Lectern", L"https://h");
  plugin.SaveRememberedToken(L"token-ada");
  const std::wstring stored = StoredText(L"Software\\Lectern\\plugins\\h\\", L"KeyLoginedAutoKey");
  // This equality needs ProtectText to give the same result each time for the same text; a
  // protection with a random part would have to be checked by decoding instead.
  EXPECT_EQ(stored, ProtectText(L"token-ada"));
  EXPECT_EQ(stored.find(L"token-ada"), std::wstring::npos);
}

TEST(CredentialStore, WithoutARegistryPathTouchesNeitherTheRegistryNorTheSdk) {
  PluginWorld world;
  // An empty registry path turns the saves into silent no-ops and the load into empty values. The
  // empty journal shows that not even the current host was asked for.
  CQuorvaultLoginPlugin& plugin = PluginOn(world, "", L"https://h");
  plugin.SaveServiceHost(L"https://h");
  plugin.SaveRememberedEmail(L"e");
  plugin.SaveRememberedToken(L"t");
  plugin.SaveRememberedPassword(L"p");
  const RememberedSignIn remembered = plugin.LoadRememberedSignIn();
  EXPECT_EQ(remembered.email, L"");
  EXPECT_EQ(remembered.token, L"");
  EXPECT_TRUE(world.Journal().empty());
}

TEST(CredentialStore, AFailingCurrentHostGivesAnEmptyHostName) {
  PluginWorld world;
  CQuorvaultLoginPlugin& plugin =
      PluginOn(world, "HKEY_CURRENT_USER\\Software\\Lectern", L"https://h");
  ::setenv("QRVSDK_FAIL", "QRV_GetCurrentHost", 1);
  // The failed lookup leaves nothing between the two separators after plugins. The lookup happens
  // once here and once more in the save below, which is why two buffer releases are expected at
  // the end.
  EXPECT_EQ(plugin.RememberedValuesKey(), L"Software\\Lectern\\plugins\\\\");
  // The save is not refused without a host name; its value lands below the key with the empty
  // name.
  plugin.SaveRememberedEmail(L"nobody@example.test");
  ::unsetenv("QRVSDK_FAIL");
  EXPECT_EQ(StoredText(L"Software\\Lectern\\plugins\\\\", L"KeyLoginedUserEmail"),
            L"nobody@example.test");
  // The host name's pointer goes back to the library whatever the lookup answered.
  EXPECT_EQ(world.Calls("QRV_ReleaseBuffer2").size(), 2u);
}

// The protected token of a given stored length: its protected form, then spaces, which the
// decoding skips.
std::wstring ProtectedTokenOfLength(const std::wstring& token, size_t length) {
  std::wstring stored = ProtectText(token);
  // A protected form longer than the wanted length would be cut by the resize below and would no
  // longer decode to the token.
  EXPECT_LE(stored.size(), length);
  stored.resize(length, L' ');
  return stored;
}

// The limits count stored characters: 1024 for the e-mail and 2096 for the token in its protected
// form. One character more makes the value read as empty; it is not shortened to fit.
TEST(CredentialStore, LoadsOnlyWhatFitsAndIsText) {
  const std::wstring token(1500, L't');  // protected in fewer than 2096 characters
  struct Case {
    const char* name;
    const wchar_t* value;
    std::wstring stored;
    platform::registry::ValueType type;
    std::wstring loaded;
  };
  // The cases reuse this pointer, and the last check of the loop compares pointers, not text, to
  // choose between e-mail and token. A case that spelled the name out again could be taken for a
  // token case.
  const wchar_t* const email = L"KeyLoginedUserEmail";
  const wchar_t* const protectedToken = L"KeyLoginedAutoKey";
  const Case cases[] = {
      {"exactly 1024 characters", email, std::wstring(1024, L'e'), platform::registry::kRegSz,
       std::wstring(1024, L'e')},
      {"1025 characters read as nothing", email, std::wstring(1025, L'e'), platform::registry::kRegSz, L""},
      {"not text", email, L"x", platform::registry::kRegDword, L""},
      {"an inner zero ends the text", email, std::wstring(L"ada\0rest", 8), platform::registry::kRegSz, L"ada"},
      // Both values come from one read of the hive; each keeps its own limit there.
      {"a token stored in exactly 2096 characters", protectedToken, ProtectedTokenOfLength(token, 2096),
       platform::registry::kRegSz, token},
      {"a token stored in 2097 characters reads as nothing", protectedToken, ProtectedTokenOfLength(token, 2097),
       platform::registry::kRegSz, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginWorld world;
    CQuorvaultLoginPlugin& plugin =
        PluginOn(world, "HKEY_CURRENT_USER\\Software\\Lectern", L"https://h");
    // SetRegistryText writes text, so the case with another type sets its raw bytes directly, and
    // its stored text goes unused.
    if (c.type == platform::registry::kRegDword) {
      auto key = platform::registry::CreateKey(Root::CurrentUser, L"Software\\Lectern\\plugins\\h",
                                               platform::registry::kKeyWrite);
      const std::uint8_t four[4] = {1, 2, 3, 4};
      ASSERT_EQ(platform::registry::SetValue(key.key, c.value, c.type, four), 0);
    } else {
      SetRegistryText(Root::CurrentUser, L"Software\\Lectern\\plugins\\h", c.value, c.stored);
    }
    const RememberedSignIn remembered = plugin.LoadRememberedSignIn();
    EXPECT_EQ(c.value == email ? remembered.email : remembered.token, c.loaded);
  }
}

// Each value's key is named anew: a host switched between the two namings gives each value from
// its own host's key, never both from one of them.
TEST(CredentialStore, AHostSwitchedBetweenTheTwoNamingsReadsEachValueFromItsOwnKey) {
  PluginWorld world;
  ProtectionKeys keys;
  const std::string path = "HKEY_CURRENT_USER\\Software\\Lectern";
  // Each host gets only one of the two values. A load that took both from one key would therefore
  // find either the e-mail or the token empty.
  CredentialStore(path, [] { return std::wstring(L"https://one"); }, keys).SaveRememberedEmail(L"one@example.test");
  CredentialStore(path, [] { return std::wstring(L"https://two"); }, keys).SaveRememberedToken(L"token-two");
  int namings = 0;
  // The first naming answers one and every later naming two, so the expected result also fixes the
  // order: the e-mail's key is named before the token's.
  const CredentialStore switching(
      path, [&] { return std::wstring(namings++ == 0 ? L"https://one" : L"https://two"); }, keys);
  const RememberedSignIn remembered = switching.LoadRememberedSignIn();
  EXPECT_EQ(remembered.email, L"one@example.test");
  EXPECT_EQ(remembered.token, L"token-two");
  // Constructing the store must not ask for the host, and the load must ask exactly once for each
  // value.
  EXPECT_EQ(namings, 2);
}

// Loading is not free of side effects: the key of a host with nothing saved exists afterwards. A
// load that only opened keys would fail here.
TEST(CredentialStore, ReadingAnUnknownHostLeavesItsEmptyKeyBehind) {
  PluginWorld world;
  CQuorvaultLoginPlugin& plugin =
      PluginOn(world, "HKEY_CURRENT_USER\\Software\\Lectern", L"https://new.example");
  EXPECT_EQ(plugin.LoadRememberedSignIn().email, L"");
  EXPECT_EQ(platform::registry::OpenKey(Root::CurrentUser, L"Software\\Lectern\\plugins\\new.example",
                                        platform::registry::kKeyRead)
                .code,
            platform::registry::kSuccess);
}

TEST(CredentialStore, ADamagedTokenLoadsAsGarbageOrNothingNeverAnError) {
  PluginWorld world;
  CQuorvaultLoginPlugin& plugin =
      PluginOn(world, "HKEY_CURRENT_USER\\Software\\Lectern", L"https://h");
  // Planted past the plug-in, so the load meets a text that ProtectText did not make. It must come
  // out as an empty token without an exception.
  SetRegistryText(Root::CurrentUser, L"Software\\Lectern\\plugins\\h", L"KeyLoginedAutoKey", L"@@@");
  EXPECT_EQ(plugin.LoadRememberedSignIn().token, L"");
}

TEST(CredentialStore, WithoutTheSdkEveryHostOperationRaises) {
  PluginWorld world;
  // No initialisation: the library object does not exist in this process yet.
  ASSERT_EQ(SdkLibrary(), nullptr) << "run through ctest: one process per test";
  // PluginOn is of no use here, as it expects InitPlugin to succeed and then calls into the
  // library.
  CQuorvaultLoginPlugin* plugin = CQuorvaultLoginPlugin::GetInstance().get();
  HostContext context = PluginWorld::Context();
  context.an = L"Nothing Installed";
  // The install path leads nowhere, so initialisation finds no library and returns false.
  SetRegistryText(Root::LocalMachine, plugin_test::kViewerKey, L"InstallPath", L"/nonexistent");
  EXPECT_FALSE(plugin->InitPlugin(context));
  EXPECT_THROW(plugin->LoadRememberedSignIn(), PluginException);
  EXPECT_THROW(plugin->SaveRememberedEmail(L"e"), PluginException);
  EXPECT_THROW(plugin->SaveRememberedToken(L"t"), PluginException);
  // The service host's key has a fixed name, so saving it needs no current host and works without
  // the library.
  EXPECT_NO_THROW(plugin->SaveServiceHost(L"https://h"));
}

// What an operation raised; "(nothing)" when it returned.
std::string RaisedBy(const std::function<void()>& operation) {
  // Only PluginException is turned into text; another exception leaves this function and fails the
  // test that called it.
  try {
    operation();
  } catch (const PluginException& e) {
    return e.what();
  }
  return "(nothing)";
}

// A hive that cannot be read is no empty hive: read as one it would pass for "nothing remembered"
// and the automatic sign-in would say "token is null". The loads say what the registry said;
// the saves raise as for any failed write. Neither waits long for a hive another process holds.
TEST(CredentialStore, AHiveThatCannotBeReadIsReportedNotTakenForAnEmptyOne) {
  using Operation = std::function<void(CQuorvaultLoginPlugin&)>;
  const Operation load = [](CQuorvaultLoginPlugin& p) { p.LoadRememberedSignIn(); };
  const Operation saveEmail = [](CQuorvaultLoginPlugin& p) { p.SaveRememberedEmail(L"ada@example.test"); };
  const Operation saveToken = [](CQuorvaultLoginPlugin& p) { p.SaveRememberedToken(L"token-ada"); };
  const Operation saveHost = [](CQuorvaultLoginPlugin& p) { p.SaveServiceHost(L"https://h"); };
  struct Case {
    const char* name;
    bool heldElsewhere;  // else the hive file is damaged
    Operation operation;
    // The exact message is part of the check. Token and service host have no wording of their own:
    // they fail with "save password is error" and "save email is error".
    std::string raised;
  };
  const Case cases[] = {
      {"remembered values from a held hive", true, load, "read registry err code: 170"},
      {"e-mail into a held hive", true, saveEmail, "save email is error"},
      {"token into a held hive", true, saveToken, "save password is error"},
      {"service host into a held hive", true, saveHost, "save email is error"},
      {"remembered values from a damaged hive", false, load, "read registry err code: 1015"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginWorld world;
    // Set up while the hive is still usable, so that the held or damaged file meets the operation
    // under test and not the initialisation.
    CQuorvaultLoginPlugin& plugin = PluginOn(world, "HKEY_CURRENT_USER\\Software\\Lectern", L"https://h");
    // Another process made the user's hive and holds it, or the file is no database at all.
    const auto hive = world.Root() / "registry" / "user.db";
    // An empty file still counts as a new database for SQLite, so only the lock stands in the way
    // there, while 4096 letters are no database at all. The stream is a temporary that closes at
    // the end of this statement, so the content is on file before the lock is taken.
    std::ofstream(hive) << (c.heldElsewhere ? "" : std::string(4096, 'x'));
    // Declared after the world, so the lock is released before the world goes at the end of each
    // round.
    std::optional<test_support::LockHeldElsewhere> lock;
    if (c.heldElsewhere) {
      lock.emplace(hive);
      ASSERT_TRUE(lock->Held());
    }
    // Started after the lock is in place, so the time taken to set up its holder does not count
    // against the bound.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RaisedBy([&] { c.operation(plugin); }), c.raised);
    // Catches the old four waits of ten seconds; one wait of the hive is a quarter second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
}

}  // namespace
