#include "platform/files/owner_only.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace platform::files {
namespace {

constexpr mode_t kGroupAndOther = S_IRWXG | S_IRWXO;

enum class Found { OwnerOnly, Other };

// Best effort: what cannot be narrowed (another user's file) is used as it is found. OwnerOnly
// when the path was found with no group or other bits, so nothing was changed.
Found ClearGroupAndOther(const std::string& path, bool folder) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Found::Other;
  const bool wanted = folder ? S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) == 0 : S_ISREG(info.st_mode);
  if (!wanted) return Found::Other;
  if ((info.st_mode & kGroupAndOther) == 0) return Found::OwnerOnly;
  // Whose it is matters only when there is something to narrow.
  if (info.st_uid != ::geteuid()) return Found::Other;
  ::chmod(path.c_str(), info.st_mode & 07777 & ~kGroupAndOther);
  return Found::Other;
}

}  // namespace

void RestrictFolderToOwner(const std::filesystem::path& folder) { ClearGroupAndOther(folder.string(), true); }

void RestrictDatabaseToOwner(const std::filesystem::path& file, bool create) {
  const std::string path = file.string();
  bool made = false;
  if (create) {
    // Only ever a new file: closing a descriptor of a file that a connection of this process
    // holds would drop that connection's locks.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    made = descriptor >= 0;
    if (made) ::close(descriptor);
  }
  // SQLite gives the side files it makes the database's mode: beside a database found private
  // already they are private too, and only a wider or new database has them looked at (a new one
  // may meet side files that a removed database left behind).
  if (ClearGroupAndOther(path, false) == Found::OwnerOnly && !made) return;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) ClearGroupAndOther(path + suffix, false);
}

}  // namespace platform::files
