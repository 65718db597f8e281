#pragma once

#include <filesystem>
#include <functional>
#include <optional>

// Counts the system calls that all of this process's threads make while `work` runs, by
// attaching strace to the process for that while. None when strace is missing or cannot attach.
// With QRV_BENCH_TRACE=PREFIX, the traces are kept as PREFIX.1, PREFIX.2, ... in the order taken.
namespace bench {

std::optional<long> CountSystemCalls(const std::function<void()>& work);

// The calls of a trace (strace -f) between the marks of syscall_marks.h; -1 without both marks.
long CallsBetweenMarks(const std::filesystem::path& trace);

}  // namespace bench
