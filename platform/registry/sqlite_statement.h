#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::registry {

// SQL text that lives as long as the program: a literal or a constant array. The statement cache
// knows a statement by the address of its text, so no text is copied or compared per statement.
class Sql {
 public:
  template <std::size_t N>
  consteval Sql(const char (&text)[N]) : text_(text), size_(N - 1) {}

  const char* text() const { return text_; }
  std::size_t size() const { return size_; }

 private:
  const char* text_;
  std::size_t size_;
};

// One prepared statement. A failed prepare is kept and returned by Step, so a caller checks
// one result per statement.
class Statement {
 public:
  Statement(sqlite3* db, Sql sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindBlob(int index, std::span<const std::uint8_t> bytes);

  // SQLITE_ROW, SQLITE_DONE or the first error met since the prepare.
  int Step();

  std::int64_t Integer(int column) const;
  std::string Text(int column) const;
  std::vector<std::uint8_t> Blob(int column) const;

 private:
  void Keep(int result);

  sqlite3* db_;
  const char* sql_;
  sqlite3_stmt* statement_ = nullptr;
  int error_ = 0;
};

// Finalises the statements kept for the connection; before it closes.
void FinalizeStatements(sqlite3* db);

// Runs one statement that returns no rows; the SQLite result code (SQLITE_DONE becomes SQLITE_OK).
int Execute(sqlite3* db, Sql sql);

// A transaction that rolls back unless committed. A write takes the write lock at its start, so a
// busy hive is waited for (busy time-out) instead of failing when a read would turn into a write.
class Transaction {
 public:
  enum class Kind { Read, Write };

  Transaction(sqlite3* db, Kind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  int status() const { return status_; }
  int Commit();

 private:
  sqlite3* db_;
  int status_;
  bool open_;
};

}  // namespace platform::registry
