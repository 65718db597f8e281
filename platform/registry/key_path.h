#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

// The names of a key path, outermost first. Callers build paths that end with "\" (and some
// start with one), so empty names between separators are dropped; no names means the root.
std::vector<std::wstring> SplitKeyPath(std::wstring_view path);

// The same names case-folded, in UTF-8, each followed by "\" ("software\vendor\"; the root is
// empty): the form in which the hive matches a whole path in one statement.
std::string FoldedKeyPath(std::wstring_view path);

}  // namespace platform::registry
