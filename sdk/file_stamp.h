#pragma once

#include <cstdint>
#include <filesystem>

namespace qrvsdk {

// What one stat of a file shows of its identity and content: replaced by a rename (device,
// inode), rewritten within the same second (times to the nanosecond), resized, or made readable
// (the change time). All zero for a file that cannot be looked at.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t writtenSeconds = 0;
  std::int64_t writtenNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;

  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::filesystem::path& file);

}  // namespace qrvsdk
