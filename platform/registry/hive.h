#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

struct sqlite3;

namespace platform::registry {

struct StoredValue {
  ValueType type = kRegNone;
  std::vector<std::uint8_t> bytes;
};

// One hive file: an SQLite database of keys (a tree by parent id) and their values. Every
// operation is one transaction on the hive's connection, which a mutex keeps to one thread at a
// time; other processes are waited for through SQLite's busy time-out.
class Hive {
 public:
  struct Opened;

  // Opens the file; with create, makes its folder and the file when missing, otherwise a missing
  // file is kFileNotFound.
  static Opened Open(const std::filesystem::path& file, bool create);

  ~Hive();
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  Code FindKey(const std::vector<std::wstring>& names, std::int64_t& id);
  Code CreateKey(const std::vector<std::wstring>& names, std::int64_t& id);
  Code DeleteKeyTree(const std::vector<std::wstring>& names);

  Code QueryValue(std::int64_t key, std::wstring_view name, StoredValue& value);
  Code SetValue(std::int64_t key, std::wstring_view name, ValueType type,
                std::span<const std::uint8_t> bytes);
  Code DeleteValue(std::int64_t key, std::wstring_view name);
  Code EnumValues(std::int64_t key, std::vector<NamedValue>& values);
  Code EnumSubkeys(std::int64_t key, std::vector<std::wstring>& names);

 private:
  explicit Hive(sqlite3* db) : db_(db) {}

  Code InitialiseSchema();

  std::mutex mutex_;
  sqlite3* db_;
};

struct Hive::Opened {
  Code code = kSuccess;
  std::unique_ptr<Hive> hive;
};

}  // namespace platform::registry
