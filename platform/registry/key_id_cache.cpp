#include "platform/registry/key_id_cache.h"

#include <cstddef>

namespace platform::registry {
namespace {

// A host reads a handful of keys; a tool walking a large hive should not grow the cache without end.
constexpr std::size_t kMostIds = 256;

}  // namespace

void KeyIdCache::Revalidate(std::int64_t dataVersion) {
  if (version_ == dataVersion) return;
  ids_.clear();
  version_ = dataVersion;
}

std::optional<std::int64_t> KeyIdCache::Find(std::wstring_view path) const {
  const auto found = ids_.find(path);
  if (found == ids_.end()) return std::nullopt;
  return found->second;
}

void KeyIdCache::Remember(std::wstring_view path, std::int64_t id) {
  if (ids_.size() >= kMostIds) ids_.clear();
  ids_.emplace(path, id);
}

}  // namespace platform::registry
