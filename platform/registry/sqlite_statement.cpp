#include "platform/registry/sqlite_statement.h"

#include <sqlite3.h>

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::registry {
namespace {

// Prepared statements kept per connection: a registry read runs a few small statements, and
// preparing each anew cost more than running it. A statement in use is never handed out twice:
// the same text may be run again while its first statement is still open.
class StatementCache {
 public:
  sqlite3_stmt* Take(sqlite3* db, const char* sql) {
    std::lock_guard lock(mutex_);
    const auto found = idle_.find({db, sql});
    if (found == idle_.end() || found->second.empty()) return nullptr;
    sqlite3_stmt* statement = found->second.back();
    found->second.pop_back();
    return statement;
  }

  void Give(sqlite3* db, const char* sql, sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    std::lock_guard lock(mutex_);
    idle_[{db, sql}].push_back(statement);
  }

  void Forget(sqlite3* db) {
    std::lock_guard lock(mutex_);
    std::erase_if(idle_, [db](auto& entry) {
      if (entry.first.db != db) return false;
      for (sqlite3_stmt* statement : entry.second) sqlite3_finalize(statement);
      return true;
    });
  }

 private:
  // A statement's place: its connection and the address of its text.
  struct Slot {
    sqlite3* db;
    const char* sql;
    bool operator==(const Slot&) const = default;
  };
  struct SlotHash {
    std::size_t operator()(const Slot& slot) const {
      const std::hash<const void*> hash;
      return hash(slot.db) * 31 + hash(slot.sql);
    }
  };

  std::mutex mutex_;
  std::unordered_map<Slot, std::vector<sqlite3_stmt*>, SlotHash> idle_;
};

// Never destroyed: hives kept open until the process ends finalise their statements here
// during exit, after other statics may already be gone.
StatementCache& Cache() {
  static StatementCache* cache = new StatementCache;
  return *cache;
}

}  // namespace

Statement::Statement(sqlite3* db, Sql sql) : db_(db), sql_(sql.text()) {
  statement_ = Cache().Take(db, sql_);
  if (statement_ == nullptr) {
    Keep(sqlite3_prepare_v3(db, sql_, static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement_,
                            nullptr));
  }
}

Statement::~Statement() {
  // A statement that failed keeps no place in the cache.
  if (statement_ != nullptr && error_ == SQLITE_OK) {
    Cache().Give(db_, sql_, statement_);
  } else {
    sqlite3_finalize(statement_);
  }
}

void FinalizeStatements(sqlite3* db) { Cache().Forget(db); }

void Statement::Keep(int result) {
  if (error_ == SQLITE_OK && result != SQLITE_OK) error_ = result;
}

Statement& Statement::Bind(int index, std::int64_t value) {
  if (error_ == SQLITE_OK) Keep(sqlite3_bind_int64(statement_, index, value));
  return *this;
}

// The 64-bit forms refuse an oversized value with SQLITE_TOOBIG instead of wrapping its length.
Statement& Statement::Bind(int index, std::string_view text) {
  if (error_ == SQLITE_OK) {
    Keep(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  return *this;
}

Statement& Statement::BindBlob(int index, std::span<const std::uint8_t> bytes) {
  if (error_ != SQLITE_OK) return *this;
  // A null pointer would bind NULL; an empty value is a blob of zero bytes.
  if (bytes.empty()) {
    Keep(sqlite3_bind_zeroblob(statement_, index, 0));
  } else {
    Keep(sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
  }
  return *this;
}

int Statement::Step() {
  if (error_ != SQLITE_OK) return error_;
  const int result = sqlite3_step(statement_);
  if (result != SQLITE_ROW && result != SQLITE_DONE) Keep(result);
  return result;
}

std::int64_t Statement::Integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::string Statement::Text(int column) const {
  const auto* text = sqlite3_column_text(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), size);
}

std::vector<std::uint8_t> Statement::Blob(int column) const {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  return bytes == nullptr ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(bytes, bytes + size);
}

int Execute(sqlite3* db, Sql sql) {
  Statement statement(db, sql);
  const int result = statement.Step();
  return result == SQLITE_DONE || result == SQLITE_ROW ? SQLITE_OK : result;
}

Transaction::Transaction(sqlite3* db, Kind kind)
    : db_(db),
      status_(kind == Kind::Write ? Execute(db, "BEGIN IMMEDIATE") : Execute(db, "BEGIN")),
      open_(status_ == SQLITE_OK) {}

Transaction::~Transaction() {
  if (open_) Execute(db_, "ROLLBACK");
}

int Transaction::Commit() {
  const int result = Execute(db_, "COMMIT");
  // A failed COMMIT leaves the transaction open; the destructor rolls it back.
  if (result == SQLITE_OK) open_ = false;
  return result;
}

}  // namespace platform::registry
