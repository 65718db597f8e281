#pragma once

// Reading the project's own sources: the include lines of a file, and the files of each product
// folder. For the tests that hold the layers to their rules.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace source_tree {

namespace fs = std::filesystem;

// Top-level folders that are not product code: the layer itself; the test kit (the reference
// SDK, the tools, tests, benchmarks, fuzz targets and the example host), which may use any
// header; and folders without C++ of the product. Every other folder is product, new ones too.
inline const std::set<std::string> kOutsideTheProduct = {
    "platform", "sdk",  "tools",     "tests",   "bench", "fuzz",
    "examples", "docs", "packaging", "scripts", "cmake",
};

// Each product folder and the folders it may use. platform/ may be used by all, and so may the
// public header (quorvault/, in include/) as far as this table goes; the build gives that one
// only to the folders that hand a host its records (include_reach_test).
inline const std::map<std::string, std::set<std::string>> kLayers = {
    {"include", {}},
    {"common", {}},
    {"settings", {"common"}},
    {"credentials", {"common", "settings"}},
    {"service_sdk", {"common", "credentials"}},
    {"service", {"common", "service_sdk"}},
    {"resources", {}},
    {"ui", {"common", "resources"}},
    {"plugin", {"common", "settings", "credentials", "service_sdk", "service"}},
};

struct Include {
  int line;
  std::string name;
  bool quoted;
};

// The include a line names: `#`, `include`, then <name> or "name", blanks allowed between.
inline std::optional<Include> IncludeOn(std::string_view line, int number) {
  const auto skipBlanks = [&line] {
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
  };
  skipBlanks();
  if (!line.starts_with('#')) return std::nullopt;
  line.remove_prefix(1);
  skipBlanks();
  if (!line.starts_with("include")) return std::nullopt;
  line.remove_prefix(7);
  skipBlanks();
  if (line.empty() || (line[0] != '<' && line[0] != '"')) return std::nullopt;
  const bool quoted = line[0] == '"';
  const auto end = line.find(quoted ? '"' : '>', 1);
  if (end == std::string_view::npos) return std::nullopt;
  return Include{number, std::string(line.substr(1, end - 1)), quoted};
}

inline std::vector<Include> IncludesOf(std::istream& text) {
  std::vector<Include> includes;
  int number = 0;
  for (std::string line; std::getline(text, line);) {
    if (auto include = IncludeOn(line, ++number)) includes.push_back(std::move(*include));
  }
  return includes;
}

inline bool IsSource(const fs::path& file) {
  static const std::set<std::string> kExtensions = {".h", ".hpp", ".cpp", ".cc", ".cxx", ".c"};
  return kExtensions.count(file.extension().string()) != 0;
}

// Calls visit(folder, file) for every source file of every product folder. Hidden folders and
// build trees (a CMake cache at their top) hold no source of ours.
inline void ForEachProductFile(const fs::path& source,
                               const std::function<void(const std::string&, const fs::path&)>& visit) {
  for (const auto& entry : fs::directory_iterator(source)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name.starts_with(".") || kOutsideTheProduct.count(name) != 0 ||
        fs::exists(entry.path() / "CMakeCache.txt")) {
      continue;
    }
    for (const auto& file : fs::recursive_directory_iterator(entry.path())) {
      if (file.is_regular_file() && IsSource(file.path())) visit(name, file.path());
    }
  }
}

}  // namespace source_tree
