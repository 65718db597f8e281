/*
 * Runs the qrv-reg command as a child process and checks its exit code, its two output streams and
 * what it left in the registry. The fixture gives each test a fresh registry folder, which the
 * child finds through the inherited environment variable. Tests write through the tool and then
 * read back either through the tool again or through the registry library in this process. The two
 * views complement each other: one pins the printed text, the other the stored bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

#include "tests/support/registry_folder.h"
#include "tests/support/utf16_bytes.h"

namespace {

namespace reg = platform::registry;
using Bytes = std::vector<std::uint8_t>;
using test_support::Utf16;
using namespace std::literals;

using test_support::RegistryFolder;

// Nothing can be escaped inside single quotes, so a quote in the text closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? "'\\''" : std::string(1, c);
  return quoted + "'";
}

// Reads in binary so that the bytes arrive unchanged. A missing file and an empty one both give an
// empty string, so callers cannot tell them apart.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

class QrvRegTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps GoogleTest from running the test body, so the tests can rely on
  // binary_ being set.
  void SetUp() override {
    const char* binary = std::getenv("QRV_REG_BIN");
    ASSERT_NE(binary, nullptr) << "QRV_REG_BIN must name the qrv-reg binary";
    binary_ = binary;
  }

  // Quoting each argument separately keeps backslashes and spaces intact, and an empty argument
  // still reaches the tool, as ''.
  std::string Command(const std::vector<std::string>& arguments) const {
    std::string command = ShellQuoted(binary_);
    for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
    return command;
  }

  // Runs qrv-reg through the shell, which also reports the exit code, so no process API is needed.
  Outcome Reg(const std::vector<std::string>& arguments) const {
    // The captures lie beside the registry's own files and are overwritten by the next run, so one
    // Reg call must finish before another starts on the same fixture.
    const auto out = folder_.path() / "out";
    const auto err = folder_.path() / "err";
    const auto code = folder_.path() / "code";
    // The last command is echo, so the shell itself ends with 0 even when the tool fails. The
    // tool's own exit code travels through the "code" file, and a non-zero result from std::system
    // means that the shell or the redirection went wrong.
    const std::string line = Command(arguments) + " >" + ShellQuoted(out.string()) + " 2>" +
                             ShellQuoted(err.string()) + "; echo $? >" + ShellQuoted(code.string());
    EXPECT_EQ(std::system(line.c_str()), 0);
    // std::stoi stops at the newline that echo adds, and throws if the file is empty.
    return {std::stoi(ReadFile(code)), ReadFile(out), ReadFile(err)};
  }

  // Reads through the library and not through the tool, so a mistake that the tool made both in
  // writing and in printing would still show.
  static reg::ValueResult Stored(reg::Root root, std::wstring_view path, std::wstring_view name) {
    const reg::KeyResult key = reg::OpenKey(root, path, reg::kKeyRead);
    return reg::QueryValue(key.key, name);
  }

  // GoogleTest builds a new fixture for each test, so no test sees another's keys.
  RegistryFolder folder_;
  std::string binary_;
};

// The first value is written as KeyName0, queried as keyname0 and read through the library as
// KEYNAME0. The expected output shows the value name as it was written, but the key path as the
// query spelled it, with only the root expanded.
TEST_F(QrvRegTest, ValuesRoundTripWithNamesInAnyCase) {
  struct Case {
    std::vector<std::string> typeAndData;
    const char* shownType;
    const char* shownData;
    reg::ValueType storedType;
    Bytes storedBytes;
  };
  // Stored text ends in a zero unit: the sv suffix keeps the written \0 and leaves out the
  // literal's implicit one. Without /d the text is empty, so only that zero (two bytes) remains.
  // U+1F600 takes four bytes on the command line and is stored as the surrogate pair D83D DE00.
  // Numbers are stored lowest byte first, so 0x1F gives 1F 00 00 00.
  const Case cases[] = {
      {{"/d", "hello wörld"}, "REG_SZ", "hello wörld", reg::kRegSz, Utf16(u"hello wörld\0"sv)},
      {{"/t", "REG_SZ", "/d", "\xF0\x9F\x98\x80"},
       "REG_SZ",
       "\xF0\x9F\x98\x80",
       reg::kRegSz,
       Utf16(u"\U0001F600\0"sv)},
      {{"/t", "REG_SZ"}, "REG_SZ", "", reg::kRegSz, {0, 0}},
      {{"/t", "REG_EXPAND_SZ", "/d", "%HOME%\\bin"},
       "REG_EXPAND_SZ",
       "%HOME%\\bin",
       reg::kRegExpandSz,
       Utf16(u"%HOME%\\bin\0"sv)},
      {{"/t", "reg_dword", "/d", "0x1F"}, "REG_DWORD", "0x1f", reg::kRegDword, {0x1F, 0, 0, 0}},
      {{"/t", "REG_DWORD", "/d", "4294967295"},
       "REG_DWORD",
       "0xffffffff",
       reg::kRegDword,
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {{"/t", "REG_BINARY", "/d", "00ff10"}, "REG_BINARY", "00FF10", reg::kRegBinary, {0x00, 0xFF, 0x10}},
  };
  for (const Case& c : cases) {
    // The case's position in the array becomes part of the value name, so no case overwrites
    // another, which would need /f.
    const std::string index = std::to_string(&c - cases);
    SCOPED_TRACE("case #" + index);
    std::vector<std::string> add = {"add", "HKCU\\Software\\QrvTest\\Types", "/v", "KeyName" + index};
    add.insert(add.end(), c.typeAndData.begin(), c.typeAndData.end());
    const Outcome added = Reg(add);
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.out, "The operation completed successfully.\n");

    const Outcome queried = Reg({"query", "hkcu\\software\\qrvtest\\types", "/v", "keyname" + index});
    ASSERT_EQ(queried.exitCode, 0) << queried.err;
    EXPECT_EQ(queried.out, "\nHKEY_CURRENT_USER\\software\\qrvtest\\types\n    KeyName" + index + "    " +
                               c.shownType + "    " + c.shownData + "\n\n");

    const reg::ValueResult stored =
        Stored(reg::Root::CurrentUser, L"Software\\QrvTest\\Types", L"KEYNAME" + std::to_wstring(&c - cases));
    EXPECT_EQ(stored.type, c.storedType);
    EXPECT_EQ(stored.bytes, c.storedBytes);
  }
}

TEST_F(QrvRegTest, QueryListsTheValuesThenTheSubkeys) {
  ASSERT_EQ(Reg({"add", "HKEY_CURRENT_USER\\App\\Second"}).exitCode, 0);
  ASSERT_EQ(Reg({"add", "HKCU\\App\\first"}).exitCode, 0);
  ASSERT_EQ(Reg({"add", "HKCU\\App", "/v", "Name", "/d", "value"}).exitCode, 0);
  // Here /v is followed directly by another option, so it carries no name and means the default
  // value. The decimal 10 is printed as 0xa.
  ASSERT_EQ(Reg({"add", "HKCU\\App", "/v", "/t", "REG_DWORD", "/d", "10"}).exitCode, 0);

  const Outcome queried = Reg({"query", "HKCU\\App\\"});
  ASSERT_EQ(queried.exitCode, 0) << queried.err;
  // Values appear in the order they were added, with the default value second. Subkeys do not:
  // "first" was created after "Second" but is listed before it, and a plain byte comparison would
  // put the capital S first.
  EXPECT_EQ(queried.out,
            "\nHKEY_CURRENT_USER\\App\n"
            "    Name    REG_SZ    value\n"
            "    (Default)    REG_DWORD    0xa\n"
            "\n"
            "HKEY_CURRENT_USER\\App\\first\n"
            "HKEY_CURRENT_USER\\App\\Second\n");
}

// Three spellings, a bare /v, /ve and /v with an empty name, address the same value. The second
// and third need /f because the first has already created it.
TEST_F(QrvRegTest, AnEmptyValueNameIsTheDefaultValue) {
  ASSERT_EQ(Reg({"add", "HKCU\\Defaults", "/v", "/d", "plain"}).exitCode, 0);
  ASSERT_EQ(Reg({"add", "HKCU\\Defaults", "/ve", "/d", "again", "/f"}).exitCode, 0);
  ASSERT_EQ(Reg({"add", "HKCU\\Defaults", "/v", "", "/d", "third", "/f"}).exitCode, 0);

  const reg::ValueResult stored = Stored(reg::Root::CurrentUser, L"Defaults", L"");
  EXPECT_EQ(stored.bytes, Utf16(u"third\0"sv));
  const Outcome queried = Reg({"query", "HKCU\\Defaults", "/v"});
  ASSERT_EQ(queried.exitCode, 0) << queried.err;
  EXPECT_EQ(queried.out, "\nHKEY_CURRENT_USER\\Defaults\n    (Default)    REG_SZ    third\n\n");
}

// Each refusal is followed by a read through the library, because exit code 1 alone would not show
// that the data was left untouched.
TEST_F(QrvRegTest, OverwritingAndDeletingNeedForce) {
  ASSERT_EQ(Reg({"add", "HKCU\\Guarded", "/v", "Kept", "/d", "one"}).exitCode, 0);

  // KEPT differs from the stored name only in case, so it counts as an overwrite and not as a new
  // value.
  const Outcome overwrite = Reg({"add", "HKCU\\Guarded", "/v", "KEPT", "/d", "two"});
  EXPECT_EQ(overwrite.exitCode, 1);
  EXPECT_EQ(overwrite.err.rfind("ERROR: ", 0), 0u) << overwrite.err;
  EXPECT_NE(overwrite.err.find("/f"), std::string::npos) << overwrite.err;
  EXPECT_EQ(Stored(reg::Root::CurrentUser, L"Guarded", L"Kept").bytes, Utf16(u"one\0"sv));

  for (const std::vector<std::string>& unforced :
       {std::vector<std::string>{"delete", "HKCU\\Guarded", "/v", "Kept"}, {"delete", "HKCU\\Guarded"}}) {
    const Outcome refused = Reg(unforced);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err.rfind("ERROR: ", 0), 0u) << refused.err;
  }
  EXPECT_EQ(Stored(reg::Root::CurrentUser, L"Guarded", L"Kept").code, reg::kSuccess);

  ASSERT_EQ(Reg({"add", "HKCU\\Guarded", "/v", "KEPT", "/d", "two", "/f"}).exitCode, 0);
  EXPECT_EQ(Stored(reg::Root::CurrentUser, L"Guarded", L"Kept").bytes, Utf16(u"two\0"sv));
}

TEST_F(QrvRegTest, DeleteRemovesAValueOrAWholeTree) {
  ASSERT_EQ(Reg({"add", "HKCU\\Doomed\\Branch\\Leaf", "/v", "Deep", "/d", "x"}).exitCode, 0);
  ASSERT_EQ(Reg({"add", "HKCU\\Doomed", "/v", "Top", "/d", "y"}).exitCode, 0);

  ASSERT_EQ(Reg({"delete", "HKCU\\doomed", "/v", "top", "/f"}).exitCode, 0);
  const Outcome gone = Reg({"query", "HKCU\\Doomed", "/v", "Top"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_EQ(gone.err, "ERROR: The system was unable to find the specified registry key or value.\n");

  // Deleting Branch takes Leaf and its value along, but the parent stays. Doomed has lost its only
  // value and its only subkey by then, so its query prints just the key line between blank lines.
  ASSERT_EQ(Reg({"delete", "HKCU\\Doomed\\BRANCH", "/f"}).exitCode, 0);
  EXPECT_EQ(Reg({"query", "HKCU\\Doomed\\Branch\\Leaf"}).exitCode, 1);
  EXPECT_EQ(Reg({"query", "HKCU\\Doomed"}).out, "\nHKEY_CURRENT_USER\\Doomed\n\n");
}

TEST_F(QrvRegTest, TheMachineHiveIsSeparate) {
  ASSERT_EQ(Reg({"add", "HKLM\\Software\\QrvTest", "/v", "Where", "/d", "machine"}).exitCode, 0);
  EXPECT_EQ(Reg({"query", "HKCU\\Software\\QrvTest"}).exitCode, 1);
  EXPECT_EQ(Stored(reg::Root::LocalMachine, L"Software\\QrvTest", L"Where").bytes, Utf16(u"machine\0"sv));
  // The machine root is kept in a file of its own inside the test's folder.
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "machine.db"));
}

// The key Present and its value exist beforehand, so a case that names them fails because of its
// own mistake and not because the key is absent.
TEST_F(QrvRegTest, MistakesFailWithAnErrorLine) {
  ASSERT_EQ(Reg({"add", "HKCU\\Present", "/v", "Value", "/d", "x"}).exitCode, 0);
  // The number cases sit at the edges: 4294967296 is one more than 32 bits can hold, while
  // 4294967295 is accepted in the round-trip test. "abc" has an odd number of hex digits, so it
  // does not make whole bytes. The last case names the root itself, which may not be deleted even
  // with /f.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"query"},
      {"rename", "HKCU\\Present"},
      {"query", "HKEY_CLASSES_ROOT\\Present"},
      {"query", "Present"},
      {"query", "HKCU\\Absent"},
      {"query", "HKCU\\Present", "/v", "Absent"},
      {"query", "HKCU\\Present", "/d", "x"},
      {"add", "HKCU\\Present", "/v", "N", "/t", "REG_QWORD", "/d", "1"},
      {"add", "HKCU\\Present", "/v", "N", "/t", "REG_DWORD", "/d", "12x"},
      {"add", "HKCU\\Present", "/v", "N", "/t", "REG_DWORD", "/d", "4294967296"},
      {"add", "HKCU\\Present", "/v", "N", "/t", "REG_DWORD", "/d", "-1"},
      {"add", "HKCU\\Present", "/v", "N", "/t", "REG_BINARY", "/d", "abc"},
      {"add", "HKCU\\Present", "/v", "N", "/t", "REG_BINARY", "/d", "zz"},
      {"add", "HKCU\\Present", "/v", "N", "/d"},
      {"add", "HKCU\\Present", "/v", "N", "/v", "M"},
      {"delete", "HKCU\\Absent", "/f"},
      {"delete", "HKCU\\Present", "/v", "Absent", "/f"},
      {"delete", "HKCU\\", "/f"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(Command(arguments));
    const Outcome run = Reg(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("ERROR: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // No refused add may leave a value N behind, and the refused deletions must have spared what was
  // there before.
  EXPECT_EQ(Stored(reg::Root::CurrentUser, L"Present", L"N").code, reg::kFileNotFound);
  EXPECT_EQ(Stored(reg::Root::CurrentUser, L"Present", L"Value").code, reg::kSuccess);
}

TEST_F(QrvRegTest, TwoProcessesWritingAtOnceLoseNoValue) {
  constexpr int kValuesEach = 100;
  // Two shell loops run at once, each starting one qrv-reg per value, so two processes open and
  // write the same (at first not yet existing) hive at the same moments.
  const auto failures = folder_.path() / "failures";
  std::string script;
  // The fixed arguments are quoted, but the name and data stay outside the quotes so that the
  // shell expands $i: the loops write A0 to A99 and B0 to B99, each value holding its own name. A
  // failing run appends its error text and the value's name to the failures file.
  for (const char* writer : {"A", "B"}) {
    script += "( i=0; while [ $i -lt " + std::to_string(kValuesEach) + " ]; do " +
              Command({"add", "HKCU\\Software\\QrvTest\\Stress", "/v"}) + " " + writer + "$i /d " + writer +
              "$i >/dev/null 2>>" + ShellQuoted(failures.string()) + " || echo " + writer + "$i >>" +
              ShellQuoted(failures.string()) + "; i=$((i+1)); done ) & ";
  }
  // A plain wait returns 0 whatever the loops did, so the failures file is what tells whether each
  // run succeeded.
  script += "wait";
  ASSERT_EQ(std::system(script.c_str()), 0);
  EXPECT_EQ(ReadFile(failures), "");

  const reg::KeyResult key =
      reg::OpenKey(reg::Root::CurrentUser, L"Software\\QrvTest\\Stress", reg::kKeyRead);
  ASSERT_EQ(key.code, reg::kSuccess);
  // The count catches lost or surplus values, 2 * 100 = 200 in all; the loop below then checks
  // each one's bytes.
  EXPECT_EQ(reg::EnumValues(key.key).values.size(), 2u * kValuesEach);
  for (const char16_t writer : {u'A', u'B'}) {
    for (int i = 0; i < kValuesEach; ++i) {
      // The name is built in UTF-16 for the expected bytes and widened for the library call. A7,
      // for example, must hold "A7" and a zero unit.
      std::u16string name(1, writer);
      for (const char digit : std::to_string(i)) name.push_back(static_cast<char16_t>(digit));
      const std::wstring wideName(name.begin(), name.end());
      EXPECT_EQ(reg::QueryValue(key.key, wideName).bytes, Utf16(name + u'\0')) << i;
    }
  }
}

}  // namespace
