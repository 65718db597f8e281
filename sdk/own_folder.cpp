/*
 * Finds the library's folder by asking dladdr which loaded file holds a local static.
 */
#include "sdk/own_folder.h"

#include <dlfcn.h>

namespace qrvsdk {

std::filesystem::path OwnFolder() {
  static const char anchor = 0;
  Dl_info info{};
  if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr) return {};
  return std::filesystem::path(info.dli_fname).parent_path();
}

}  // namespace qrvsdk
