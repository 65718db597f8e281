// The reference QRVSDK64.dll through its nine exports, loaded by path as the plug-in loads it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "tests/sdk/sdk_fixture.h"

namespace sdk_test {
namespace {

// GoogleTest builds a new fixture object for each test, so each one loads its own copy of the
// library from its own folder, and a host set in one test is not seen in another. The folder holds
// no configuration until the test calls WriteConfig; the missing-file test relies on that.
class SdkLibraryTest : public ::testing::Test {
 protected:
  InstalledSdk sdk;
};

TEST_F(SdkLibraryTest, ServiceUrlsFillTheTemplateWithTheCurrentOrTheGivenHost) {
  sdk.WriteConfig(kStandardConfig);
  ASSERT_EQ(sdk.Init(kClientInfo).first, 0);
  ASSERT_EQ(sdk.fn().SetCurrentHost(L"https://cws.switched.example"), 0);

  struct Case {
    const char* key;
    const wchar_t* path;
  };
  for (const Case& c :
       {Case{"qrv_users", L"/api/user/info"}, Case{"qrv_user_signin_page", L"/cas/login"},
        Case{"qrv_forget_password", L"/cas/forget"}, Case{"qrv_user_signout", L"/cas/logout"}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(sdk.Url(c.key), L"https://cws.switched.example" + std::wstring(c.path));
    EXPECT_EQ(sdk.UrlOn(L"https://other.example:9000", kClientInfo, c.key),
              L"https://other.example:9000" + std::wstring(c.path));
  }
}

TEST_F(SdkLibraryTest, TemplateTakesTheHostWhereverItStandsAndKeepsTheRestOfTheLine) {
  // The recorded host must lose its trailing blanks, comment and carriage return, while "#frag",
  // which follows the text with no blank before it, stays in the value. The equals signs in
  // "?back=" and "x=1" show that a line is split at its first one.
  sdk.WriteConfig(
      "# a comment line\n"
      "   \n"
      "recorded_host = https://rec.example   # trailing comment\r\n"
      "service.twice = {host}/a?back={host}#frag\n"
      "service.fixed=https://fixed.example/x=1\n");
  ASSERT_EQ(sdk.Init(kClientInfo).first, 0);
  EXPECT_EQ(sdk.RecordedHost(kClientInfo), L"https://rec.example");
  // The file names no current_host, so the recorded host fills the template, at both places where
  // {host} stands.
  EXPECT_EQ(sdk.Url("twice"), L"https://rec.example/a?back=https://rec.example#frag");
  // This template has no {host}, so the host given, "h", leaves no trace in the result.
  EXPECT_EQ(sdk.UrlOn(L"h", kClientInfo, "fixed"), L"https://fixed.example/x=1");
}

TEST_F(SdkLibraryTest, CurrentHostComesFromTheFileUntilTheCallerSetsOne) {
  sdk.WriteConfig("recorded_host = https://rec.example\n");
  ASSERT_EQ(sdk.Init(kClientInfo).first, 0);
  EXPECT_EQ(sdk.CurrentHost(), L"https://rec.example") << "defaults to the recorded host";

  sdk.WriteConfig("recorded_host = https://rec.example\ncurrent_host = https://cur.example\n");
  ASSERT_EQ(sdk.Init(kClientInfo).first, 0);
  EXPECT_EQ(sdk.CurrentHost(), L"https://cur.example") << "a re-read follows the file";

  ASSERT_EQ(sdk.fn().SetCurrentHost(L"https://picked.example"), 0);
  EXPECT_EQ(sdk.CurrentHost(), L"https://picked.example");
  // Both hosts change in the file, but only the recorded one may change in the answers. The
  // RecordedHost check below proves that the file was read again, so the unchanged current host is
  // not just an old reading.
  sdk.WriteConfig("recorded_host = https://rec2.example\ncurrent_host = https://cur2.example\n");
  ASSERT_EQ(sdk.Init(kClientInfo).first, 0);
  EXPECT_EQ(sdk.CurrentHost(), L"https://picked.example")
      << "the caller's choice outlives re-reads";
  EXPECT_EQ(sdk.RecordedHost(kClientInfo), L"https://rec2.example");

  // Take returns a text for a successful call and nullopt for a failed one, so the empty string
  // expected next means success, unlike having no host at all.
  ASSERT_EQ(sdk.fn().SetCurrentHost(L""), 0);
  EXPECT_EQ(sdk.CurrentHost(), L"") << "an empty host is still the caller's choice";
}

TEST_F(SdkLibraryTest, MissingValuesAndUnknownKeysFailAndLeaveTheTextNull) {
  // A file with a template and no host is still valid: Init succeeds, and the lack shows only when
  // a host is asked for or needed to fill {host}.
  sdk.WriteConfig("service.qrv_users = {host}/api/user/info\n");
  ASSERT_EQ(sdk.Init(kClientInfo).first, 0);
  EXPECT_EQ(sdk.RecordedHost(kClientInfo), std::nullopt);
  EXPECT_EQ(sdk.CurrentHost(), std::nullopt);
  EXPECT_EQ(sdk.Url("qrv_users"), std::nullopt) << "no current host";
  EXPECT_EQ(sdk.UrlOn(L"", kClientInfo, "qrv_users"), std::nullopt) << "empty host";

  ASSERT_EQ(sdk.fn().SetCurrentHost(L""), 0);
  EXPECT_EQ(sdk.Url("qrv_users"), std::nullopt) << "empty current host";
  ASSERT_EQ(sdk.fn().SetCurrentHost(L"https://h.example"), 0);
  EXPECT_EQ(sdk.Url("qrv_users"), L"https://h.example/api/user/info");
  EXPECT_EQ(sdk.Url("qrv_unknown"), std::nullopt);
  EXPECT_EQ(sdk.Url("QRV_USERS"), std::nullopt) << "keys compare exactly";
  EXPECT_EQ(sdk.UrlOn(L"https://h.example", kClientInfo, "qrv_unknown"), std::nullopt);
}

TEST_F(SdkLibraryTest, ValuesAreReadAtFirstUseWithoutInit) {
  sdk.WriteConfig(kStandardConfig);
  // With no Init before it, this call itself has to load the file.
  EXPECT_EQ(sdk.RecordedHost(kClientInfo), L"https://rec.example:8443");
  EXPECT_EQ(sdk.Url("qrv_users"), L"https://cws.example/api/user/info");
}

TEST_F(SdkLibraryTest, InitRequiresTheWholeClientInfoAndReportsItsStatus) {
  sdk.WriteConfig(kStandardConfig);
  const auto [ok, status] = sdk.Init(kClientInfo);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(status, L"ready");

  // Each pass nulls one of the four entries and leaves the others filled, so a refusal can be put
  // down to that entry.
  for (int missing = 0; missing < 4; ++missing) {
    SCOPED_TRACE(missing);
    const char* info[4] = {"al", "2.0.0.0", "an", "av"};
    info[missing] = nullptr;
    EXPECT_NE(sdk.Init(info).first, 0);
  }
  // Here the array itself is null, not one of its entries.
  EXPECT_NE(sdk.Init(nullptr).first, 0);
  int value = -1;
  wchar_t* buffer = nullptr;
  EXPECT_NE(sdk.fn().InitDLL(nullptr, kClientInfo, &buffer), 0);
  // ReleaseBuffer accepts null as well, so this holds whether or not the refused call handed out a
  // status text.
  EXPECT_EQ(sdk.fn().ReleaseBuffer(buffer), 0);
  EXPECT_NE(sdk.fn().InitDLL(&value, kClientInfo, nullptr), 0);
  // Still the starting value: neither refused call may have written a result here.
  EXPECT_EQ(value, -1);

  wchar_t* host = nullptr;
  EXPECT_NE(sdk.fn().GetRecordedHost(nullptr, &host, L"", 0), 0);
  EXPECT_EQ(host, nullptr);
  EXPECT_NE(sdk.fn().GetWebServiceURL(nullptr, &host), 0);
  EXPECT_NE(sdk.fn().SetCurrentHost(nullptr), 0);
  // The refused null host must not count as a choice by the caller, so the file's current_host is
  // still the answer.
  EXPECT_EQ(sdk.CurrentHost(), L"https://cws.example");
}

TEST_F(SdkLibraryTest, MissingFileFailsInitAndLeavesNoValuesUntilItAppears) {
  const auto [missing, why] = sdk.Init(kClientInfo);
  EXPECT_NE(missing, 0);
  EXPECT_NE(why.find(L"QRVSDK64.conf"), std::wstring::npos) << "status names the file";
  EXPECT_EQ(sdk.RecordedHost(kClientInfo), std::nullopt);
  EXPECT_EQ(sdk.CurrentHost(), std::nullopt);
  // A host given by the caller does not help here, because the template itself comes from the
  // file.
  EXPECT_EQ(sdk.UrlOn(L"https://h.example", kClientInfo, "qrv_users"), std::nullopt);

  sdk.WriteConfig(kStandardConfig);
  ASSERT_EQ(sdk.Init(kClientInfo).first, 0);
  EXPECT_EQ(sdk.RecordedHost(kClientInfo), L"https://rec.example:8443");
  EXPECT_EQ(sdk.CurrentHost(), L"https://cws.example");
}

TEST_F(SdkLibraryTest, MalformedFileFailsInitNamesTheLineAndDropsEarlierValues) {
  struct Case {
    const char* name;
    const char* text;
    // A fragment looked for inside the status text, not the whole text.
    const wchar_t* complaint;
  };
  const Case cases[] = {
      {"no equals sign", "recorded_host = https://a\nservice.qrv_users {host}/x\n", L"line 2"},
      {"empty name", "= https://a\n", L"line 1"},
      {"empty value", "recorded_host =   # nothing\n", L"line 1"},
      {"unknown name", "\n\nrecorded_hots = https://a\n", L"line 3: unknown name 'recorded_hots'"},
      {"repeated host", "recorded_host = https://a\nrecorded_host = https://b\n",
       L"line 2: repeated"},
      {"repeated key", "service.k = {host}/1\nservice.k = {host}/2\n", L"line 2: repeated"},
      {"service without key", "service. = {host}/x\n", L"line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good file is loaded first so that there are values to drop. SetCurrentHost is not called,
    // since a host chosen that way would outlive the file.
    sdk.WriteConfig(kStandardConfig);
    ASSERT_EQ(sdk.Init(kClientInfo).first, 0);
    sdk.WriteConfig(c.text);
    const auto [result, why] = sdk.Init(kClientInfo);
    EXPECT_NE(result, 0);
    EXPECT_NE(why.find(c.complaint), std::wstring::npos) << why;
    EXPECT_EQ(sdk.RecordedHost(kClientInfo), std::nullopt);
    EXPECT_EQ(sdk.UrlOn(L"https://h.example", kClientInfo, "qrv_users"), std::nullopt);
    EXPECT_EQ(sdk.CurrentHost(), std::nullopt) << "the file's host went with the file";
  }
}

// The file is read again only when its stamp changed, so an edit must change the stamp even when
// it keeps the size and the second: rewritten in place a moment later, or replaced by a rename
// with the very same modification time.
TEST(SdkConfigChanges, AnEditKeepingTheSizeAndTheSecondIsSeenAtTheNextCall) {
  namespace fs = std::filesystem;
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    bool byRename;
  };
  for (const Case& c : {Case{"rewritten in place", false}, Case{"replaced by a rename", true}}) {
    SCOPED_TRACE(c.name);
    // Built inside the loop, so the second case starts with a newly loaded library and no
    // remembered stamp.
    const InstalledSdk sdk;
    const fs::path file = sdk.folder() / "QRVSDK64.conf";
    sdk.WriteConfig("recorded_host = https://aaa.example\n");
    // Cutting to the whole second and adding 100 ms leaves room for the later edit: a time of
    // 5.734 s becomes 5.100 s, and the rewrite is stamped 5.300 s, still within the same second.
    const auto stamp = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(file)) + 100ms;
    fs::last_write_time(file, stamp);
    // Init comes after the time is set, so the stamp the library remembers is the adjusted one.
    ASSERT_EQ(sdk.Init(kClientInfo).first, 0);
    ASSERT_EQ(sdk.CurrentHost(), L"https://aaa.example");

    // "bbb" replaces "aaa", so the text keeps its length and the size cannot give the edit away.
    const std::string edited = "recorded_host = https://bbb.example\n";
    if (c.byRename) {
      // The new file is written beside the old one, so it has a different inode; size and
      // modification time are the same on purpose.
      const fs::path side = sdk.folder() / "QRVSDK64.conf.new";
      std::ofstream(side, std::ios::binary) << edited;
      fs::last_write_time(side, stamp);
      fs::rename(side, file);
    } else {
      sdk.WriteConfig(edited);
      fs::last_write_time(file, stamp + 200ms);
    }
    // Asked before Init, so an ordinary getter has to notice the edit by itself.
    EXPECT_EQ(sdk.CurrentHost(), L"https://bbb.example");
    EXPECT_EQ(sdk.Init(kClientInfo).first, 0);
    EXPECT_EQ(sdk.RecordedHost(kClientInfo), L"https://bbb.example");
  }
}

// A failed read is kept with the stamp of what it read: while the file stays as it was, every
// QRV_InitDLL answers the same failure, and the first call after a fix reads the fixed file.
TEST(SdkConfigChanges, ABrokenFileStaysBrokenUntilItIsFixed) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file at all
    const wchar_t* complaint;
  };
  const Case cases[] = {
      {"missing", std::nullopt, L"cannot read"},
      {"malformed", "recorded_hots = https://a\n", L"line 1: unknown name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InstalledSdk sdk;
    if (c.text) sdk.WriteConfig(*c.text);
    const auto first = sdk.Init(kClientInfo);
    EXPECT_EQ(first.first, 4) << "the configuration is unusable";
    EXPECT_NE(first.second.find(c.complaint), std::wstring::npos) << first.second;
    EXPECT_EQ(sdk.RecordedHost(kClientInfo), std::nullopt);
    // The whole pair is compared, so both the code and the status text must repeat.
    EXPECT_EQ(sdk.Init(kClientInfo), first) << "still broken, and said the same way";

    sdk.WriteConfig(kStandardConfig);
    // The getter comes before Init to show that it reads the repaired file without a new Init.
    EXPECT_EQ(sdk.CurrentHost(), L"https://cws.example");
    EXPECT_EQ(sdk.Init(kClientInfo), (std::pair<int, std::wstring>{0, L"ready"}));
  }
}

TEST_F(SdkLibraryTest, BuffersGoBackOnlyThroughTheirOwnReleaseFunction) {
  sdk.WriteConfig(kStandardConfig);
  EXPECT_EQ(sdk.fn().ReleaseBuffer(nullptr), 0);
  EXPECT_EQ(sdk.fn().ReleaseBuffer2(nullptr), 0);

  int value = -1;
  wchar_t* status = nullptr;
  // Called directly because the fixture's Init would release the status buffer itself.
  ASSERT_EQ(sdk.fn().InitDLL(&value, kClientInfo, &status), 0);
  // A refusal must leave the buffer alone, as the matching function still has to accept it on the
  // next line.
  EXPECT_NE(sdk.fn().ReleaseBuffer2(status), 0) << "the status buffer is not a text";
  EXPECT_EQ(sdk.fn().ReleaseBuffer(status), 0);
  EXPECT_NE(sdk.fn().ReleaseBuffer(status), 0) << "a second release is refused";

  wchar_t* host = nullptr;
  ASSERT_EQ(sdk.fn().GetCurrentHost(&host), 0);
  EXPECT_NE(sdk.fn().ReleaseBuffer(host), 0);
  EXPECT_EQ(sdk.fn().ReleaseBuffer2(host), 0);
  // An array on the stack, which the library never handed out: it must be refused, not freed.
  wchar_t foreign[] = L"not ours";
  EXPECT_NE(sdk.fn().ReleaseBuffer2(foreign), 0);
}

TEST_F(SdkLibraryTest, ExportsAllNineFunctions) {
  for (const char* name : kFunctionNames) {
    SCOPED_TRACE(name);
    // The fixture stores whatever dlsym returns without checking it, so an absent export would
    // show up here and not when the library is loaded.
    EXPECT_NE(sdk.Symbol(name), nullptr);
  }
  EXPECT_EQ(sdk.fn().StopAllRequest(), 0);
}

}  // namespace
}  // namespace sdk_test
