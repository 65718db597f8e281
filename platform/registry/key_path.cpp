#include "platform/registry/key_path.h"

#include "platform/registry/case_fold.h"
#include "platform/text/utf_codec.h"

namespace platform::registry {
namespace {

// Calls `visit` with each non-empty name of the path, outermost first.
template <typename Visit>
void ForEachName(std::wstring_view path, Visit&& visit) {
  while (!path.empty()) {
    const size_t separator = path.find(L'\\');
    const std::wstring_view name = path.substr(0, separator);
    if (!name.empty()) visit(name);
    if (separator == std::wstring_view::npos) break;
    path.remove_prefix(separator + 1);
  }
}

}  // namespace

std::vector<std::wstring> SplitKeyPath(std::wstring_view path) {
  std::vector<std::wstring> names;
  ForEachName(path, [&](std::wstring_view name) { names.emplace_back(name); });
  return names;
}

// A folded name holds no "\": the fold maps no character to it.
std::string FoldedKeyPath(std::wstring_view path) {
  std::string folded;
  ForEachName(path, [&](std::wstring_view name) {
    folded += text::WideToUtf8(FoldCase(name));
    folded += '\\';
  });
  return folded;
}

}  // namespace platform::registry
