// The user's hive holds the protected token and password: its folder and files are the user's
// alone, whoever made them and whatever the process's umask. The machine hive is meant for every
// user and keeps the modes it was given.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using fs::perms;

constexpr perms kFolderOfOwner = perms::owner_all;
constexpr perms kFolderForAll = perms::owner_all | perms::group_read | perms::group_exec |
                                perms::others_read | perms::others_exec;
constexpr perms kSharedFolder = perms::all | perms::sticky_bit;
constexpr perms kFileOfOwner = perms::owner_read | perms::owner_write;
constexpr perms kFileForAll = kFileOfOwner | perms::group_read | perms::others_read;
constexpr const char* kSideFiles[] = {"-wal", "-shm", "-journal"};

// A hive an earlier version left open to others: the folder, the file and its side files
// (empty ones are as good as SQLite's own) all readable by everyone.
void LeaveReadable(const fs::path& folder, const std::string& hive, perms folderMode) {
  fs::create_directories(folder);
  fs::permissions(folder, folderMode);
  std::ofstream(folder / hive).flush();
  fs::permissions(folder / hive, kFileForAll);
  for (const char* suffix : kSideFiles) {
    std::ofstream(folder / (hive + suffix)).flush();
    fs::permissions(folder / (hive + suffix), kFileForAll);
  }
}

TEST(HiveFolder, TheUserHiveIsTheUsersAloneAndTheMachineHiveKeepsItsModes) {
  struct Case {
    const char* name;
    reg::Root root;
    bool leftReadable;
    perms folderBefore;  // when left readable
    mode_t umask;
    perms folder;
    perms files;
  };
  const Case cases[] = {
      {"user hive made under a umask that keeps nothing back", reg::Root::CurrentUser, false, {}, 0,
       kFolderOfOwner, kFileOfOwner},
      {"user hive an earlier version left readable", reg::Root::CurrentUser, true, kFolderForAll, 022,
       kFolderOfOwner, kFileOfOwner},
      // Narrowing a folder such as /tmp would lock every other user out of theirs.
      {"user hive in a shared folder", reg::Root::CurrentUser, true, kSharedFolder, 022, kSharedFolder,
       kFileOfOwner},
      {"machine hive", reg::Root::LocalMachine, false, {}, 022, kFolderForAll, kFileForAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pattern = (fs::temp_directory_path() / "qrv-hive-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path folder = root / "config" / "registry";
    const std::string hive = c.root == reg::Root::CurrentUser ? "user.db" : "machine.db";
    if (c.leftReadable) LeaveReadable(folder, hive, c.folderBefore);
    ::setenv("QRV_REGISTRY_DIR", folder.c_str(), 1);
    const mode_t previous = ::umask(c.umask);

    const reg::KeyResult opened = reg::CreateKey(c.root, L"Software\\Probe", reg::kKeyWrite);
    ASSERT_EQ(opened.code, reg::kSuccess);
    ASSERT_EQ(reg::SetValue(opened.key, L"Token", reg::kRegSz, {}), reg::kSuccess);
    // Checked while the key is open: a side file that SQLite keeps exists only then.
    EXPECT_EQ(fs::status(folder).permissions(), c.folder);
    EXPECT_EQ(fs::status(folder / hive).permissions(), c.files);
    for (const char* suffix : kSideFiles) {
      SCOPED_TRACE(suffix);
      const fs::path side = folder / (hive + suffix);
      if (fs::exists(side)) {
        EXPECT_EQ(fs::status(side).permissions(), c.files);
      }
    }

    ::umask(previous);
    ::unsetenv("QRV_REGISTRY_DIR");
    fs::remove_all(root);
  }
}

}  // namespace
