// The user's hive holds the protected token and password: the folder made for it is the
// user's alone, whatever the process's umask would give.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

TEST(HiveFolder, TheUserHiveFolderIsMadeForTheUserAlone) {
  std::string pattern = (fs::temp_directory_path() / "qrv-hive-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  const fs::path folder = root / "config" / "registry";
  ::setenv("QRV_REGISTRY_DIR", folder.c_str(), 1);
  const reg::KeyResult opened = reg::CreateKey(reg::Root::CurrentUser, L"Software\\Probe", reg::kKeyWrite);
  ASSERT_EQ(opened.code, reg::kSuccess);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  ::unsetenv("QRV_REGISTRY_DIR");
  fs::remove_all(root);
}

}  // namespace
