#include "platform/registry/sqlite_statement.h"

#include <sqlite3.h>

namespace platform::registry {

Statement::Statement(sqlite3* db, std::string_view sql) {
  Keep(sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr));
}

Statement::~Statement() { sqlite3_finalize(statement_); }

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
