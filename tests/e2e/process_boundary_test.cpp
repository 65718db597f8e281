// What crosses from the host into the sign-in window program and back: the descriptors the program
// and the browser's processes hold, the program's end, and the bounds the plug-in keeps on what
// the program asks of it, whatever the program does.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "platform/browser/sandbox_probe.h"
#include "sign_in_dialog_fixture.h"
#include "tests/support/captured_output.h"

using namespace sign_in_dialog_test;

namespace {

using Clock = std::chrono::steady_clock;

struct Descendant {
  int pid = 0;
  std::string name;                  // /proc/PID/comm
  std::map<int, std::string> files;  // descriptor: what it names (a path, "socket:[inode]", ...)
};

// Every process below this one, with what each holds open.
std::vector<Descendant> Descendants() {
  std::multimap<int, int> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    children.emplace(parent, std::stoi(pid));
  }
  std::vector<Descendant> found;
  std::vector<int> todo{::getpid()};
  while (!todo.empty()) {
    const int parent = todo.back();
    todo.pop_back();
    for (auto [at, end] = children.equal_range(parent); at != end; ++at) {
      Descendant descendant;
      descendant.pid = at->second;
      const std::filesystem::path proc = "/proc/" + std::to_string(descendant.pid);
      std::ifstream(proc / "comm") >> descendant.name;
      std::error_code error;
      for (const auto& fd : std::filesystem::directory_iterator(proc / "fd", error)) {
        const auto target = std::filesystem::read_symlink(fd.path(), error);
        if (!error) descendant.files[std::stoi(fd.path().filename())] = target.string();
      }
      found.push_back(descendant);
      todo.push_back(descendant.pid);
    }
  }
  return found;
}

// What confines a process: its namespaces and the status lines that say how it is filtered.
struct Confinement {
  std::map<std::string, std::string> namespaces;  // "mnt": "mnt:[4026531832]"
  std::string seccomp, noNewPrivs;
};

Confinement ConfinementOf(int pid) {
  Confinement facts;
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  for (const char* kind : {"mnt", "net", "pid", "user", "uts", "ipc"}) {
    std::error_code error;
    facts.namespaces[kind] = std::filesystem::read_symlink(proc / "ns" / kind, error).string();
  }
  std::ifstream status(proc / "status");
  for (std::string line; std::getline(status, line);) {
    const std::size_t tab = line.find_first_not_of(" \t", line.find(':') + 1);
    if (line.rfind("Seccomp:", 0) == 0) facts.seccomp = line.substr(tab);
    if (line.rfind("NoNewPrivs:", 0) == 0) facts.noNewPrivs = line.substr(tab);
  }
  return facts;
}

// The names in a process's environment.
std::set<std::string> EnvironmentOf(int pid) {
  std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::set<std::string> names;
  for (std::string entry; std::getline(environ, entry, '\0');) names.insert(entry.substr(0, entry.find('=')));
  return names;
}

bool IsWebProcess(const Descendant& d) { return d.name.rfind("WebKitWeb", 0) == 0; }

std::string SocketName(int fd) {
  struct stat status {};
  ::fstat(fd, &status);
  return "socket:[" + std::to_string(status.st_ino) + "]";
}

class ProcessBoundary : public SignInDialog {
 protected:
  void UseFakeProgram(const std::string& name) {
    realProgram_ = std::getenv("QRV_SIGN_IN_WINDOW");
    ::setenv("QRV_SIGN_IN_WINDOW", (std::string(QRV_FAKE_WINDOW_PROGRAMS) + "/" + name).c_str(), 1);
  }
  void TearDown() override {
    if (!realProgram_.empty()) ::setenv("QRV_SIGN_IN_WINDOW", realProgram_.c_str(), 1);
    SignInDialog::TearDown();
  }

 private:
  std::string realProgram_;
};

TEST_F(ProcessBoundary, NoProcessBelowTheHostHoldsItsDescriptorsAndOnlyTheProgramHoldsTheChannel) {
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  // What many hosts leave inheritable: a file and a socket pair opened without close-on-exec.
  const std::filesystem::path file = dataDir_ / "host-file";
  const int hostFile = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
  int hostPair[2];
  ASSERT_GE(hostFile, 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, hostPair), 0);
  const std::set<std::string> hostOwn{file.string(), SocketName(hostPair[0]), SocketName(hostPair[1])};

  std::vector<Descendant> seen;
  int programPid = 0;
  DialogWatch look([&](std::uint64_t dialog, Milliseconds since) {
    if (since > Milliseconds(30000)) return false;
    if (dialog == 0 || service_.PageRequests("/cas/login") == 0) return true;
    programPid = foreign::ProcessOf(dialog);
    seen = Descendants();
    const auto named = [&](const char* prefix) {
      return std::any_of(seen.begin(), seen.end(), [&](const Descendant& d) { return d.name.rfind(prefix, 0) == 0; });
    };
    if (!named("WebKitWeb") || !named("WebKitNetwork")) return true;
    foreign::RequestClose(dialog);
    return false;
  });
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0), 1);
  ::close(hostFile);
  ::close(hostPair[0]);
  ::close(hostPair[1]);
  QRV_ReleaseLoginDLL();

  const auto program = std::find_if(seen.begin(), seen.end(), [&](const Descendant& d) { return d.pid == programPid; });
  ASSERT_NE(program, seen.end()) << "the window program was not seen running";
  ASSERT_TRUE(program->files.count(3)) << "the program holds its channel as descriptor 3";
  const std::string channel = program->files.at(3);
  EXPECT_EQ(channel.rfind("socket:", 0), 0u) << channel;
  std::set<std::string> names;
  for (const Descendant& descendant : seen) {
    SCOPED_TRACE(descendant.name + " " + std::to_string(descendant.pid));
    names.insert(descendant.name);
    for (const auto& [fd, target] : descendant.files) {
      EXPECT_FALSE(hostOwn.count(target)) << "descriptor " << fd << " is the host's " << target;
      if (descendant.pid != program->pid) {
        EXPECT_NE(target, channel) << "descriptor " << fd << " is the channel";
      }
    }
  }
  EXPECT_GE(names.size(), 3u) << "the program and the browser's web and network processes";
}

// The page's script runs where it can reach neither the host's files, its network nor its
// processes: its own mount, network and pid namespaces, a seccomp filter, no new privileges.
TEST_F(ProcessBoundary, ThePagesWebProcessRunsInWebKitsSandbox) {
  const platform::browser::SandboxProbe sandbox = platform::browser::ProbeSandbox();
  if (!sandbox.canStart) GTEST_SKIP() << "the sandbox cannot start on this machine: " << sandbox.reason;
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  std::optional<Confinement> page;
  DialogWatch look([&](std::uint64_t dialog, Milliseconds since) {
    if (since > Milliseconds(30000)) return false;
    if (dialog == 0 || service_.PageRequests("/cas/login") == 0) return true;
    for (const Descendant& d : Descendants()) {
      if (IsWebProcess(d)) page = ConfinementOf(d.pid);
    }
    if (!page) return true;
    foreign::RequestClose(dialog);
    return false;
  });
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0), 1);
  QRV_ReleaseLoginDLL();
  ASSERT_TRUE(page) << "no web process was seen";
  const Confinement own = ConfinementOf(::getpid());
  for (const char* kind : {"mnt", "net", "pid"}) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(page->namespaces.at(kind).empty());
    EXPECT_NE(page->namespaces.at(kind), own.namespaces.at(kind));
  }
  EXPECT_EQ(page->seccomp, "2");
  EXPECT_EQ(page->noNewPrivs, "1");
}

// Where the sandbox cannot start (bwrap missing, or refused its namespaces), the page still signs
// in, unconfined, and one debug line says so.
TEST_F(ProcessBoundary, WithoutTheSandboxThePageStillSignsInAndTheDebugLineSaysItIsUnconfined) {
  struct Case {
    const char* name;
    std::string launcher;
  } cases[] = {
      {"launcher missing", (dataDir_ / "no-bwrap").string()},
      {"no user namespaces", std::string(QRV_FAKE_WINDOW_PROGRAMS) + "/sandbox_cannot_start.sh"},
  };
  UseSignInPage("/cas/filled/ada@example.test/ada-password");
  ::setenv("QRV_DEBUG_OUTPUT", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("QRV_TEST_SANDBOX_LAUNCHER", c.launcher.c_str(), 1);
    HostContext host = plugin_test::PluginWorld::Context();
    ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
    HostCalls calls;
    std::optional<Confinement> page;
    DialogWatch look([&](std::uint64_t, Milliseconds since) {
      for (const Descendant& d : Descendants()) {
        if (IsWebProcess(d)) page = ConfinementOf(d.pid);
      }
      return !page && since < Milliseconds(30000);
    });
    std::string said;
    {
      test_support::CapturedOutput captured(dataDir_ / "stderr.txt");
      EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
      said = captured.Finish();
    }
    QRV_ReleaseLoginDLL();
    ASSERT_EQ(calls.results.size(), 1u) << said;
    EXPECT_EQ(calls.results[0].email, L"ada@example.test");
    const std::string line = "the page's web process runs unconfined: ";
    const std::size_t at = said.find(line);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "one line only:\n" << said;
    ASSERT_TRUE(page) << "no web process was seen";
    EXPECT_EQ(page->seccomp, "0");
  }
  ::unsetenv("QRV_TEST_SANDBOX_LAUNCHER");
  ::unsetenv("QRV_DEBUG_OUTPUT");
}

// The host's own variables stay with the host: neither the program nor the page's web process
// sees them, while what the dialog needs (the display, the plug-in's settings) gets through.
TEST_F(ProcessBoundary, AHostVariableNotOnTheListReachesNeitherTheProgramNorThePage) {
  UseSignInPage("/cas/login");
  ::setenv("SECRET_TOKEN", "host-secret", 1);
  ::setenv("LD_LIBRARY_PATH", dataDir_.c_str(), 1);
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  std::optional<std::set<std::string>> program, page;
  DialogWatch look([&](std::uint64_t dialog, Milliseconds since) {
    if (since > Milliseconds(30000)) return false;
    if (dialog == 0 || service_.PageRequests("/cas/login") == 0) return true;
    program = EnvironmentOf(foreign::ProcessOf(dialog));
    for (const Descendant& d : Descendants()) {
      if (IsWebProcess(d)) page = EnvironmentOf(d.pid);
    }
    if (!page) return true;
    foreign::RequestClose(dialog);
    return false;
  });
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0), 1);
  ::unsetenv("SECRET_TOKEN");
  ::unsetenv("LD_LIBRARY_PATH");
  QRV_ReleaseLoginDLL();
  ASSERT_TRUE(program && page);
  for (const auto* seen : {&*program, &*page}) {
    EXPECT_FALSE(seen->count("SECRET_TOKEN"));
    EXPECT_FALSE(seen->count("LD_LIBRARY_PATH"));
  }
  EXPECT_TRUE(program->count("DISPLAY"));
  EXPECT_TRUE(program->count("QRV_DATA_DIR"));
}

TEST_F(ProcessBoundary, AProgramThatExitsEndsTheRunWhateverItsDescendantHoldsOrSends) {
  UseSignInPage("/cas/login");
  UseFakeProgram("leaves_a_descendant.sh");
  const std::filesystem::path pidFile = dataDir_ / "descendant.pid";
  ::setenv("QRV_TEST_DESCENDANT_PID", pidFile.c_str(), 1);
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  HostCalls calls;
  const auto start = Clock::now();
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1) << "the program showed its dialog";
  EXPECT_LT(Clock::now() - start, Milliseconds(6000)) << "the descendant holds the channel for 60 s";
  // The descendant's new window, sent a moment after the program's exit, does not count.
  std::this_thread::sleep_for(Milliseconds(1500));
  EXPECT_TRUE(calls.opened.empty());
  int descendant = 0;
  std::ifstream(pidFile) >> descendant;
  ASSERT_GT(descendant, 0);
  ::kill(descendant, SIGKILL);
  ::unsetenv("QRV_TEST_DESCENDANT_PID");
  QRV_ReleaseLoginDLL();
}

// The program's spacing and address check are not the plug-in's only ones: a program that sends
// ten thousand new windows in two seconds, one with a NUL inside, reaches the host's callback at
// most once per half second, with whole web addresses only.
TEST_F(ProcessBoundary, AFloodOfNewWindowsReachesTheHostAtMostOncePerHalfSecond) {
  UseSignInPage("/cas/login");
  UseFakeProgram("floods_new_windows.sh");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  struct Opened {
    std::vector<std::wstring> urls;
    std::vector<Clock::time_point> at;
  } opened;
  const auto record = [](const wchar_t* url, void* userData) {
    auto* into = static_cast<Opened*>(userData);
    into->urls.push_back(url);
    into->at.push_back(Clock::now());
  };
  const auto start = Clock::now();
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, record, &opened, 0), 1);
  const auto took = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
  QRV_ReleaseLoginDLL();
  ASSERT_GE(opened.urls.size(), 2u) << "the flood lasts two seconds at least";
  EXPECT_LE(opened.urls.size(), static_cast<std::size_t>(took / Milliseconds(500)) + 1) << took.count() << " ms";
  for (std::size_t i = 0; i < opened.urls.size(); ++i) {
    EXPECT_EQ(opened.urls[i], L"https://example.test/flood") << i;
    if (i > 0) {
      EXPECT_GE(opened.at[i] - opened.at[i - 1], Milliseconds(490)) << i;
    }
  }
}

// The page waits for each answer, so a program that sends a call out of its turn speaks for no
// page: the run ends there, and the sign-in it carried reaches nobody.
TEST_F(ProcessBoundary, APageCallOutOfTurnEndsTheRunAndSignsNobodyIn) {
  UseSignInPage("/cas/login");
  UseFakeProgram("out_of_turn_call.sh");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  HostCalls calls;
  const auto start = Clock::now();
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
  EXPECT_LT(Clock::now() - start, Milliseconds(3000)) << "the program is killed, not waited for";
  EXPECT_TRUE(calls.results.empty());
  QRV_ReleaseLoginDLL();
}

TEST_F(ProcessBoundary, APageCallTooLongForAFrameIsAnsweredEmptyAndTheDialogStillSignsIn) {
  UseSignInPage("/cas/oversized/ada@example.test/ada-password");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  HostCalls calls;
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
  QRV_ReleaseLoginDLL();
  // The page signs in only once its 50 MB call has come back with the empty text.
  ASSERT_EQ(calls.results.size(), 1u);
  EXPECT_EQ(calls.results[0].email, L"ada@example.test");
  EXPECT_EQ(calls.results[0].accessToken, L"token-ada");
  EXPECT_EQ(DialogWindow(), 0u);
}

}  // namespace
