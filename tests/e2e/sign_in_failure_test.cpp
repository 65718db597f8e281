// A page sign-in that the user's hive cannot keep: the service has signed the user in, the
// plug-in cannot save it. The debug line names the step that failed and the hive's reason, the
// dialog tells the user, nothing reaches the host's callback, and the export returns once the
// user closes the dialog.
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sign_in_dialog_fixture.h"
#include "tests/support/captured_output.h"

using namespace sign_in_dialog_test;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The user's hive made, with one value, by the registry tool in a process of its own, so that
// this process holds no connection to it.
bool MakeUserHive() {
  const std::string command = std::string(std::getenv("QRV_REG_BIN")) +
                              " add 'HKCU\\Software\\Made' /v Made /d yes /f > /dev/null";
  return std::system(command.c_str()) == 0;
}

// Another process inside BEGIN EXCLUSIVE on the hive until the object goes.
class ExclusiveTransaction {
 public:
  explicit ExclusiveTransaction(const fs::path& hive) : ready_(hive.parent_path().parent_path() / "held") {
    const std::string command = "{ echo 'BEGIN EXCLUSIVE;'; echo \"SELECT 'held';\"; cat; } | sqlite3 '" +
                                hive.string() + "' > '" + ready_.string() + "' 2>&1";
    pipe_ = ::popen(command.c_str(), "w");
  }
  ~ExclusiveTransaction() {
    if (pipe_ != nullptr) ::pclose(pipe_);
  }
  // Waits, bounded, for the transaction to have begun.
  bool Held() const {
    for (const auto until = Clock::now() + Milliseconds(10000); pipe_ != nullptr && Clock::now() < until;) {
      std::ostringstream said;
      said << std::ifstream(ready_).rdbuf();
      if (said.str().find("held") != std::string::npos) return true;
      std::this_thread::sleep_for(Milliseconds(10));  // another process's output has no event to wait on
    }
    return false;
  }

 private:
  fs::path ready_;
  FILE* pipe_ = nullptr;
};

// Mounts of the test's own (its launcher gives it a mount namespace), undone when it goes.
class Mounted {
 public:
  ~Mounted() {
    if (!target_.empty()) ::umount2(target_.c_str(), MNT_DETACH);
  }
  // A file system of the given size over folder, holding what the folder held, then filled.
  std::string FullDisk(const fs::path& folder) {
    const fs::path kept = folder.string() + ".kept";
    fs::copy(folder, kept, fs::copy_options::recursive);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0) return Refused("tmpfs");
    target_ = folder;
    fs::copy(kept, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) filler.flush();
    return {};
  }
  // The folder, as it is, read-only.
  std::string ReadOnly(const fs::path& folder) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return Refused("bind");
    target_ = folder;
    if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) return Refused("remount");
    return {};
  }

 private:
  static std::string Refused(const char* what) {
    return std::string("this machine refuses the test's ") + what + " mount: " + std::strerror(errno);
  }
  fs::path target_;
};

struct HiveState {
  const char* name;
  const char* reason;  // what the debug line says of the hive
};

void PrintTo(const HiveState& state, std::ostream* out) { *out << state.name; }

class SignInFailure : public SignInDialog, public ::testing::WithParamInterface<HiveState> {};

TEST_P(SignInFailure, TheDebugLineNamesTheStepTheDialogTellsTheUserAndTheExportReturns) {
  const HiveState& state = GetParam();
  UseSignInPage("/cas/filled/ada@example.test/ada-password");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  const fs::path folder = world_.Root() / "registry";
  const fs::path hive = folder / "user.db";
  ASSERT_TRUE(MakeUserHive());
  Mounted mounted;
  std::optional<ExclusiveTransaction> held;
  const std::string name = state.name;
  if (name == "damaged") {
    for (const char* side : {"-wal", "-shm"}) fs::remove(hive.string() + side);
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
  } else if (name == "full") {
    if (const std::string refused = mounted.FullDisk(folder); !refused.empty()) GTEST_SKIP() << refused;
  } else if (name == "read-only") {
    if (const std::string refused = mounted.ReadOnly(folder); !refused.empty()) GTEST_SKIP() << refused;
  } else {
    held.emplace(hive);
    ASSERT_TRUE(held->Held()) << "sqlite3 could not begin its transaction";
  }

  ::setenv("QRV_DEBUG_OUTPUT", "1", 1);
  HostCalls calls;
  bool told = false;
  const std::string caption = "EMBER HTMLVIEW";
  DialogWatch user([&](std::uint64_t dialog, Milliseconds since) {
    if (since > Milliseconds(30000)) return false;
    if (!told) {
      const std::uint64_t box = foreign::FindChildProcessWindowNamed(kProgramClass, &caption);
      if (box == 0) return true;
      told = true;
      foreign::RequestClose(box);
      return true;
    }
    // The box is gone and the dialog still open: the user closes it.
    if (foreign::FindChildProcessWindowNamed(kProgramClass, &caption) != 0 || dialog == 0) return true;
    foreign::RequestClose(dialog);
    return false;
  });
  std::string said;
  {
    test_support::CapturedOutput captured(dataDir_ / "stderr.txt");
    const auto start = Clock::now();
    EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
    EXPECT_LT(Clock::now() - start, Milliseconds(30000));
    said = captured.Finish();
  }
  ::unsetenv("QRV_DEBUG_OUTPUT");
  held.reset();
  QRV_ReleaseLoginDLL();

  EXPECT_TRUE(told) << "no message box told the user";
  EXPECT_TRUE(calls.results.empty()) << "a sign-in that was not kept reaches no callback";
  const std::string line = "the sign-in page's SetUserIdAndUserToken failed at SaveServiceHost: save email is error (";
  EXPECT_NE(said.find(line + state.reason), std::string::npos) << said;
  EXPECT_EQ(DialogWindow(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    HiveStates, SignInFailure,
    ::testing::Values(HiveState{"damaged", "the hive is damaged, code 1015"},
                      HiveState{"full", "the hive could not be written (disk full or failing), code 1016"},
                      HiveState{"held", "the hive is held by another process, code 170"},
                      HiveState{"read-only", "the hive is read-only, code 5"}),
    [](const ::testing::TestParamInfo<HiveState>& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

}  // namespace
