#include "platform/registry/sqlite_statement.h"

#include <sqlite3.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform::registry {
namespace {

// Prepared statements kept per connection: a registry read runs a dozen small statements, and
// preparing each anew cost more than running it. A statement in use is never handed out twice.
class StatementCache {
 public:
  sqlite3_stmt* Take(sqlite3* db, std::string_view sql) {
    std::lock_guard lock(mutex_);
    auto& idle = idle_[{db, std::string(sql)}];
    if (idle.empty()) return nullptr;
    sqlite3_stmt* statement = idle.back();
    idle.pop_back();
    return statement;
  }

  void Give(sqlite3* db, std::string_view sql, sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    std::lock_guard lock(mutex_);
    idle_[{db, std::string(sql)}].push_back(statement);
  }

  void Forget(sqlite3* db) {
    std::lock_guard lock(mutex_);
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (it->first.first != db) {
        ++it;
        continue;
      }
      for (sqlite3_stmt* statement : it->second) sqlite3_finalize(statement);
      it = idle_.erase(it);
    }
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<sqlite3*, std::string>, std::vector<sqlite3_stmt*>> idle_;
};

// Never destroyed: hives kept open until the process ends finalise their statements here
// during exit, after other statics may already be gone.
StatementCache& Cache() {
  static StatementCache* cache = new StatementCache;
  return *cache;
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db), sql_(sql) {
  statement_ = Cache().Take(db, sql);
  if (statement_ == nullptr) {
    Keep(sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                            &statement_, nullptr));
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

int Execute(sqlite3* db, std::string_view sql) {
  Statement statement(db, sql);
  const int result = statement.Step();
  return result == SQLITE_DONE || result == SQLITE_ROW ? SQLITE_OK : result;
}

Transaction::Transaction(sqlite3* db, Kind kind)
    : db_(db),
      status_(Execute(db, kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN")),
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
