// The browser's cookie store holds the service's sign-in ticket: it is born the user's alone.
// A process of its own, since the browser's store is opened once per process: the folder does
// not exist yet and the umask keeps nothing back, so a file left for WebKit to make would be
// born readable by all, and nothing in the process narrows it afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/cookies/browser_store.h"
#include "platform/window/ui.h"

namespace {

namespace fs = std::filesystem;
namespace ck = platform::cookies;

TEST(CookieStoreCreation, TheStoreAndItsFolderAreNeverOpenToOthers) {
  const fs::path root = fs::temp_directory_path() / ("qrv-cookie-birth-" + std::to_string(std::random_device()()));
  const fs::path folder = root / "data";
  ::setenv("QRV_DATA_DIR", folder.c_str(), 1);
  const mode_t previous = ::umask(0);
  if (!platform::window::InitializeUi()) {
    ::umask(previous);
    GTEST_SKIP() << "no display";
  }
  // A lasting cookie makes the store write its database.
  EXPECT_NE(ck::SetBrowserCookie(L"http://127.0.0.1/", L" CASTGC=ticket;Path=/cas/;Expires=Fri,01 Jan 2038 00:00:00 GMT",
                                 ck::kHttpOnly),
            0u);
  ::umask(previous);

  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  ASSERT_TRUE(fs::exists(folder / "cookies.sqlite"));
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    SCOPED_TRACE(suffix);
    std::error_code gone;  // a journal may come and go while the store writes
    const auto status = fs::status(folder / (std::string("cookies.sqlite") + suffix), gone);
    if (fs::exists(status)) {
      EXPECT_EQ(status.permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
  }
  fs::remove_all(root);
}

}  // namespace
