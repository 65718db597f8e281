#pragma once

// Runs a body in a child process that may read a folder and its files but not write them. File
// modes do not stop root, so a child of root becomes the "nobody" user; any other user's child
// keeps its user, and the folder and its files are made read-only while it runs. The body runs
// in a forked child: call it while this process has no other thread at work, or let it exec.

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

namespace test_support {

// The body's exit code (what it returns), or -1 when the child could not start, could not
// become "nobody", or did not end within the bound (it is killed then).
inline int RunWithoutWriteAccess(const std::filesystem::path& folder, const std::function<int()>& body) {
  namespace fs = std::filesystem;
  constexpr int kCannotDrop = 125;
  constexpr int kExitBoundMs = 30000;
  const passwd* nobody = ::getpwnam("nobody");
  const bool root = ::geteuid() == 0;
  if (root && nobody == nullptr) return -1;
  const uid_t uid = root ? nobody->pw_uid : 0;
  const gid_t gid = root ? nobody->pw_gid : 0;

  std::vector<std::pair<fs::path, fs::perms>> restore;
  if (!root) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      restore.emplace_back(entry.path(), entry.status().permissions());
      fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    restore.emplace_back(folder, fs::status(folder).permissions());
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(kCannotDrop);
    int code = 1;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int result = -1;
  const int process = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
  pollfd ended{process, POLLIN, 0};
  if (process >= 0 && ::poll(&ended, 1, kExitBoundMs) != 1) ::kill(pid, SIGKILL);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) != kCannotDrop) {
    result = WEXITSTATUS(status);
  }
  if (process >= 0) ::close(process);
  for (auto it = restore.rbegin(); it != restore.rend(); ++it) fs::permissions(it->first, it->second);
  return result;
}

}  // namespace test_support
