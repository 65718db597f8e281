#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <string>

// The two marks that bound a counted stretch of a traced process: a write to no file, which
// fails at once and stands out in the trace.
namespace bench {

inline constexpr char kCountBegin[] = "qrv-bench-count-begin";
inline constexpr char kCountEnd[] = "qrv-bench-count-end";

inline void MarkTrace(const char* text) { syscall(SYS_write, -1, text, std::char_traits<char>::length(text)); }

}  // namespace bench
