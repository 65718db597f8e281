#include "platform/registry/key_path.h"

namespace platform::registry {

std::vector<std::wstring> SplitKeyPath(std::wstring_view path) {
  std::vector<std::wstring> names;
  while (!path.empty()) {
    const size_t separator = path.find(L'\\');
    const std::wstring_view name = path.substr(0, separator);
    if (!name.empty()) names.emplace_back(name);
    if (separator == std::wstring_view::npos) break;
    path.remove_prefix(separator + 1);
  }
  return names;
}

}  // namespace platform::registry
