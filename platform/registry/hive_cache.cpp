#include "platform/registry/hive_cache.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/registry/hive_location.h"

namespace platform::registry {

AcquiredHive AcquireHive(Root root, bool create) {
  const auto file = HiveFile(root);
  if (!file) return {kRegistryIoFailed, nullptr};

  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<Hive>> hives;
  std::lock_guard lock(mutex);
  std::erase_if(hives, [](const auto& entry) { return entry.second.expired(); });
  if (const auto found = hives.find(file->string()); found != hives.end()) {
    if (auto hive = found->second.lock()) return {kSuccess, std::move(hive)};
  }
  if (create) {
    if (const Code code = MakeHiveFolder(root, *file); code != kSuccess) return {code, nullptr};
  }
  auto opened = Hive::Open(*file, create);
  if (opened.code != kSuccess) return {opened.code, nullptr};
  std::shared_ptr<Hive> hive = std::move(opened.hive);
  hives[file->string()] = hive;
  return {kSuccess, std::move(hive)};
}

}  // namespace platform::registry
