#include "platform/registry/hive_cache.h"

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/registry/hive_location.h"

namespace platform::registry {
namespace {

// The environment's texts that name the hive files (unset and empty alike), as they stood when a
// hive was found. While they stand the same file is meant: the path need not be made again, which
// costs more than the read it serves. A relative QRV_REGISTRY_DIR also depends on the working
// folder, so it is never taken as standing.
class Naming {
 public:
  static Naming Now() {
    Naming naming;
    for (std::size_t i = 0; i < kNames.size(); ++i) naming.texts_[i] = Text(kNames[i]);
    return naming;
  }

  bool Stands() const {
    const std::string& folder = texts_[0];
    const bool relativeFolder = !folder.empty() && folder.front() != '/';
    return !relativeFolder && Same();
  }

 private:
  static constexpr std::array<const char*, 3> kNames = {"QRV_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"};

  static const char* Text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  }
  bool Same() const {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (texts_[i] != Text(kNames[i])) return false;
    }
    return true;
  }

  std::array<std::string, 3> texts_;
};

struct LastUsed {
  std::shared_ptr<Hive> hive;
  Naming naming;
};

}  // namespace

AcquiredHive AcquireHive(Root root, bool create) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<Hive>> hives;
  // The hive each root used last stays open: opening it again would cost every single read the
  // file's open and its schema's reading.
  static std::map<Root, LastUsed> lastUsed;
  std::lock_guard lock(mutex);
  LastUsed& last = lastUsed[root];
  if (last.hive && last.naming.Stands()) return {kSuccess, last.hive};

  const auto file = HiveFile(root);
  if (!file) return {kRegistryIoFailed, nullptr};
  std::erase_if(hives, [](const auto& entry) { return entry.second.expired(); });
  if (const auto found = hives.find(file->string()); found != hives.end()) {
    if (auto hive = found->second.lock()) {
      last = {hive, Naming::Now()};
      return {kSuccess, std::move(hive)};
    }
  }
  if (const Code code = PrepareHiveFiles(root, *file, create); code != kSuccess) return {code, nullptr};
  auto opened = Hive::Open(*file, create);
  if (opened.code != kSuccess) return {opened.code, nullptr};
  std::shared_ptr<Hive> hive = std::move(opened.hive);
  hives[file->string()] = hive;
  last = {hive, Naming::Now()};
  return {kSuccess, std::move(hive)};
}

}  // namespace platform::registry
