// The folders above the platform layer form a tree of layers: each product folder includes only
// its own headers, the platform's, the public header, and those of the folders the table lets it
// use, all of them below it. A new folder must take its place in the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/architecture/source_tree.h"

namespace {

using namespace source_tree;

// The folder a quoted include names, when it is one of ours ("plugin/x.h" gives "plugin").
std::string FolderOf(const std::string& include) {
  const auto slash = include.find('/');
  return slash == std::string::npos ? std::string() : include.substr(0, slash);
}

// True when the folder can reach itself through the table: a circle.
bool ReachesItself(const std::string& start) {
  std::vector<std::string> pending(kLayers.at(start).begin(), kLayers.at(start).end());
  std::set<std::string> seen;
  while (!pending.empty()) {
    const std::string folder = pending.back();
    pending.pop_back();
    if (folder == start) return true;
    if (!seen.insert(folder).second || kLayers.count(folder) == 0) continue;
    pending.insert(pending.end(), kLayers.at(folder).begin(), kLayers.at(folder).end());
  }
  return false;
}

TEST(FolderLayers, TheTableHasNoCircle) {
  for (const auto& [folder, uses] : kLayers) {
    EXPECT_FALSE(ReachesItself(folder)) << folder;
    for (const std::string& used : uses) EXPECT_EQ(kLayers.count(used), 1u) << folder << " uses " << used;
  }
}

TEST(FolderLayers, EveryProductIncludePointsDownTheTable) {
  const char* source = std::getenv("QRV_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "the build passes the source folder in QRV_SOURCE_DIR";
  std::set<std::string> read;
  ForEachProductFile(source, [&](const std::string& folder, const fs::path& file) {
    read.insert(folder);
    const auto layer = kLayers.find(folder);
    if (layer == kLayers.end()) return;
    std::ifstream text(file);
    for (const Include& include : IncludesOf(text)) {
      const std::string used = FolderOf(include.name);
      if (!include.quoted || used.empty() || used == folder || used == "platform" ||
          used == "quorvault" || !fs::is_directory(fs::path(source) / used)) {
        continue;
      }
      EXPECT_EQ(layer->second.count(used), 1u)
          << fs::relative(file, source).string() << ":" << include.line << ": " << folder
          << "/ includes \"" << include.name << "\"; " << folder << "/ may use only the folders below it";
    }
  });
  for (const std::string& folder : read) {
    EXPECT_EQ(kLayers.count(folder), 1u) << folder << "/ is a product folder: give it its place in the table";
  }
  EXPECT_EQ(read.count("plugin"), 1u) << "the scan read nothing";
}

}  // namespace
