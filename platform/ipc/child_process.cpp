/*
 * Starts a program with posix_spawn, hands it one descriptor and follows it by pid and, where the
 * kernel offers one, a process descriptor. Start fills both fields; WaitExit and Kill collect the
 * child and finish in Reaped, which clears them so that the object can start another. HasExited
 * only looks, and leaves the child to be collected later.
 */
#include "platform/ipc/child_process.h"

#include "platform/ipc/child_environment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace platform::ipc {

namespace {

constexpr int kChildChannelFd = 3;

// Gone already (reaped, or reaped for us by a host that ignores SIGCHLD) counts as ended.
bool ReapNow(int pid) {
  int status = 0;
  const int reaped = ::waitpid(pid, &status, WNOHANG);
  return reaped == pid || (reaped < 0 && errno == ECHILD);
}

}  // namespace

ChildProcess::~ChildProcess() { Kill(); }

// The source is emptied, so its destructor finds no child to kill.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), pidFd_(other.pidFd_) {
  other.pid_ = 0;
  other.pidFd_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // A child this object still holds is killed and waited for before the other's is taken over.
    Kill();
    pid_ = other.pid_;
    pidFd_ = other.pidFd_;
    other.pid_ = 0;
    other.pidFd_ = -1;
  }
  return *this;
}

bool ChildProcess::CanRun(const std::string& program) { return ::access(program.c_str(), X_OK) == 0; }

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         int passedFd) {
  if (pid_ > 0) return false;
  // dup2 onto itself would keep close-on-exec set: move the descriptor off 3 first.
  int source = passedFd;
  if (passedFd == kChildChannelFd) source = ::fcntl(passedFd, F_DUPFD_CLOEXEC, kChildChannelFd + 1);
  if (source < 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order added: the copy to 3 must come before the close of everything
  // from 4 up, which would take a source above 3 with it.
  posix_spawn_file_actions_adddup2(&actions, source, kChildChannelFd);
  // Whatever the host left open without close-on-exec stays with the host.
  posix_spawn_file_actions_addclosefrom_np(&actions, kChildChannelFd + 1);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // envp points into these strings, so they must live until posix_spawn returns.
  const std::vector<std::string> environment = ChildEnvironment(environ);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Only the copy made above is closed; passedFd stays open and the caller's.
  if (source != passedFd) ::close(source);
  if (failed != 0) return false;
  pid_ = pid;
  // A failure gives -1 and Start still succeeds; WaitExit then sleeps between looks.
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return true;
}

bool ChildProcess::HasExited() const {
  if (pidFd_ < 0) return false;
  pollfd ended{pidFd_, POLLIN, 0};
  return ::poll(&ended, 1, 0) == 1;
}

bool ChildProcess::WaitExit(int timeoutMs) {
  if (pid_ <= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Reaping comes before the time check, so a timeout of 0 still collects a child that has already
  // ended.
  while (!ReapNow(pid_)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (pidFd_ >= 0) {
      pollfd ended{pidFd_, POLLIN, 0};
      ::poll(&ended, 1, static_cast<int>(left.count()));
    } else {
      // Kernels without process descriptors: look again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Reaped();
  return true;
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  // No signal goes to a child already reaped, whose number may belong to another process by then.
  if (!ReapNow(pid_)) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Reaped();
}

void ChildProcess::Reaped() {
  if (pidFd_ >= 0) ::close(pidFd_);
  pidFd_ = -1;
  pid_ = 0;
}

}  // namespace platform::ipc
