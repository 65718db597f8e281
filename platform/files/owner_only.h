#pragma once

#include <filesystem>

// Folders and SQLite files that hold one user's secrets (the user's registry hive, the browser's
// cookie store) are that user's alone: no group or other permission bits, whoever made them and
// whatever the umask. Checked at every open, since an earlier version, a restored backup or the
// user may have left them readable.
namespace platform::files {

// Clears the group and other bits of a folder the calling user owns. A folder of another user, or
// a shared one with the sticky bit (as /tmp), is left as it is: narrowing it would lock others
// out of their own files.
void RestrictFolderToOwner(const std::filesystem::path& folder);

// Clears the group and other bits of the database file and of the side files SQLite keeps beside
// it (-wal, -shm, -journal). With create, a missing database file is first made empty at 0600,
// so that the side files, which SQLite creates with the database's mode, are born private too.
// Beside a database found private already the side files are taken to be so and not looked at.
void RestrictDatabaseToOwner(const std::filesystem::path& file, bool create);

}  // namespace platform::files
