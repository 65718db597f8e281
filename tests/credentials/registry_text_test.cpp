/*
 * Checks reading and writing of registry text against the exact bytes in the registry. Store and
 * Stored go to the registry calls directly, so a read is tested on bytes that the write function
 * would not produce, and a write is tested without trusting the read. Text lies there as UTF-16
 * with a closing zero, and the limits count its 16-bit units. The fixture gives each test its own
 * RegistryFolder.
 */
#include "credentials/registry_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/registry_folder.h"
#include "tests/support/utf16_bytes.h"

namespace {

namespace reg = platform::registry;
using Bytes = std::vector<std::uint8_t>;
using test_support::Utf16;
using namespace std::literals;

using test_support::RegistryFolder;

// Returns nothing because the ASSERT macros need a void function. A failed one leaves this
// function but not the calling test, whose own checks then run on a missing value.
void Store(reg::Root root, const std::wstring& path, const std::wstring& name, reg::ValueType type,
           const Bytes& bytes) {
  const reg::KeyResult key = reg::CreateKey(root, path, reg::kKeyRead | reg::kKeyWrite);
  ASSERT_EQ(key.code, reg::kSuccess);
  ASSERT_EQ(reg::SetValue(key.key, name, type, bytes), reg::kSuccess);
}

reg::ValueResult Stored(const std::wstring& path, const std::wstring& name) {
  const reg::KeyResult key = reg::OpenKey(reg::Root::CurrentUser, path, reg::kKeyRead);
  return reg::QueryValue(key.key, name);
}

class RegistryTextTest : public ::testing::Test {
 protected:
  RegistryFolder folder_;
};

TEST_F(RegistryTextTest, ReadsAcceptOnlyTerminatedTextWithinTheMaximum) {
  struct Case {
    const char* name;
    reg::ValueType type;
    Bytes stored;
    size_t maximum;
    bool ok;
    std::wstring text;
  };
  // Accepted are the two text types, with whole 16-bit units and a closing zero, or no bytes at
  // all. The maximum leaves out that zero: at 8, eight characters pass and nine fail. Nine
  // characters without a zero take the same 18 bytes as eight with one, so the last unit has to be
  // looked at, not just the size. U+1F600 is two units, so it fits a maximum of 2 but not of 1.
  // The sv suffix keeps the written \0 and adds none.
  const Case cases[] = {
      {"exactly the maximum", reg::kRegSz, Utf16(u"12345678\0"sv), 8, true, L"12345678"},
      {"one character more", reg::kRegSz, Utf16(u"123456789\0"sv), 8, false, L""},
      {"unterminated, filling the buffer", reg::kRegSz, Utf16(u"123456789"sv), 8, false, L""},
      {"unterminated, short", reg::kRegSz, Utf16(u"abc"sv), 8, false, L""},
      {"odd byte count", reg::kRegSz, {'a', 0, 'b', 0, 0}, 8, false, L""},
      {"zero bytes", reg::kRegSz, {}, 8, true, L""},
      {"terminator alone at maximum 0", reg::kRegSz, Utf16(u"\0"sv), 0, true, L""},
      {"inner zero cuts the text", reg::kRegSz, Utf16(u"ab\0cd\0"sv), 8, true, L"ab"},
      {"expandable text stays unexpanded", reg::kRegExpandSz, Utf16(u"%HOME%\\bin\0"sv), 16, true,
       L"%HOME%\\bin"},
      {"a number is not text", reg::kRegDword, {'a', 0, 0, 0}, 8, false, L""},
      {"binary is not text", reg::kRegBinary, Utf16(u"ab\0"sv), 8, false, L""},
      {"non-BMP character as two units", reg::kRegSz, Utf16(u"\U0001F600\0"sv), 2, true, L"\U0001F600"},
      {"non-BMP character over a maximum of 1", reg::kRegSz, Utf16(u"\U0001F600\0"sv), 1, false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index in the table gives each case its own key, so no case can read a value left by
    // another.
    const std::wstring path = L"Software\\Reads\\" + std::to_wstring(&c - cases) + L"\\";
    Store(reg::Root::CurrentUser, path, L"StoredName", c.type, c.stored);
    // The name is asked for in small letters though stored with capitals: value names match
    // regardless of case.
    const RegistryRead read = ReadRegistryString(reg::Root::CurrentUser, path, L"storedname", c.maximum);
    EXPECT_EQ(read.ok, c.ok);
    EXPECT_EQ(read.text, c.text);
  }
}

TEST_F(RegistryTextTest, ReadingFromAMissingKeyCreatesItAndFails) {
  for (const reg::Root root : {reg::Root::CurrentUser, reg::Root::LocalMachine}) {
    SCOPED_TRACE(root == reg::Root::CurrentUser ? "current user" : "local machine");
    const RegistryRead read = ReadRegistryString(root, L"Software\\Absent\\Host\\", L"Value", 1024);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.text, L"");
    // OpenKey creates nothing, so the key was made by the failed read, and the empty list shows
    // that no value was added with it.
    const reg::KeyResult left = reg::OpenKey(root, L"Software\\Absent\\Host", reg::kKeyRead);
    ASSERT_EQ(left.code, reg::kSuccess);
    EXPECT_TRUE(reg::EnumValues(left.key).values.empty());
  }
}

TEST_F(RegistryTextTest, WritesStoreTheTextAndOneTerminatingZero) {
  struct Case {
    const char* name;
    std::wstring text;
    Bytes stored;
    std::wstring readBack;
  };
  const Case cases[] = {
      {"plain text", L"user@example.com", Utf16(u"user@example.com\0"sv), L"user@example.com"},
      {"empty text", L"", Utf16(u"\0"sv), L""},
      {"non-BMP character counts two units", L"\U0001F600x", Utf16(u"\U0001F600x\0"sv), L"\U0001F600x"},
      {"text cut at its first zero", L"ab\0cd"s, Utf16(u"ab\0"sv), L"ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = L"Software\\Writes\\" + std::to_wstring(&c - cases) + L"\\";
    ASSERT_TRUE(WriteRegistryString(path, L"KeyLoginedUserEmail", c.text));

    const reg::ValueResult value = Stored(path, L"KeyLoginedUserEmail");
    ASSERT_EQ(value.code, reg::kSuccess);
    EXPECT_EQ(value.type, reg::kRegSz);
    EXPECT_EQ(value.bytes, c.stored);
    EXPECT_EQ(value.size, c.stored.size());

    const RegistryRead read =
        ReadRegistryString(reg::Root::CurrentUser, path, L"KeyLoginedUserEmail", c.stored.size() / 2 - 1);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.text, c.readBack);
  }
}

TEST_F(RegistryTextTest, AWriteCreatesTheKeyWithItsParentsAndReplacesTheValue) {
  ASSERT_TRUE(WriteRegistryString(L"Software\\Vendor\\App\\plugins\\host\\", L"Value", L"first"));
  // Same key and same name in other letters, so this must replace the first value. A second entry
  // would show in the count below.
  ASSERT_TRUE(WriteRegistryString(L"Software\\Vendor\\App\\plugins\\host\\", L"VALUE", L"second"));

  EXPECT_EQ(reg::OpenKey(reg::Root::CurrentUser, L"Software\\Vendor", reg::kKeyRead).code, reg::kSuccess);
  const reg::KeyResult key =
      reg::OpenKey(reg::Root::CurrentUser, L"Software\\Vendor\\App\\plugins\\host", reg::kKeyRead);
  const reg::ValuesResult values = reg::EnumValues(key.key);
  ASSERT_EQ(values.values.size(), 1u);
  EXPECT_EQ(values.values[0].bytes, Utf16(u"second\0"sv));
  EXPECT_EQ(reg::OpenKey(reg::Root::LocalMachine, L"Software", reg::kKeyRead).code, reg::kFileNotFound)
      << "a write reached the machine hive";
}

TEST_F(RegistryTextTest, AHiveThatCannotBeMadeFailsBothWays) {
  // A plain file stands where a folder would be needed, so the registry folder below it cannot be
  // created and no hive can be opened.
  std::ofstream(folder_.path() / "blocker") << "not a folder";
  setenv("QRV_REGISTRY_DIR", (folder_.path() / "blocker" / "registry").c_str(), 1);

  // Failure is reported through the results, false for the write and an unset ok with empty text
  // for the read. Neither call raises, so a caller has to look at them.
  EXPECT_FALSE(WriteRegistryString(L"Software\\Any\\", L"Value", L"text"));
  const RegistryRead read = ReadRegistryString(reg::Root::CurrentUser, L"Software\\Any\\", L"Value", 1024);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.text, L"");
}

}  // namespace
