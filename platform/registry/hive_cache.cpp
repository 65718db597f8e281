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
  // The hive each root used last stays open: closing the last connection checkpoints the
  // journal and syncs the file, which would otherwise cost every single read a few syncs.
  static std::map<Root, std::shared_ptr<Hive>> lastUsed;
  std::lock_guard lock(mutex);
  std::erase_if(hives, [](const auto& entry) { return entry.second.expired(); });
  if (const auto found = hives.find(file->string()); found != hives.end()) {
    if (auto hive = found->second.lock()) {
      lastUsed[root] = hive;
      return {kSuccess, std::move(hive)};
    }
  }
  if (const Code code = PrepareHiveFiles(root, *file, create); code != kSuccess) return {code, nullptr};
  auto opened = Hive::Open(*file, root, create);
  if (opened.code != kSuccess) return {opened.code, nullptr};
  std::shared_ptr<Hive> hive = std::move(opened.hive);
  hives[file->string()] = hive;
  lastUsed[root] = hive;
  return {kSuccess, std::move(hive)};
}

}  // namespace platform::registry
