// The one-call read below a path, and the key ids each hive connection remembers for it: a
// remembered id is used only while no other connection has changed the hive since it was found.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/held_lock.h"
#include "tests/support/registry_folder.h"
#include "tests/support/utf16_bytes.h"

namespace {

namespace reg = platform::registry;
using Bytes = std::vector<std::uint8_t>;
using test_support::Utf16;
using namespace std::literals;
using test_support::RegistryFolder;

constexpr reg::Root kUser = reg::Root::CurrentUser;
constexpr reg::Root kMachine = reg::Root::LocalMachine;
constexpr reg::Access kReadWrite = reg::kKeyRead | reg::kKeyWrite;
// The trailing backslash adds only an empty name, so this is the same key as the spelling without
// it that the cases and the qrv-reg commands use.
constexpr std::wstring_view kHost = L"Software\\Vendor\\App\\plugins\\127.0.0.1:8080\\";

// Creates the key with its missing parents, or opens it, then writes a REG_SZ value. The
// assertions leave only this helper, so a caller goes on after a failure and its own reads then
// fail as well.
void Store(reg::Root root, std::wstring_view path, std::wstring_view name, const Bytes& bytes) {
  const reg::KeyResult key = reg::CreateKey(root, path, kReadWrite);
  ASSERT_EQ(key.code, reg::kSuccess);
  ASSERT_EQ(reg::SetValue(key.key, name, reg::kRegSz, bytes), reg::kSuccess);
}

// Read through a handle, the other road to a remembered id.
reg::ValueResult ReadThroughHandle(std::wstring_view path, std::wstring_view name) {
  // A failed open is handed back as the value's code, so a missing key and a missing value both
  // read as kFileNotFound on this road.
  const reg::KeyResult key = reg::OpenKey(kUser, path, reg::kKeyRead);
  if (key.code != reg::kSuccess) return {key.code, reg::kRegNone, {}, 0};
  return reg::QueryValue(key.key, name);
}

TEST(RegistryPathRead, AnswersAsAReadThroughAHandleDoes) {
  RegistryFolder folder;
  // This read has to come before the first Store, which makes the hive file. A read of a hive that
  // does not exist answers "not found" and leaves the folder as it was.
  const reg::PathValueResult noHive = reg::GetValue(kUser, kHost, L"Email");
  EXPECT_EQ(noHive.value.code, reg::kFileNotFound);
  EXPECT_FALSE(noHive.keyFound);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "user.db")) << "a read made a hive";

  const Bytes email = Utf16(u"user@example.com\0"sv);
  Store(kUser, kHost, L"Email", email);
  struct Case {
    const char* name;
    std::wstring_view path;
    std::wstring_view value;
    std::size_t capacity;
    reg::Code code;
    bool keyFound;
    Bytes bytes;
  };
  // The text has 16 characters and a terminator, 17 UTF-16 units or 34 bytes. A capacity of 34
  // therefore succeeds and 33 gives kMoreData with no bytes. A missing value and a missing key
  // share one code, and only keyFound tells them apart.
  const Case cases[] = {
      {"as written", kHost, L"Email", reg::kAnySize, reg::kSuccess, true, email},
      {"another spelling", L"\\\\SOFTWARE\\vendor\\\\App\\PLUGINS\\127.0.0.1:8080", L"EMAIL", reg::kAnySize,
       reg::kSuccess, true, email},
      {"exactly the capacity", kHost, L"Email", email.size(), reg::kSuccess, true, email},
      {"over the capacity", kHost, L"Email", email.size() - 1, reg::kMoreData, true, {}},
      {"missing value", kHost, L"Absent", reg::kAnySize, reg::kFileNotFound, true, {}},
      {"missing key", L"Software\\Vendor\\App\\plugins\\other\\", L"Email", reg::kAnySize, reg::kFileNotFound,
       false, {}},
      {"missing key below a value's key", L"Software\\Vendor\\App\\plugins\\127.0.0.1:8080\\x", L"Email",
       reg::kAnySize, reg::kFileNotFound, false, {}},
  };
  // Twice: the second time every key found is a remembered one.
  for (const char* round : {"first read", "remembered"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(round) + ": " + c.name);
      const reg::PathValueResult read = reg::GetValue(kUser, c.path, c.value, c.capacity);
      EXPECT_EQ(read.value.code, c.code);
      EXPECT_EQ(read.keyFound, c.keyFound);
      EXPECT_EQ(read.value.bytes, c.bytes);
      // The full size is reported even when the capacity was too small, so a caller can learn how
      // much room to ask for. It is 0 only where nothing was found.
      EXPECT_EQ(read.value.size, c.code == reg::kFileNotFound ? 0 : email.size());
    }
  }
}

TEST(RegistryPathRead, SeveralValuesOfOneKeyEachAnswerAsTheirOwnReadWould) {
  RegistryFolder folder;
  // Only the third request limits its size: the token takes 6 units, 12 bytes, which do not fit in
  // 4. The other two must not be touched by that limit.
  const reg::ValueRequest requests[] = {{L"Email"}, {L"Absent"}, {L"Token", 4}};
  // Even without a hive there is one result for each request, so callers may index the results by
  // the position of their request.
  const reg::PathValuesResult noHive = reg::GetValues(kUser, kHost, requests);
  EXPECT_FALSE(noHive.keyFound);
  ASSERT_EQ(noHive.values.size(), 3u);
  for (const reg::ValueResult& value : noHive.values) EXPECT_EQ(value.code, reg::kFileNotFound);

  const Bytes email = Utf16(u"user@example.com\0"sv);
  const Bytes token = Utf16(u"token\0"sv);
  Store(kUser, kHost, L"Email", email);
  Store(kUser, kHost, L"Token", token);
  const reg::PathValuesResult read = reg::GetValues(kUser, kHost, requests);
  EXPECT_TRUE(read.keyFound);
  ASSERT_EQ(read.values.size(), 3u);
  EXPECT_EQ(read.values[0].code, reg::kSuccess);
  EXPECT_EQ(read.values[0].bytes, email);
  EXPECT_EQ(read.values[1].code, reg::kFileNotFound);
  EXPECT_EQ(read.values[2].code, reg::kMoreData) << "each value has its own capacity";
  EXPECT_EQ(read.values[2].size, token.size());

  // The hive exists now but the key does not, which must look the same to the caller as the
  // missing hive did above.
  const reg::PathValuesResult missingKey = reg::GetValues(kUser, L"Software\\Vendor\\Other", requests);
  EXPECT_FALSE(missingKey.keyFound);
  for (const reg::ValueResult& value : missingKey.values) EXPECT_EQ(value.code, reg::kFileNotFound);
}

// Another process, with its own connection to the hive, or this process deleting the key tree
// while the key's id is remembered; ids are never reused, so a key made again has a new one.
class RegistryRememberedKeyTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, and the check comes before the
  // assignment because a std::string must not be made from a null pointer.
  void SetUp() override {
    const char* binary = std::getenv("QRV_REG_BIN");
    ASSERT_NE(binary, nullptr) << "QRV_REG_BIN must name the qrv-reg binary";
    binary_ = binary;
  }

  // qrv-reg's exit code; the arguments are quoted for the shell by the caller.
  int Reg(const std::string& arguments) const {
    // The single quotes keep a path with spaces in one piece. Callers quote their key paths the
    // same way, or the shell would swallow the backslashes.
    const std::string line = "'" + binary_ + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(line.c_str());
    // std::system gives a wait status, not an exit code. A command that did not exit normally
    // becomes -1, which no caller can mistake for the 0 it expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string binary_;
};

TEST_F(RegistryRememberedKeyTest, AKeyDeletedWhileRememberedIsNeverReadThroughItsOldId) {
  const Bytes first = Utf16(u"first\0"sv);
  const Bytes second = Utf16(u"second\0"sv);
  // The tree is deleted three levels above the key that is read, so the remembered id has to be
  // dropped although its own path is never named in the deletion.
  const std::string vendor = "'HKCU\\Software\\Vendor'";
  const std::string host = "'HKCU\\Software\\Vendor\\App\\plugins\\127.0.0.1:8080'";
  struct Case {
    const char* name;
    std::function<void()> change;
    bool keyAfter;  // the key is there afterwards, holding `second`
  };
  const Case cases[] = {
      {"another process deletes the tree and makes the key again",
       [&] {
         ASSERT_EQ(Reg("delete " + vendor + " /f"), 0);
         ASSERT_EQ(Reg("add " + host + " /v Email /d second /f"), 0);
       },
       true},
      {"another process deletes the tree", [&] { ASSERT_EQ(Reg("delete " + vendor + " /f"), 0); }, false},
      {"this process deletes the tree and makes the key again",
       [&] {
         // The other spelling shows that the deletion reaches the remembered key by what it
         // removes, not by comparing path text.
         ASSERT_EQ(reg::DeleteKeyTree(kUser, L"software\\VENDOR"), reg::kSuccess);
         Store(kUser, kHost, L"Email", second);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that each starts from a hive holding only `first`.
    RegistryFolder folder;
    Store(kUser, kHost, L"Email", first);
    // The first round finds the key and lets its id be remembered, the second reads by that id.
    // Without this warming the change below would have no old id to make stale.
    for (int warm = 0; warm < 2; ++warm) {
      ASSERT_EQ(reg::GetValue(kUser, kHost, L"Email").value.bytes, first);
      ASSERT_EQ(ReadThroughHandle(kHost, L"Email").bytes, first);
    }

    c.change();

    // The path read goes first, before the open inside ReadThroughHandle can look the path up
    // afresh.
    const reg::PathValueResult read = reg::GetValue(kUser, kHost, L"Email");
    const reg::ValueResult handleRead = ReadThroughHandle(kHost, L"Email");
    if (c.keyAfter) {
      EXPECT_EQ(read.value.code, reg::kSuccess);
      EXPECT_EQ(read.value.bytes, second);
      EXPECT_EQ(handleRead.bytes, second);
    } else {
      EXPECT_EQ(read.value.code, reg::kFileNotFound);
      EXPECT_FALSE(read.keyFound) << "read a deleted key";
      EXPECT_EQ(handleRead.code, reg::kFileNotFound);
      // Made again here, the key is found empty.
      Store(kUser, kHost, L"Other", second);
      // The reads above answered that the key is missing, and that answer must not stick: the key
      // is found now, while Email, which went with the old key, is not.
      const reg::PathValueResult again = reg::GetValue(kUser, kHost, L"Email");
      EXPECT_TRUE(again.keyFound);
      EXPECT_EQ(again.value.code, reg::kFileNotFound);
    }
  }
}

// A remembered id spares the walk, not the hive's lock: a hive another process holds is still busy.
TEST(RegistryPathRead, ARememberedKeyOfAHeldHiveIsBusyForABoundedMomentOnly) {
  RegistryFolder folder;
  const Bytes kept = Utf16(u"kept\0"sv);
  Store(kMachine, kHost, L"Kept", kept);
  // This read makes the key a remembered one before the lock is taken, so the busy answer below
  // comes from the read of a known key.
  ASSERT_EQ(reg::GetValue(kMachine, kHost, L"Kept").value.bytes, kept);

  test_support::LockHeldElsewhere machine(folder.path() / "machine.db");
  ASSERT_TRUE(machine.Held());
  const auto start = std::chrono::steady_clock::now();
  // The clock runs round this one read: it must give up with kBusy within a second, not wait for
  // the holder.
  EXPECT_EQ(reg::GetValue(kMachine, kHost, L"Kept").value.code, reg::kBusy);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  machine.Release();
  // The same read works once the lock is gone, so the busy answer neither spoiled the connection
  // nor lost the key.
  EXPECT_EQ(reg::GetValue(kMachine, kHost, L"Kept").value.bytes, kept);
}

}  // namespace
