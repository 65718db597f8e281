#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/key_id_cache.h"
#include "platform/registry/registry.h"
#include "platform/registry/sqlite_statement.h"

struct sqlite3;

namespace platform::registry {

struct StoredValue {
  ValueType type = kRegNone;
  std::vector<std::uint8_t> bytes;
};

// One hive file: an SQLite database of keys (a tree by parent id) and their values. Every
// operation is one transaction on the hive's connection, which a mutex keeps to one thread at a
// time; another process holding the file is waited for a bounded moment, then kBusy.
class Hive {
 public:
  struct Opened;

  // Opens the file; with create, makes the file when missing, otherwise a missing file is
  // kFileNotFound. A hive has a rollback journal, so that a read makes no file. A file or folder
  // this process may not write is still read; writing to it answers kAccessDenied.
  static Opened Open(const std::filesystem::path& file, bool create);

  ~Hive();
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  Code FindKey(std::wstring_view path, std::int64_t& id);
  Code CreateKey(const std::vector<std::wstring>& names, std::int64_t& id);
  // The path folded, as FoldedKeyPath gives it.
  Code DeleteKeyTree(const std::string& foldedPath);

  struct FoundValue {
    Code code = kSuccess;  // kFileNotFound for a missing value
    StoredValue stored;
  };
  // The key at the path and the requested values in one read transaction, one found value per
  // request when the result is kSuccess; keyFound tells a missing key (kFileNotFound) apart.
  Code GetValues(std::wstring_view path, std::span<const ValueRequest> requests,
                 std::vector<FoundValue>& values, bool& keyFound);
  Code QueryValue(std::int64_t key, std::wstring_view name, StoredValue& value);
  Code SetValue(std::int64_t key, std::wstring_view name, ValueType type,
                std::span<const std::uint8_t> bytes);
  Code DeleteValue(std::int64_t key, std::wstring_view name);
  Code EnumValues(std::int64_t key, std::vector<NamedValue>& values);
  Code EnumSubkeys(std::int64_t key, std::vector<std::wstring>& names);

 private:
  explicit Hive(sqlite3* db);

  Code InitialiseSchema();
  // One operation under the connection's mutex, with its own bound on waiting for other processes.
  template <typename Work>
  Code Operate(Transaction::Kind kind, Work&& work);
  // Inside a read transaction: the id of the key at the path, remembered or looked up.
  Code ResolvePath(std::wstring_view path, std::int64_t& id);

  std::mutex mutex_;
  sqlite3* db_;
  // When the running operation stops waiting for a hive that another connection holds.
  std::chrono::steady_clock::time_point busyDeadline_;
  KeyIdCache keyIds_;
};

struct Hive::Opened {
  Code code = kSuccess;
  std::unique_ptr<Hive> hive;
};

}  // namespace platform::registry
