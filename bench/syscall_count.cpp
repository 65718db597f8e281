#include "bench/syscall_count.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/syscall_marks.h"

extern char** environ;

namespace bench {
namespace {

std::optional<long> TracerOf(const std::filesystem::path& status) {
  std::ifstream in(status);
  for (std::string line; std::getline(in, line);) {
    // The label is 10 characters long and std::stol skips the tab after it: "TracerPid:\t4242"
    // gives 4242, and an untraced thread gives 0.
    if (line.rfind("TracerPid:", 0) == 0) return std::stol(line.substr(10));
  }
  return std::nullopt;
}

// strace attaches to the threads one after the other; all of them must be traced.
bool AllThreadsTracedBy(pid_t tracer) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    // A thread that ended since the listing has no status to read; its empty result differs from
    // any pid, so the caller simply looks again.
    if (TracerOf(task.path() / "status") != tracer) return false;
  }
  return !error;
}

}  // namespace

// Calls between the two marks; a call that strace splits around another thread's is one.
long CallsBetweenMarks(const std::filesystem::path& trace) {
  std::ifstream in(trace);
  long calls = 0;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find(kCountBegin) != std::string::npos) {
      inside = true;
    } else if (line.find(kCountEnd) != std::string::npos) {
      return calls;
    } else if (inside && line.find("resumed>") == std::string::npos &&
               line.find("+++") == std::string::npos && line.find("---") == std::string::npos) {
      ++calls;
    }
  }
  return -1;
}

std::optional<long> CountSystemCalls(const std::function<void()>& work) {
  const std::filesystem::path trace =
      std::filesystem::temp_directory_path() / ("qrv-bench-trace-" + std::to_string(getpid()));
  std::string self = std::to_string(getpid());
  std::string program = "strace", follow = "-f", quiet = "-qq", output = "-o", file = trace.string(),
              attach = "-p";
  char* argv[] = {program.data(), follow.data(), quiet.data(), output.data(), file.data(),
                  attach.data(), self.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t tracer = -1;
  const int spawned = posix_spawnp(&tracer, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!AllThreadsTracedBy(tracer) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::optional<long> calls;
  if (AllThreadsTracedBy(tracer)) {
    MarkTrace(kCountBegin);
    work();
    MarkTrace(kCountEnd);
  }
  kill(tracer, SIGINT);
  waitpid(tracer, nullptr, 0);
  if (const long counted = CallsBetweenMarks(trace); counted >= 0) calls = counted;
  // QRV_BENCH_TRACE=PREFIX keeps the traces (PREFIX.1, PREFIX.2, ...), to see which calls they are.
  static int counted = 0;
  ++counted;
  std::error_code ignored;
  if (const char* kept = std::getenv("QRV_BENCH_TRACE"); kept != nullptr && *kept != '\0') {
    std::filesystem::rename(trace, std::string(kept) + "." + std::to_string(counted), ignored);
  }
  std::filesystem::remove(trace, ignored);
  return calls;
}

}  // namespace bench
