/*
 * Drives the registry's calls for creating, opening, reading, writing, listing and deleting keys
 * against real SQLite hive files, and checks the codes and bytes they return. Each fixture test
 * runs in a folder of its own, where the user's root is stored in user.db and the machine's in
 * machine.db; which folder is in force can change during a test, and handles opened earlier stay
 * with theirs. The first tests stay within one process and cover names, values, rights and
 * handles. The later ones bring in other parties: threads, a process that holds a lock, a user
 * without write access, a foreign SQLite connection and a forked writer. Those depend on the order
 * of their steps, since a hive that is already open behaves differently from one opened for the
 * first time.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <array>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/case_fold.h"
#include "tests/support/held_lock.h"
#include "tests/support/registry_folder.h"
#include "tests/support/without_write_access.h"

namespace {

namespace reg = platform::registry;
using Bytes = std::vector<std::uint8_t>;

constexpr reg::Root kUser = reg::Root::CurrentUser;
constexpr reg::Root kMachine = reg::Root::LocalMachine;
constexpr reg::Access kReadWrite = reg::kKeyRead | reg::kKeyWrite;
// Catches the old waits of ten seconds per operation; the hive's own bound is a quarter second.
constexpr auto kBusyBound = std::chrono::seconds(1);

using test_support::RegistryFolder;

// GoogleTest builds a new fixture for each test, so the folder is in place before the body runs
// and no key carries over from one test to the next.
class RegistryTest : public ::testing::Test {
 protected:
  // Creates the key, or opens it when it exists, with rights to read and write. A failure is
  // recorded but does not end the test: the key is handed back anyway, and the calls made with it
  // then report codes of their own. The move is spelled out because a member of a local is not
  // moved implicitly on return.
  static reg::Key Create(std::wstring_view path, reg::Root root = kUser) {
    reg::KeyResult created = reg::CreateKey(root, path, kReadWrite);
    EXPECT_EQ(created.code, reg::kSuccess);
    return std::move(created.key);
  }

  // Gives only the code of an open for reading. The key goes away with the temporary result, so a
  // probe leaves no handle behind that could affect a later step.
  static reg::Code OpenCode(std::wstring_view path, reg::Root root = kUser) {
    return reg::OpenKey(root, path, reg::kKeyRead).code;
  }

  // Tests that bring in a second folder rely on this one outliving it: it is the one they return
  // to.
  RegistryFolder folder_;
};

// Lays a number out as a REG_DWORD is stored, lowest byte first: Dword(258) is 02 01 00 00.
// Shifting keeps the result independent of the byte order of the machine.
Bytes Dword(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  reg::Key child = Create(L"Software\\MixedCase\\Child");
  // The three names differ from the first path in case only, so this has to reach the existing key
  // and add nothing. The listing under software then shows a single entry, in the spelling that
  // came first.
  reg::Key again = Create(L"SOFTWARE\\mixedcase\\CHILD");

  const reg::KeyResult software = reg::OpenKey(kUser, L"software", reg::kKeyRead);
  ASSERT_EQ(software.code, reg::kSuccess);
  EXPECT_EQ(reg::EnumSubkeys(software.key).names, std::vector<std::wstring>{L"MixedCase"});

  ASSERT_EQ(reg::SetValue(child, L"ValueName", reg::kRegDword, Dword(1)), reg::kSuccess);
  // The second write replaces the data but not the stored name: one value remains, still called
  // ValueName, now holding 2.
  ASSERT_EQ(reg::SetValue(again, L"VALUENAME", reg::kRegDword, Dword(2)), reg::kSuccess);
  const reg::ValuesResult values = reg::EnumValues(child);
  ASSERT_EQ(values.values.size(), 1u);
  EXPECT_EQ(values.values[0].name, L"ValueName");
  EXPECT_EQ(values.values[0].bytes, Dword(2));
  EXPECT_EQ(reg::QueryValue(child, L"valuename").bytes, Dword(2));
}

TEST_F(RegistryTest, CaseFoldingCoversLatinGreekAndCyrillicLetters) {
  struct Case {
    const wchar_t* written;
    const wchar_t* asked;
    bool same;
  };
  // Folding maps one character to one character, so a pair can match only at equal length: straße
  // has six characters and STRASSE seven, and they stay different names. An accent is not a matter
  // of case either, so e and é stay apart.
  const Case cases[] = {
      {L"Ärger", L"äRGER", true},     {L"Łódź", L"ŁÓDŹ", true},     {L"ΣΟΦΊΑ", L"σοφία", true},
      {L"ΟΔΟΣ", L"οδος", true},       {L"ПРИВЕТ", L"привет", true}, {L"Ｑｒｖ", L"ｑＲＶ", true},
      {L"straße", L"STRASSE", false}, {L"Key1", L"Key2", false},    {L"e", L"é", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    // Each row gets a parent of its own, Fold\0, Fold\1 and so on, so a key written for one row
    // cannot answer the lookup of another.
    const std::wstring parent = L"Fold\\" + std::to_wstring(&c - cases);
    reg::Key key = Create(parent + L"\\" + c.written);
    // The lookup goes through the hive and the check below compares the two names directly; both
    // have to give the same verdict, or a key could be stored under one rule and sought under
    // another.
    EXPECT_EQ(OpenCode(parent + L"\\" + c.asked), c.same ? reg::kSuccess : reg::kFileNotFound);
    EXPECT_EQ(reg::SameName(c.written, c.asked), c.same);
  }
}

// Every cased letter of the folded blocks, walked whole: its upper and lower forms (the C
// library's, a source of its own) fold to one. Only the Turkic dotted and dotless i pair differ
// on purpose: simple folding keeps them apart.
TEST(RegistryCaseFold, EveryLetterOfTheFoldedBlocksMeetsItsOtherCase) {
  // In the plain C locale towupper and towlower may know ASCII letters only, which would leave
  // most of the blocks unchecked. Without this locale the test cannot say anything, so it stops
  // here.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const std::pair<char32_t, char32_t> blocks[] = {
      {0x0041, 0x024F}, {0x0370, 0x03FF}, {0x0400, 0x052F}, {0x0531, 0x0587}, {0xFF21, 0xFF5A}};
  // A letter's other case can lie outside the walked ranges, and no claim is made about those:
  // U+023A has its lower form at U+2C65, so that pair is skipped.
  const auto inBlocks = [&](char32_t c) {
    for (const auto& [first, last] : blocks) {
      if (c >= first && c <= last) return true;
    }
    return false;
  };
  int letters = 0;
  for (const auto& [first, last] : blocks) {
    for (char32_t c = first; c <= last; ++c) {
      if (c == 0x0130 || c == 0x0131) continue;
      const auto upper = static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
      const auto lower = static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
      for (const char32_t other : {upper, lower}) {
        // A character without case comes back as itself and is passed over. Pairs are met from
        // both ends, so A with a and a with A count as two.
        if (other == c || !inBlocks(other) || other == 0x0130 || other == 0x0131) continue;
        ++letters;
        EXPECT_EQ(reg::FoldCharacter(c), reg::FoldCharacter(other))
            << std::hex << "U+" << static_cast<std::uint32_t>(c) << " and U+"
            << static_cast<std::uint32_t>(other);
      }
    }
  }
  // The locale belongs to the whole process; left changed, it would carry over into the tests that
  // run after this one.
  std::setlocale(LC_CTYPE, "C");
  // Guards against an empty success: a C library that maps few of these letters would skip nearly
  // everything above and still report no mismatch.
  EXPECT_GT(letters, 500) << "the C library knew the blocks' letters";
}

TEST_F(RegistryTest, CreatingAKeyCreatesItsMissingParents) {
  // Shows that the parent is absent at first, so the successful opens below can only come from the
  // create of the innermost key.
  EXPECT_EQ(OpenCode(L"Outer"), reg::kFileNotFound);
  Create(L"Outer\\Middle\\Inner");

  EXPECT_EQ(OpenCode(L"Outer"), reg::kSuccess);
  EXPECT_EQ(OpenCode(L"Outer\\Middle"), reg::kSuccess);
  const reg::KeyResult middle = reg::OpenKey(kUser, L"Outer\\Middle", reg::kKeyRead);
  EXPECT_EQ(reg::EnumSubkeys(middle.key).names, std::vector<std::wstring>{L"Inner"});
}

TEST_F(RegistryTest, EmptyNamesInAPathAreIgnored) {
  ASSERT_EQ(reg::SetValue(Create(L"Lead\\Trail"), L"Mark", reg::kRegDword, Dword(7)), reg::kSuccess);

  // The spellings put empty names at the front, at the end, in the middle and in all three places.
  // Each has to split into Lead and Trail and reach the key that holds 7.
  for (const wchar_t* spelling :
       {L"\\Lead\\Trail", L"Lead\\Trail\\", L"Lead\\\\Trail", L"\\\\Lead\\\\\\Trail\\\\"}) {
    SCOPED_TRACE(testing::Message() << "path of length " << std::wcslen(spelling));
    const reg::KeyResult opened = reg::OpenKey(kUser, spelling, reg::kKeyRead);
    ASSERT_EQ(opened.code, reg::kSuccess);
    EXPECT_EQ(reg::QueryValue(opened.key, L"Mark").bytes, Dword(7));
  }
  // With its empty names dropped, such a path has no names left and means the root itself, whose
  // only subkey here is Lead.
  for (const wchar_t* root : {L"", L"\\"}) {
    const reg::KeyResult opened = reg::OpenKey(kUser, root, reg::kKeyRead);
    ASSERT_EQ(opened.code, reg::kSuccess);
    EXPECT_EQ(reg::EnumSubkeys(opened.key).names, std::vector<std::wstring>{L"Lead"});
  }
}

TEST_F(RegistryTest, ValuesComeBackByteExact) {
  struct Case {
    const wchar_t* name;
    reg::ValueType type;
    Bytes bytes;
  };
  // The text rows are UTF-16 in little-endian order, and two of them are irregular: one lacks its
  // terminator and one ends in half a character. Neither may be repaired on the way in or out. The
  // last row has an empty name, which is a valid name for a value.
  const Case cases[] = {
      {L"TextWithTerminator", reg::kRegSz, {'h', 0, 'i', 0, 0, 0}},
      {L"TextWithoutTerminator", reg::kRegSz, {'h', 0, 'i', 0}},
      {L"TextOddLength", reg::kRegSz, {'h', 0, 'i'}},
      {L"Expandable", reg::kRegExpandSz, {'%', 0, 'H', 0, '%', 0, 0, 0}},
      {L"Number", reg::kRegDword, {0x78, 0x56, 0x34, 0x12}},
      {L"Binary", reg::kRegBinary, {0x00, 0xFF, 0x00, 0x80, 0x7F}},
      {L"EmptyBinary", reg::kRegBinary, {}},
      {L"Nothing", reg::kRegNone, {}},
      {L"", reg::kRegSz, {'d', 0, 0, 0}},
  };
  {
    // The writing handle is gone before the reads begin, so the bytes are fetched through a key
    // opened afresh.
    reg::Key key = Create(L"Exact");
    for (const Case& c : cases) ASSERT_EQ(reg::SetValue(key, c.name, c.type, c.bytes), reg::kSuccess);
  }
  const reg::KeyResult key = reg::OpenKey(kUser, L"Exact", reg::kKeyRead);
  ASSERT_EQ(key.code, reg::kSuccess);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value #" << (&c - cases));
    // The last argument is the room the caller has. Room of exactly the value's size has to be
    // enough.
    const reg::ValueResult whole = reg::QueryValue(key.key, c.name, c.bytes.size());
    EXPECT_EQ(whole.code, reg::kSuccess);
    EXPECT_EQ(whole.type, c.type);
    EXPECT_EQ(whole.bytes, c.bytes);
    EXPECT_EQ(whole.size, c.bytes.size());
    // For an empty value the size minus one would wrap around to the largest size_t, so there is
    // no smaller room to try.
    if (c.bytes.empty()) continue;
    // With one byte too few the answer still carries the type and the full size, but no partial
    // data: Number has four bytes, so room for three gives kMoreData, size 4 and an empty vector.
    // A caller can use that size to ask again.
    const reg::ValueResult tooSmall = reg::QueryValue(key.key, c.name, c.bytes.size() - 1);
    EXPECT_EQ(tooSmall.code, reg::kMoreData);
    EXPECT_EQ(tooSmall.type, c.type);
    EXPECT_EQ(tooSmall.size, c.bytes.size());
    EXPECT_TRUE(tooSmall.bytes.empty());
  }
}

TEST_F(RegistryTest, MissingKeysAndValuesAreNotFound) {
  // These calls come before anything is created, while the folder holds no hive file yet. Looking
  // for a key, or deleting one that is not there, must not bring the file into being.
  EXPECT_EQ(OpenCode(L"Anything"), reg::kFileNotFound);
  EXPECT_EQ(reg::DeleteKeyTree(kUser, L"Anything"), reg::kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "user.db")) << "a failed open made a hive";

  reg::Key key = Create(L"Present");
  EXPECT_EQ(reg::QueryValue(key, L"Absent").code, reg::kFileNotFound);
  EXPECT_EQ(reg::DeleteValue(key, L"Absent"), reg::kFileNotFound);
  EXPECT_EQ(OpenCode(L"Present\\Absent"), reg::kFileNotFound);
}

TEST_F(RegistryTest, AHandleAllowsOnlyItsAccessRights) {
  ASSERT_EQ(reg::SetValue(Create(L"Guarded\\Sub"), L"Kept", reg::kRegDword, Dword(1)), reg::kSuccess);

  const reg::KeyResult reader = reg::OpenKey(kUser, L"Guarded\\Sub", reg::kKeyRead);
  EXPECT_EQ(reg::SetValue(reader.key, L"Kept", reg::kRegDword, Dword(2)), reg::kAccessDenied);
  // Replacing a value and adding one are refused alike, so the right is checked without regard to
  // whether the name exists.
  EXPECT_EQ(reg::SetValue(reader.key, L"New", reg::kRegDword, Dword(2)), reg::kAccessDenied);
  EXPECT_EQ(reg::DeleteValue(reader.key, L"Kept"), reg::kAccessDenied);
  EXPECT_EQ(reg::QueryValue(reader.key, L"Kept").bytes, Dword(1));

  const reg::KeyResult writer = reg::OpenKey(kUser, L"Guarded", reg::kKeyWrite);
  // Kept lies in the subkey Sub, not in Guarded, so a lookup would end in kFileNotFound. Getting
  // kAccessDenied shows that the rights are checked first and that a write-only handle does not
  // even reveal which names exist.
  EXPECT_EQ(reg::QueryValue(writer.key, L"Kept").code, reg::kAccessDenied);
  EXPECT_EQ(reg::EnumValues(writer.key).code, reg::kAccessDenied);
  EXPECT_EQ(reg::EnumSubkeys(writer.key).code, reg::kAccessDenied);
  EXPECT_EQ(reg::SetValue(writer.key, L"Written", reg::kRegDword, Dword(3)), reg::kSuccess);

  reg::Key closed = Create(L"Guarded");
  // A closed handle answers with kInvalidHandle although the key and its value Written still
  // exist, which tells it apart from a missing value and from a refused right.
  closed.Close();
  EXPECT_EQ(reg::QueryValue(closed, L"Written").code, reg::kInvalidHandle);
  EXPECT_EQ(reg::SetValue(closed, L"Written", reg::kRegDword, Dword(4)), reg::kInvalidHandle);
}

TEST_F(RegistryTest, ValuesPersistInTheirOwnHiveFile) {
  {
    // Both roots get the same path and the same value name, and only the numbers differ, so a
    // mix-up of the two hives would show up as a wrong number below.
    ASSERT_EQ(reg::SetValue(Create(L"Kept", kUser), L"Where", reg::kRegDword, Dword(1)), reg::kSuccess);
    ASSERT_EQ(reg::SetValue(Create(L"Kept", reg::Root::LocalMachine), L"Where", reg::kRegDword, Dword(2)),
              reg::kSuccess);
  }
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "user.db"));
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "machine.db"));

  const reg::KeyResult user = reg::OpenKey(kUser, L"Kept", reg::kKeyRead);
  const reg::KeyResult machine = reg::OpenKey(reg::Root::LocalMachine, L"Kept", reg::kKeyRead);
  EXPECT_EQ(reg::QueryValue(user.key, L"Where").bytes, Dword(1));
  EXPECT_EQ(reg::QueryValue(machine.key, L"Where").bytes, Dword(2));
}

TEST_F(RegistryTest, TheFolderIsReadAgainAtEveryOpen) {
  reg::Key first = Create(L"Switch");
  ASSERT_EQ(reg::SetValue(first, L"Folder", reg::kRegDword, Dword(1)), reg::kSuccess);

  {
    RegistryFolder second;
    // The new folder is in force as soon as it is constructed. The key exists in the first folder
    // only, so finding it here would mean that an open hive was reused without looking at where
    // the registry now lies.
    EXPECT_EQ(OpenCode(L"Switch"), reg::kFileNotFound) << "served the first folder's open hive";
    ASSERT_EQ(reg::SetValue(Create(L"Switch"), L"Folder", reg::kRegDword, Dword(2)), reg::kSuccess);
    // A handle stays with the hive it was opened in.
    ASSERT_EQ(reg::SetValue(first, L"Late", reg::kRegDword, Dword(3)), reg::kSuccess);
    const reg::KeyResult here = reg::OpenKey(kUser, L"Switch", reg::kKeyRead);
    // The same path exists in both folders, and the number tells which hive answered: 2 here, 1 in
    // the first. Late was written through the older handle, so it must be missing here and turn up
    // only after the block.
    EXPECT_EQ(reg::QueryValue(here.key, L"Folder").bytes, Dword(2));
    EXPECT_EQ(reg::QueryValue(here.key, L"Late").code, reg::kFileNotFound);
  }
  const reg::KeyResult back = reg::OpenKey(kUser, L"Switch", reg::kKeyRead);
  EXPECT_EQ(reg::QueryValue(back.key, L"Folder").bytes, Dword(1));
  EXPECT_EQ(reg::QueryValue(back.key, L"Late").bytes, Dword(3));
}

TEST_F(RegistryTest, DeletingATreeRemovesItsSubkeysAndValues) {
  reg::Key inner = Create(L"Tree\\Branch\\Leaf");
  ASSERT_EQ(reg::SetValue(inner, L"Inner", reg::kRegDword, Dword(1)), reg::kSuccess);
  ASSERT_EQ(reg::SetValue(Create(L"Tree\\Branch"), L"Outer", reg::kRegDword, Dword(2)), reg::kSuccess);

  // The path is given in another case than it was created in, and only its last key goes, along
  // with what lies below it: Tree itself stays.
  ASSERT_EQ(reg::DeleteKeyTree(kUser, L"tree\\BRANCH"), reg::kSuccess);
  EXPECT_EQ(OpenCode(L"Tree\\Branch"), reg::kFileNotFound);
  EXPECT_EQ(OpenCode(L"Tree"), reg::kSuccess);
  // A handle to a key that went with the tree reports the deletion; a write through it must not
  // bring the key back.
  EXPECT_EQ(reg::SetValue(inner, L"Inner", reg::kRegDword, Dword(3)), reg::kKeyDeleted);

  // The same path now names a new key without values. The old handle still answers kKeyDeleted, so
  // a handle is bound to the key it was opened on and not to the path.
  reg::Key again = Create(L"Tree\\Branch\\Leaf");
  EXPECT_TRUE(reg::EnumValues(again).values.empty());
  EXPECT_EQ(reg::QueryValue(inner, L"Inner").code, reg::kKeyDeleted) << "an old handle reached the new key";

  // A path without names stands for the root of the hive, which may not be deleted as a whole.
  EXPECT_EQ(reg::DeleteKeyTree(kUser, L""), reg::kAccessDenied);
  EXPECT_EQ(reg::DeleteKeyTree(kUser, L"\\"), reg::kAccessDenied);
}

TEST_F(RegistryTest, AnUnusableHiveGivesACodeNotACrash) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. It has
    // to run before the first open, so that the registry meets the obstacle when it opens the
    // hive.
    void (*prepare)(const std::filesystem::path& folder);
    const char* registryFolder;  // below the prepared folder
  };
  // In the first row the registry's folder cannot even be made, because its parent is a regular
  // file. In the other two the folder is fine, but user.db cannot be opened as a database.
  const Case cases[] = {
      {"folder below a file",
       [](const std::filesystem::path& folder) { std::ofstream(folder / "file") << "x"; }, "file/registry"},
      {"hive file that is not a database",
       [](const std::filesystem::path& folder) {
         std::ofstream(folder / "user.db") << std::string(4096, 'x');
       },
       ""},
      {"hive file that is a folder",
       [](const std::filesystem::path& folder) { std::filesystem::create_directory(folder / "user.db"); },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryFolder scratch;
    c.prepare(scratch.path());
    // Appending the empty registryFolder of the last two rows still names the scratch folder
    // itself; only the first row points below it.
    setenv("QRV_REGISTRY_DIR", (scratch.path() / c.registryFolder).c_str(), 1);
    // Any code but success will do, since the obstacles differ in kind. What counts is that each
    // of the three calls comes back with a failure.
    EXPECT_NE(reg::CreateKey(kUser, L"Any", kReadWrite).code, reg::kSuccess);
    EXPECT_NE(OpenCode(L"Any"), reg::kSuccess);
    EXPECT_NE(reg::DeleteKeyTree(kUser, L"Any"), reg::kSuccess);
  }
}

TEST_F(RegistryTest, ManyThreadsWritingAtOnceLoseNoValue) {
  constexpr int kThreads = 8;
  constexpr int kValuesEach = 50;
  // Half the threads share one handle, half open their own, and every thread also creates keys
  // under one parent, so key creation races as well.
  const reg::Key shared = Create(L"Busy");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &shared] {
      // Every thread makes this call, so the opens race as well, but only the threads with an odd
      // number go on to write through the result.
      reg::KeyResult own = reg::CreateKey(kUser, L"Busy", kReadWrite);
      const reg::Key& key = t % 2 == 0 ? shared : own.key;
      for (int i = 0; i < kValuesEach; ++i) {
        // Gives each write a number of its own: thread 3 at step 7 writes Value157, and eight
        // threads with fifty values each cover 0 to 399 without overlap. A missing number
        // therefore means a lost write.
        const int id = t * kValuesEach + i;
        EXPECT_EQ(reg::SetValue(key, L"Value" + std::to_wstring(id), reg::kRegDword, Dword(id)),
                  reg::kSuccess);
        // The child's name depends on i alone, so all threads compete for the same fifty keys.
        // Each create has to succeed, whether it made the key or found it, and fifty subkeys
        // remain at the end, not four hundred.
        EXPECT_EQ(reg::CreateKey(kUser, L"Busy\\Child" + std::to_wstring(i), kReadWrite).code, reg::kSuccess);
      }
    });
  }
  // The threads hold a reference to shared and are still writing, so the counts mean something
  // only after the last one has ended.
  for (std::thread& thread : threads) thread.join();

  const reg::ValuesResult values = reg::EnumValues(shared);
  ASSERT_EQ(values.values.size(), static_cast<size_t>(kThreads * kValuesEach));
  for (int id = 0; id < kThreads * kValuesEach; ++id) {
    EXPECT_EQ(reg::QueryValue(shared, L"Value" + std::to_wstring(id)).bytes, Dword(id)) << id;
  }
  EXPECT_EQ(reg::EnumSubkeys(shared).names.size(), static_cast<size_t>(kValuesEach));
}

// A process holding the hive file locked, as another program with the same SQLite file open in
// exclusive mode does. An idle connection holds no lock of its own, so the machine hive's file
// can be taken while this process has it open; the user's hive is taken before it is opened.
TEST_F(RegistryTest, AHiveHeldByAnotherProcessIsBusyForABoundedMomentOnly) {
  // The handle is opened and the value written before the lock is taken; the rows that use key
  // then test an open hive, while the last row tests one that has not been opened yet.
  reg::Key key = Create(L"Held", kMachine);
  ASSERT_EQ(reg::SetValue(key, L"Kept", reg::kRegDword, Dword(1)), reg::kSuccess);
  struct Case {
    const char* name;
    std::function<reg::Code()> operation;
  };
  const Case cases[] = {
      {"open", [] { return OpenCode(L"Held", kMachine); }},
      {"create", [] { return reg::CreateKey(kMachine, L"Held\\New", kReadWrite).code; }},
      {"query", [&] { return reg::QueryValue(key, L"Kept").code; }},
      {"set", [&] { return reg::SetValue(key, L"Kept", reg::kRegDword, Dword(2)); }},
      {"enumerate", [&] { return reg::EnumSubkeys(key).code; }},
      {"delete", [] { return reg::DeleteKeyTree(kMachine, L"Held"); }},
      {"first open of another hive", [] { return reg::CreateKey(kUser, L"First", kReadWrite).code; }},
  };
  // Puts an empty file in place so that there is something to lock. SQLite takes a file of no
  // bytes as an empty database, so the registry can still fill it after the release.
  std::ofstream(folder_.path() / "user.db").flush();
  test_support::LockHeldElsewhere machine(folder_.path() / "machine.db");
  test_support::LockHeldElsewhere user(folder_.path() / "user.db");
  // Without the locks the operations would simply succeed, and the failures below would point at
  // the wrong cause.
  ASSERT_TRUE(machine.Held());
  ASSERT_TRUE(user.Held());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    // The rows run one after another under the same locks, so each has to give up by itself within
    // the bound; one that waited for the release would hang here, since that comes after the loop.
    EXPECT_EQ(c.operation(), reg::kBusy);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBusyBound);
  }
  machine.Release();
  user.Release();
  // The value is still 1, so neither the set to 2 nor the deletion of the tree was carried out
  // late or in part. The same handle then writes again, and the user's hive opens although its
  // first attempt was refused.
  EXPECT_EQ(reg::QueryValue(key, L"Kept").bytes, Dword(1)) << "a busy moment changed the hive";
  EXPECT_EQ(reg::SetValue(key, L"Kept", reg::kRegDword, Dword(3)), reg::kSuccess);
  EXPECT_EQ(reg::CreateKey(kUser, L"First", kReadWrite).code, reg::kSuccess);
}

// The machine hive is written by an administrator and read by users who may write neither it
// nor its folder; the child that reads it here is such a user.
TEST_F(RegistryTest, AMachineHiveThatCannotBeWrittenIsStillRead) {
  // The text /opt with its terminator, as UTF-16 in little-endian order: ten bytes.
  const Bytes folder = {'/', 0, 'o', 0, 'p', 0, 't', 0, 0, 0};
  ASSERT_EQ(reg::SetValue(Create(L"Software\\Shared", kMachine), L"Folder", reg::kRegSz, folder), reg::kSuccess);
  struct Case {
    const char* name;
    bool walHeader;
    // Only the file refused, or only the folder (where a write cannot make its journal): the open
    // itself finds out what it may do. (Without root neither can be left writable, and the row is
    // the first two again.)
    bool folderWritable;
    // Concerns users other than the owner; the owner keeps the right to write in each row.
    bool fileWritable;
  };
  const Case cases[] = {
      // A copy of the file alone is the whole hive: the machine hive keeps a rollback journal.
      {"as the registry keeps it", false, false, false},
      // Header bytes 18 and 19 at 2 mark a WAL database, whose readers need side files.
      {"in WAL mode without its side files, as an earlier build could leave it", true, false, false},
      {"in a folder the user may write", false, true, false},
      {"in WAL mode in a folder the user may write", true, true, false},
      {"a file the user may write in a folder the user may not", false, false, true},
      {"in WAL mode, a file the user may write in a folder the user may not", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // mkdtemp writes the chosen name over the six X characters, so it needs a string of its own
    // that it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "qrv-shared-XXXXXX").string();
    const std::filesystem::path shared = ::mkdtemp(pattern.data());
    std::filesystem::copy_file(folder_.path() / "machine.db", shared / "machine.db");
    if (c.walHeader) {
      // Opening for both reading and writing keeps the contents; opening for writing alone would
      // empty the file.
      std::fstream file(shared / "machine.db", std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(18);
      file.put(2).put(2);
    }
    using std::filesystem::perms;
    // mkdtemp makes a folder that only its owner may enter. These rights, 0777 or 0755, let the
    // other user in, so that what is tested is the missing write access and not a folder out of
    // reach.
    std::filesystem::permissions(shared, c.folderWritable ? perms::all
                                                          : perms::owner_all | perms::group_read | perms::group_exec |
                                                                perms::others_read | perms::others_exec);
    // The file gets 0666 or 0644, so it can be read by anyone in each row and only the right to
    // write varies.
    std::filesystem::permissions(shared / "machine.db",
                                 c.fileWritable ? perms::owner_read | perms::owner_write | perms::group_read |
                                                      perms::group_write | perms::others_read | perms::others_write
                                                : perms::owner_read | perms::owner_write | perms::group_read |
                                                      perms::others_read);
    ::setenv("QRV_REGISTRY_DIR", shared.c_str(), 1);
    // Each step's failure ends the child with its own code; the registry's code goes to stderr.
    const int step = test_support::RunWithoutWriteAccess(shared, [&] {
      // Asks for writing too, although the hive cannot be written. The value still has to be
      // readable through this key, and the refusal is expected from the later set and create.
      const reg::KeyResult key = reg::OpenKey(kMachine, L"software\\shared", kReadWrite);
      const reg::ValueResult value = reg::QueryValue(key.key, L"Folder");
      std::fprintf(stderr, "open %d, query %d\n", key.code, value.code);
      if (value.bytes != folder) return 2;
      if (reg::SetValue(key.key, L"Folder", reg::kRegSz, {}) != reg::kAccessDenied) return 3;
      if (reg::CreateKey(kMachine, L"Software\\Other", kReadWrite).code != reg::kAccessDenied) return 4;
      return 0;
    });
    // The variable was changed in this process as well, so the fixture's folder is chosen again
    // before the shared one is removed.
    folder_.Select();
    EXPECT_EQ(step, 0) << "2: not read, 3 and 4: a write was not refused";
    std::filesystem::remove_all(shared);
  }
}


// The entries made or removed in a folder while the object lives, as inotify reports them: a
// file made and removed again at once is caught too.
class FolderChanges {
 public:
  // Non-blocking, so that reading an empty queue fails at once; Names would otherwise wait for an
  // event that is not supposed to come.
  explicit FolderChanges(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Only entries that appear, disappear or are renamed are reported. Writing into a file that is
    // already there raises no event in this mask.
    watch_ = ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~FolderChanges() { ::close(fd_); }
  // Has to be checked before the names are relied on: without a working watch there are no events,
  // which looks just like a folder where nothing happened.
  bool Watching() const { return fd_ >= 0 && watch_ >= 0; }

  // The names of the entries reported so far; the events are queued before the call that made
  // them returns.
  std::vector<std::string> Names() const {
    // Reading takes the events out of the queue, so each call returns only what happened since the
    // one before.
    std::vector<std::string> names;
    // The bytes are read in place as inotify_event records, so the buffer has to be aligned like
    // one.
    alignas(inotify_event) char buffer[4096];
    ssize_t size;
    while ((size = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        names.emplace_back(event->len > 0 ? event->name : "");
        // Records vary in length: a fixed head of 16 bytes, then len bytes of name with padding.
        // For user.db-wal the name and its zero take 12 bytes, padded to 16, so the next record
        // starts 32 bytes further on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int fd_;
  int watch_ = -1;
};

TEST_F(RegistryTest, AReadMakesNoFileBesideTheHive) {
  const reg::Root roots[] = {kUser, kMachine};
  for (const reg::Root root : roots) {
    ASSERT_EQ(reg::SetValue(Create(L"Software\\Read", root), L"Kept", reg::kRegDword, Dword(7)), reg::kSuccess);
  }
  // A copy of the files is a folder this process has never opened: its first read is a cold one.
  RegistryFolder cold;
  for (const char* file : {"user.db", "machine.db"}) {
    std::filesystem::copy_file(folder_.path() / file, cold.path() / file);
  }
  // The watch starts after the copies are made, so they do not appear among the changes.
  const FolderChanges changes(cold.path());
  ASSERT_TRUE(changes.Watching());
  // The first round opens the copied hives for the first time and the second finds them opened
  // before; neither may leave a trace, not even a side file that is removed again.
  for (const char* read : {"cold", "warm"}) {
    for (const reg::Root root : roots) {
      SCOPED_TRACE(std::string(read) + (root == kUser ? " user hive" : " machine hive"));
      const reg::KeyResult key = reg::OpenKey(root, L"software\\read", reg::kKeyRead);
      ASSERT_EQ(key.code, reg::kSuccess);
      EXPECT_EQ(reg::QueryValue(key.key, L"Kept").bytes, Dword(7));
      // Checked after every single read, which empties the queue, so a stray file is reported
      // under the round and hive that caused it.
      EXPECT_EQ(changes.Names(), std::vector<std::string>());
    }
  }
}

// Reads the two format versions at bytes 18 and 19 of an SQLite file: 1 and 1 stand for a rollback
// journal, 2 and 2 for WAL. A missing or short file leaves a zero in the result, which matches
// neither pair.
std::array<char, 2> JournalHeader(const std::filesystem::path& file) {
  std::array<char, 2> versions{};
  std::ifstream(file, std::ios::binary).seekg(18).read(versions.data(), versions.size());
  return versions;
}

// An SQLite connection of another program, as an earlier version of the registry had open.
class ForeignConnection {
 public:
  explicit ForeignConnection(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &db_); }
  ~ForeignConnection() { sqlite3_close(db_); }
  // Runs the statements of the text in turn and returns the code of the first that fails, or
  // SQLITE_OK.
  int Execute(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  // Returns the first column of the first row, or -1 when the query cannot be prepared or yields
  // no row, which no real count can equal. The statement is finalized before returning because
  // sqlite3_close refuses to close a connection that still has one.
  std::int64_t Count(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
    const std::int64_t count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return count;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Earlier versions kept the user's hive in WAL. Such a hive is read whole, its -wal too, and
// switched to the rollback journal once no other connection has it open.
TEST_F(RegistryTest, AHiveLeftInWalByAnEarlierVersionLosesNothing) {
  struct Case {
    const char* name;
    bool checkpointed;  // everything committed is in the file, no -wal beside it
    bool stillOpen;     // an earlier version's process has it open while it is read
  };
  // The last two rows have the same files, a user.db and a -wal with a commit in it. They differ
  // in whether another connection is open, and that alone decides if the hive may leave WAL.
  const Case cases[] = {
      {"closed cleanly", true, false},
      {"left by a crash with commits in its -wal", false, false},
      {"still open in an earlier version", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryFolder earlier;
    // Opened while earlier is the folder in force. The handle stays with that hive when left is
    // constructed below, so the later write of InWal still goes to earlier.
    const reg::Key key = Create(L"Software\\Earlier");
    ASSERT_EQ(reg::SetValue(key, L"InFile", reg::kRegDword, Dword(1)), reg::kSuccess);
    RegistryFolder left;
    {
      ForeignConnection wal(earlier.path() / "user.db");
      ASSERT_EQ(wal.Execute("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0"), SQLITE_OK);
      // This process's connection follows the file into WAL: the value is committed to the -wal.
      ASSERT_EQ(reg::SetValue(key, L"InWal", reg::kRegDword, Dword(2)), reg::kSuccess);
      // Proves that the write went to the -wal; otherwise the rows without a checkpoint would test
      // nothing.
      ASSERT_GT(std::filesystem::file_size(earlier.path() / "user.db-wal"), 0u);
      if (c.checkpointed) {
        // Moves the commits into user.db and cuts the -wal to no bytes, so the copy of user.db
        // alone holds both values.
        ASSERT_EQ(wal.Execute("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
      }
      // The files as a crash leaves them: the -shm is rebuilt from the -wal by the next reader.
      std::filesystem::copy_file(earlier.path() / "user.db", left.path() / "user.db");
      // The copy of user.db lacks InWal in these rows, so the -wal has to come along or the value
      // would be lost before the registry ever sees it.
      if (!c.checkpointed) std::filesystem::copy_file(earlier.path() / "user.db-wal", left.path() / "user.db-wal");
    }
    const std::filesystem::path hive = left.path() / "user.db";
    ASSERT_EQ(JournalHeader(hive), (std::array<char, 2>{2, 2}));
    std::optional<ForeignConnection> running;
    if (c.stillOpen) {
      running.emplace(hive);
      // sqlite3_open does not read the file yet; this first query does, and makes the connection a
      // real user of the WAL. It also shows that both values, InFile and InWal, came over in the
      // copy.
      ASSERT_EQ(running->Count("SELECT count(*) FROM key_values"), 2);
    }

    left.Select();
    const reg::KeyResult read = reg::OpenKey(kUser, L"Software\\Earlier", kReadWrite);
    ASSERT_EQ(read.code, reg::kSuccess);
    EXPECT_EQ(reg::QueryValue(read.key, L"InFile").bytes, Dword(1));
    EXPECT_EQ(reg::QueryValue(read.key, L"InWal").bytes, Dword(2));
    ASSERT_EQ(reg::SetValue(read.key, L"After", reg::kRegDword, Dword(3)), reg::kSuccess);
    if (c.stillOpen) {
      EXPECT_EQ(running->Count("SELECT count(*) FROM key_values"), 3) << "the other process sees the write";
      // Still 2 and 2: the registry reads and writes in WAL as long as the other connection is
      // there.
      EXPECT_EQ(JournalHeader(hive), (std::array<char, 2>{2, 2})) << "switched under another connection";
    } else {
      EXPECT_EQ(JournalHeader(hive), (std::array<char, 2>{1, 1}));
      // With the side files gone, user.db is the whole hive. The count of 3 below, taken through a
      // new connection, shows that InFile, InWal and After all made it into that file.
      EXPECT_FALSE(std::filesystem::exists(left.path() / "user.db-wal"));
      EXPECT_FALSE(std::filesystem::exists(left.path() / "user.db-shm"));
      EXPECT_EQ(ForeignConnection(hive).Count("SELECT count(*) FROM key_values"), 3);
    }
  }
}

// Two processes, each writing its own value round after round and reading the other's in
// between, on a hive they create at the same moment: every read is whole and never older than
// the one before, and at the end both see every last round.
TEST_F(RegistryTest, TwoProcessesWritingAndReadingAtOnceLoseNothing) {
  constexpr std::uint32_t kRounds = 100;
  // What is shown is that nothing is lost or torn; the short wait for a held hive has its own row.
  reg::SetBusyWait(std::chrono::seconds(10));
  // One side of the race, run in both processes with the names swapped. It returns 0, or the
  // number of the step that failed, which the child can pass on as its exit status.
  auto run = [](const wchar_t* own, const wchar_t* other) {
    std::uint32_t seen = 0;
    for (std::uint32_t round = 1; round <= kRounds; ++round) {
      // The key is created or opened anew in each round, so the opening of the hive and the making
      // of the key take part in the race too.
      const reg::KeyResult key = reg::CreateKey(kUser, L"Software\\Shared", kReadWrite);
      if (key.code != reg::kSuccess || reg::SetValue(key.key, own, reg::kRegDword, Dword(round)) != reg::kSuccess) {
        return 2;
      }
      const reg::ValueResult value = reg::QueryValue(key.key, other);
      // The other side may not have written yet, so a missing value is accepted until one has been
      // seen. After that it would mean a loss, and the next line reports it.
      if (value.code == reg::kFileNotFound && seen == 0) continue;
      if (value.code != reg::kSuccess || value.bytes.size() != 4) return 3;
      // Undoes Dword, lowest byte first.
      const std::uint32_t now = value.bytes[0] | value.bytes[1] << 8 | value.bytes[2] << 16 | value.bytes[3] << 24;
      // The other side counts upwards, so reading 5, 5, 9 is fine, while 9 followed by 5 would be
      // an older state coming back. A number above kRounds was never written and can only be a
      // torn read.
      if (now < seen || now > kRounds) return 4;
      seen = now;
    }
    return 0;
  };
  // This test has not touched its hive yet, so both processes open it for themselves; an SQLite
  // connection must not be carried across a fork.
  const pid_t child = ::fork();
  // _exit leaves without running destructors or exit handlers. The child would otherwise go on
  // with the test and take down the folder that the parent is still using.
  if (child == 0) _exit(run(L"Child", L"Parent"));
  ASSERT_GT(child, 0);
  const int parent = run(L"Parent", L"Child");
  int status = 0;
  // Waiting for the child also makes sure that its last round is written before the final values
  // are read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The wait is a setting of the process, so the usual quarter second is put back for the tests
  // that follow; a hive held by another process is expected to be reported within a second.
  reg::SetBusyWait(std::chrono::milliseconds(250));
  EXPECT_EQ(parent, 0) << "2: a write failed, 3: a read failed or was torn, 4: a read went back";
  // A child ended by a signal has no exit status to look at.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "in the child";
  const reg::KeyResult key = reg::OpenKey(kUser, L"Software\\Shared", reg::kKeyRead);
  EXPECT_EQ(reg::QueryValue(key.key, L"Parent").bytes, Dword(kRounds));
  EXPECT_EQ(reg::QueryValue(key.key, L"Child").bytes, Dword(kRounds));
}

}  // namespace
