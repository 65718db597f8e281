#pragma once

#include <string>
#include <vector>

namespace platform::ipc {

// A program started as a child of this process, killed and reaped when the object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts program with arguments (argv[0] is the program), with the part of this process's
  // environment that ChildEnvironment lets through; the
  // descriptor passedFd becomes descriptor 3 in the child, and 0, 1 and 2 are the only others it
  // gets. False when it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& arguments, int passedFd);

  // True when program names a file this process may execute.
  static bool CanRun(const std::string& program);

  bool IsRunning() const { return pid_ > 0; }
  int Pid() const { return pid_; }
  // Readable once the child has ended (-1 where the kernel has no process descriptors).
  int ExitFd() const { return pidFd_; }
  // True once the child has ended, reaped or not; whatever still holds its descriptors.
  bool HasExited() const;
  // Waits up to timeoutMs for the child to end and reaps it; true when it has ended.
  bool WaitExit(int timeoutMs);
  // Ends the child at once (SIGKILL) and reaps it.
  void Kill();

 private:
  void Reaped();

  int pid_ = 0;
  int pidFd_ = -1;  // readable once the child has ended
};

}  // namespace platform::ipc
