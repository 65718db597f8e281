#include "platform/browser/sandbox_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace platform::browser {

namespace {

constexpr char kLauncher[] = "/usr/bin/bwrap";
constexpr std::chrono::milliseconds kProbeBound{5000};
constexpr std::size_t kReasonBound = 200;

std::string Launcher() {
  if (const char* test = std::getenv("QRV_TEST_SANDBOX_LAUNCHER"); test != nullptr && *test != '\0') return test;
  return kLauncher;
}

// The first line of what the launcher said, kept short: it goes into a debug line.
std::string FirstLine(const std::string& said) {
  std::string line = said.substr(0, said.find('\n'));
  if (line.size() > kReasonBound) line.resize(kReasonBound);
  return line;
}

}  // namespace

SandboxProbe ProbeSandbox() {
  const std::string launcher = Launcher();
  if (::access(launcher.c_str(), X_OK) != 0) return {false, launcher + " cannot be run: " + std::strerror(errno)};
  int said[2];
  if (::pipe2(said, O_CLOEXEC) != 0) return {false, std::string("no pipe for the probe: ") + std::strerror(errno)};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, said[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The namespaces WebKit's web process is given; a launcher that cannot make them fails here.
  std::vector<std::string> arguments{launcher, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/",
                                     "--", "/bin/true"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(said[1]);
  if (failed != 0) {
    ::close(said[0]);
    return {false, launcher + " cannot be started: " + std::strerror(failed)};
  }
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kProbeBound;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd readable{said[0], POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready < 0) break;
    char buffer[256];
    const ssize_t got = ::read(said[0], buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
    if (got > 0 && text.size() < 4 * kReasonBound) text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(said[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) return {false, launcher + " did not finish within " + std::to_string(kProbeBound.count()) + " ms"};
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, {}};
  const std::string line = FirstLine(text);
  return {false, line.empty() ? launcher + " failed with status " + std::to_string(status) : line};
}

}  // namespace platform::browser
