#pragma once

// Another process holding a file locked for writing, as a second program keeping the same SQLite
// file busy does (SQLite locks with POSIX record locks): while the object lives, no connection
// of this process gets even a read lock on the file.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace test_support {

class LockHeldElsewhere {
 public:
  explicit LockHeldElsewhere(const std::filesystem::path& file) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls: the parent may have threads.
      const int descriptor = ::open(file.c_str(), O_RDWR);
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      if (descriptor < 0 || ::fcntl(descriptor, F_SETLK, &whole) != 0) ::_exit(1);
      const char held = 1;
      if (::write(ready[1], &held, 1) != 1) ::_exit(1);
      // Held until the parent lets go or is gone: either way the pipe ends.
      ::close(release[1]);
      char ignored;
      while (::read(release[0], &ignored, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    pollfd answer{ready[0], POLLIN, 0};
    char held = 0;
    held_ = pid_ > 0 && ::poll(&answer, 1, kReadyBoundMs) == 1 && ::read(ready[0], &held, 1) == 1;
    ::close(ready[0]);
  }
  ~LockHeldElsewhere() { Release(); }
  LockHeldElsewhere(const LockHeldElsewhere&) = delete;
  LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

  bool Held() const { return held_; }

  // The holder ends, and its lock with it. It is also killed: a holder forked later keeps a copy
  // of this one's pipe.
  void Release() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    held_ = false;
  }

 private:
  static constexpr int kReadyBoundMs = 10000;

  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

}  // namespace test_support
