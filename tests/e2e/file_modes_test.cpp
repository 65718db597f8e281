// What the plug-in, the window program and its browser leave on disk is the user's alone, whatever
// the umask: a sign-in through the dialog under a umask of 000, then every file and folder made.
#include <sys/stat.h>

#include <map>

#include "sign_in_dialog_fixture.h"

using namespace sign_in_dialog_test;

namespace {

namespace fs = std::filesystem;

// Every entry below root with its permission bits, by its path relative to root.
std::map<std::string, fs::perms> ModesBelow(const fs::path& root) {
  std::map<std::string, fs::perms> modes;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::file_status status = fs::symlink_status(it->path(), error);
    if (!error && !fs::is_symlink(status) && !fs::is_socket(status)) {
      modes[fs::relative(it->path(), root).string()] = status.permissions();
    }
  }
  return modes;
}

constexpr fs::perms kOthers = fs::perms::group_all | fs::perms::others_all;

class FileModes : public SignInDialog {
 protected:
  void TearDown() override {
    ::umask(previous_);
    SignInDialog::TearDown();
  }
  mode_t previous_ = ::umask(0);
};

TEST_F(FileModes, EverythingMadeUnderAnOpenUmaskIsOwnerOnly) {
  // The user made the hive read-only; it stays so, and its side files are no more open than it.
  const fs::path registry = world_.Root() / "registry";
  plugin_test::SetRegistryText(platform::registry::Root::CurrentUser, L"Software\\Made", L"Made", L"yes");
  fs::permissions(registry / "user.db", fs::perms::owner_read);
  const fs::path home = world_.Root() / "home";
  fs::create_directories(home);
  for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
    ::setenv(name, (home / name).c_str(), 1);
  }
  UseSignInPage("/cas/filled/ada@example.test/ada-password");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  HostCalls calls;
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
  QRV_ReleaseLoginDLL();
  ASSERT_EQ(calls.results.size(), 1u) << "the sign-in is kept in the read-only hive all the same";

  struct Place {
    const char* name;
    fs::path root;
    std::vector<std::string> expected;  // made there at least
  } places[] = {
      {"browser data", dataDir_, {"cookies.sqlite", "cache", "cache/hsts-storage.sqlite", "storage", "mediakeys"}},
      {"registry", registry, {"user.db"}},
      {"home", home, {}},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    const auto modes = ModesBelow(place.root);
    for (const std::string& made : place.expected) EXPECT_TRUE(modes.count(made)) << made;
    for (const auto& [path, mode] : modes) {
      // The machine hive holds no secret and is everyone's to read; it keeps the modes it has.
      if (path.rfind("machine.db", 0) == 0) continue;
      EXPECT_EQ(mode & kOthers, fs::perms::none) << path << " is open to others: " << std::oct
                                                 << static_cast<unsigned>(mode);
    }
  }
  EXPECT_EQ(fs::status(registry / "user.db").permissions(), fs::perms::owner_read);
  for (const char* side : {"-wal", "-shm"}) {
    const fs::path file = registry / (std::string("user.db") + side);
    if (fs::exists(file)) {
      EXPECT_EQ(fs::status(file).permissions() & ~fs::perms::owner_write, fs::perms::owner_read) << file;
    }
  }
  EXPECT_EQ(fs::status(registry).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(dataDir_).permissions(), fs::perms::owner_all);
}

}  // namespace
