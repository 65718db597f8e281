/*
 * Packs one stat result into a FileStamp; stat follows symbolic links, so the stamp describes the
 * target, not the link.
 */
#include "sdk/file_stamp.h"

#include <sys/stat.h>

namespace qrvsdk {

FileStamp StampOf(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return {};
  return {status.st_dev,          status.st_ino,           status.st_size,
          status.st_mtim.tv_sec,  status.st_mtim.tv_nsec,  status.st_ctim.tv_sec,
          status.st_ctim.tv_nsec};
}

}  // namespace qrvsdk
