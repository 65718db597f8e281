#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform::registry {

// The ids of keys already found on one hive connection, by the path as the caller spelt it, so a
// remembered key costs no folding; another spelling of the same key is one more entry. Ids are
// never reused, so an id found before another connection deleted its key and made it again would
// reach the deleted one: the ids are trusted only while the file's data version (which moves with
// every other connection's commit) is the one they were found at.
class KeyIdCache {
 public:
  // Inside a read transaction: forgets every id when the version is not the one they were found at.
  void Revalidate(std::int64_t dataVersion);
  std::optional<std::int64_t> Find(std::wstring_view path) const;
  void Remember(std::wstring_view path, std::int64_t id);
  // This connection's own deletes leave the data version as it is.
  void Clear() { ids_.clear(); }

 private:
  // Looks a path up without copying it into a key.
  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::wstring_view path) const { return std::hash<std::wstring_view>{}(path); }
  };

  std::optional<std::int64_t> version_;
  std::unordered_map<std::wstring, std::int64_t, PathHash, std::equal_to<>> ids_;
};

}  // namespace platform::registry
