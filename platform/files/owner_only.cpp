#include "platform/files/owner_only.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace platform::files {
namespace {

constexpr mode_t kGroupAndOther = S_IRWXG | S_IRWXO;

// Best effort: what cannot be narrowed (another user's file) is used as it is found.
void ClearGroupAndOther(const std::string& path, bool folder) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return;
  const bool wanted = folder ? S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) == 0 : S_ISREG(info.st_mode);
  if (!wanted || (info.st_mode & kGroupAndOther) == 0) return;
  ::chmod(path.c_str(), info.st_mode & 07777 & ~kGroupAndOther);
}

}  // namespace

void RestrictFolderToOwner(const std::filesystem::path& folder) { ClearGroupAndOther(folder.string(), true); }

void RestrictDatabaseToOwner(const std::filesystem::path& file, bool create) {
  const std::string path = file.string();
  if (create) {
    // Only ever a new file: closing a descriptor of a file that a connection of this process
    // holds would drop that connection's locks.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor >= 0) ::close(descriptor);
  }
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ClearGroupAndOther(path + suffix, false);
}

}  // namespace platform::files
