/*
 * Writes one line per journaled call, opening the file for that line and closing it straight
 * after, so no descriptor is held between calls. AppendToJournal builds the complete line before
 * it opens the file. Failures to open or write are dropped without a report.
 */
#include "sdk/call_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace qrvsdk {
namespace {

class AppendOnlyFile {
 public:
  explicit AppendOnlyFile(const char* path)
      : descriptor_(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
  ~AppendOnlyFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  // A copy would close the same descriptor a second time.
  AppendOnlyFile(const AppendOnlyFile&) = delete;
  AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

  // One write for the whole line: with O_APPEND, lines of several threads and processes stay whole.
  void Write(std::string_view line) const {
    while (descriptor_ >= 0 && !line.empty()) {
      const ssize_t written = ::write(descriptor_, line.data(), line.size());
      // An interrupted write has stored nothing, so the same bytes are tried again; other errors
      // give up on the line.
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      line.remove_prefix(static_cast<size_t>(written));
    }
  }

 private:
  int descriptor_;
};

}  // namespace

std::optional<std::string> JournalPath() {
  const char* path = std::getenv("QRVSDK_JOURNAL");
  if (path == nullptr || *path == '\0') return std::nullopt;
  return path;
}

void AppendToJournal(const std::string& path, std::string_view function, std::string_view args,
                     int result) {
  std::string line(function);
  line.append("(").append(args).append(") -> ").append(std::to_string(result)).append("\n");
  AppendOnlyFile(path.c_str()).Write(line);
}

}  // namespace qrvsdk
