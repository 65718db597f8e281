#include "platform/registry/hive.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/registry/case_fold.h"
#include "platform/registry/key_path.h"
#include "platform/text/utf_codec.h"

namespace platform::registry {
namespace {

// How long one operation waits for a hive that another connection holds (another process's
// commit, or a process keeping the file locked) before it answers kBusy. The host's thread reads
// the registry inside its exports (the automatic sign-in's start, the initialisation's folder
// lookup) and must not hang on someone else's lock; the callers stop at their first failure, so
// an export waits this long once. Worker threads get the same bound. A tool that runs on no
// host's thread may wait longer (SetBusyWait).
std::atomic<std::int64_t> busyWaitMilliseconds{250};

std::chrono::milliseconds BusyWait() { return std::chrono::milliseconds(busyWaitMilliseconds.load()); }
constexpr std::int64_t kSchemaVersion = 1;
constexpr std::int64_t kRootId = 1;

// Ids are never reused (AUTOINCREMENT), so a handle to a deleted key cannot reach a new one.
constexpr const char* kSchema = R"(
  CREATE TABLE keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    UNIQUE(parent, folded));
  CREATE TABLE key_values(
    key INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, folded));
  INSERT INTO keys(id, parent, name, folded) VALUES(1, NULL, '', '');
  PRAGMA user_version = 1;
)";

Code FromSqlite(int result) {
  switch (result & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kSuccess;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kBusy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return kAccessDenied;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return kRegistryCorrupt;
    default:
      return kRegistryIoFailed;
  }
}

using text::Utf8ToWide;
using text::WideToUtf8;

std::string FoldedUtf8(std::wstring_view name) { return WideToUtf8(FoldCase(name)); }

// The transaction around `work`, committed only when the work succeeded.
template <typename Work>
Code InTransaction(sqlite3* db, Transaction::Kind kind, Work&& work) {
  Transaction transaction(db, kind);
  if (transaction.status() != SQLITE_OK) return FromSqlite(transaction.status());
  if (const Code code = work(); code != kSuccess) return code;
  return FromSqlite(transaction.Commit());
}

// The one integer a pragma answers with.
Code ReadPragma(sqlite3* db, Sql pragma, std::int64_t& value) {
  Statement statement(db, pragma);
  const int result = statement.Step();
  if (result != SQLITE_ROW) return FromSqlite(result);
  value = statement.Integer(0);
  return kSuccess;
}

Code ReadSchemaVersion(sqlite3* db, std::int64_t& version) { return ReadPragma(db, "PRAGMA user_version", version); }

// SQLite's busy handler: retries, with short pauses, until the running operation's deadline.
int WaitForDeadline(void* deadline, int retries) {
  const auto until = *static_cast<const std::chrono::steady_clock::time_point*>(deadline);
  const auto now = std::chrono::steady_clock::now();
  if (now >= until) return 0;
  std::this_thread::sleep_for(
      std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(std::min(retries + 1, 10)), until - now));
  return 1;
}

// Both hives keep SQLite's rollback journal, deleted at each commit: a read then takes a lock on
// the file and makes nothing beside it, where WAL makes (and on closing removes) two side files.
// A hive left in WAL by an earlier version is switched back when this process is the only one
// using it; the switch checkpoints the -wal into the file first, so nothing committed is lost.
// While another connection holds it, it is used in WAL as it is, and switched at a later open.
// After the connection's first read SQLite knows whether the hive is in WAL (a -wal left by a
// crash included): a passive checkpoint then tells it without touching a file, where asking for
// the mode locks the file again. In WAL it checkpoints what it can, as the switch would.
// A folder the process may not write keeps the -wal it has: the switch could not remove it.
int LeaveWal(sqlite3* db, const std::filesystem::path& file) {
  int walFrames = -1;
  int checkpointed = -1;
  const int checkpoint = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &walFrames, &checkpointed);
  if (checkpoint == SQLITE_OK && walFrames < 0) return SQLITE_OK;
  if (::faccessat(AT_FDCWD, file.parent_path().c_str(), W_OK, AT_EACCESS) != 0) return SQLITE_OK;
  const int result = Execute(db, "PRAGMA journal_mode=DELETE");
  return (result & 0xFF) == SQLITE_BUSY ? SQLITE_OK : result;
}

// A reader that cannot write the folder cannot make the side files a WAL hive is read through.
// With no WAL file beside it, the whole hive is in the file, which is then read as it stands.
// On a read-only file system even the shared-memory file cannot be opened: the same holds there.
bool ReadableOnlyAsImmutable(sqlite3* db, const std::filesystem::path& file) {
  const int result = Execute(db, "PRAGMA user_version");
  if (result != SQLITE_READONLY_DIRECTORY && (result & 0xFF) != SQLITE_CANTOPEN) return false;
  std::error_code error;
  return !std::filesystem::exists(file.string() + "-wal", error) && !error;
}

// The URI that has SQLite read the (absolute) file as immutable: no locks, no side files. Only
// the characters that the URI's syntax gives a meaning are escaped.
std::string ImmutableUri(const std::filesystem::path& file) {
  std::string uri = "file://";
  for (const char c : file.string()) {
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri.push_back(c);
    }
  }
  return uri + "?immutable=1";
}

Code KeyExists(sqlite3* db, std::int64_t id) {
  Statement statement(db, "SELECT 1 FROM keys WHERE id = ?1");
  const int result = statement.Bind(1, id).Step();
  if (result == SQLITE_DONE) return kKeyDeleted;
  return FromSqlite(result);
}

// The child of `parent` whose folded name is `folded`; kFileNotFound when there is none.
Code FindFoldedChild(sqlite3* db, std::int64_t parent, std::string_view folded, std::int64_t& id) {
  Statement statement(db, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
  const int result = statement.Bind(1, parent).Bind(2, folded).Step();
  if (result == SQLITE_DONE) return kFileNotFound;
  if (result != SQLITE_ROW) return FromSqlite(result);
  id = statement.Integer(0);
  return kSuccess;
}

Code FindChild(sqlite3* db, std::int64_t parent, std::wstring_view name, std::int64_t& id) {
  return FindFoldedChild(db, parent, FoldedUtf8(name), id);
}

// The key at a folded path ("name\name\"), one child at a time by the (parent, folded) index:
// a recursive walk in one statement costs a connection's first read more to compile (about a
// third of a fresh process's first read) than the steps it saves.
Code WalkPath(sqlite3* db, std::string_view foldedPath, std::int64_t& id) {
  std::int64_t current = kRootId;
  while (!foldedPath.empty()) {
    const std::size_t end = foldedPath.find('\\');
    if (const Code code = FindFoldedChild(db, current, foldedPath.substr(0, end), current); code != kSuccess) {
      return code;
    }
    foldedPath.remove_prefix(end == std::string_view::npos ? foldedPath.size() : end + 1);
  }
  id = current;
  return kSuccess;
}

// The version of the file as this transaction sees it; as the transaction's first statement it
// also takes the read lock that the rest of the transaction reads under.
Code ReadDataVersion(sqlite3* db, std::int64_t& version) { return ReadPragma(db, "PRAGMA data_version", version); }

Code ReadStoredValue(sqlite3* db, std::int64_t key, std::wstring_view name, StoredValue& value) {
  Statement statement(db, "SELECT type, data FROM key_values WHERE key = ?1 AND folded = ?2");
  const int result = statement.Bind(1, key).Bind(2, FoldedUtf8(name)).Step();
  if (result == SQLITE_DONE) return kFileNotFound;
  if (result != SQLITE_ROW) return FromSqlite(result);
  value.type = static_cast<ValueType>(statement.Integer(0));
  value.bytes = statement.Blob(1);
  return kSuccess;
}

Code AddChild(sqlite3* db, std::int64_t parent, std::wstring_view name, std::int64_t& id) {
  Statement statement(db, "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)");
  const int result = statement.Bind(1, parent).Bind(2, WideToUtf8(name)).Bind(3, FoldedUtf8(name)).Step();
  if (result != SQLITE_DONE) return FromSqlite(result);
  id = sqlite3_last_insert_rowid(db);
  return kSuccess;
}

}  // namespace

void SetBusyWait(std::chrono::milliseconds wait) { busyWaitMilliseconds = wait.count(); }

// Whether the hive can be written SQLite finds out itself: it opens a file it may not write for
// reading, and a write whose journal the folder refuses fails as read-only.
Hive::Opened Hive::Open(const std::filesystem::path& file, bool create) {
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  sqlite3* db = nullptr;
  int opened = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  // SQLite hands out a connection even when the open fails; the hive owns it from here on.
  std::unique_ptr<Hive> hive(new Hive(db));
  if (opened != SQLITE_OK && !create) {
    // Only a failed open asks why: a missing file is told apart from one that cannot be read.
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return {error ? kRegistryIoFailed : kFileNotFound, nullptr};
  }
  // Another process may have made the file between SQLite's try to write it and its try to read
  // it: the open failed on a file that is there now, or reads one this process may write.
  const bool madeMeanwhile = opened != SQLITE_OK ? !create
                                                 : sqlite3_db_readonly(db, "main") == 1 &&
                                                       ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
  if (madeMeanwhile) {
    hive.reset();
    opened = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    hive.reset(new Hive(db));
  }
  if (opened != SQLITE_OK) return {FromSqlite(opened), nullptr};
  Code code = hive->InitialiseSchema();
  if (code != kSuccess && ReadableOnlyAsImmutable(db, file)) {
    opened = sqlite3_open_v2(ImmutableUri(file).c_str(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    hive.reset(new Hive(db));
    if (opened != SQLITE_OK) return {FromSqlite(opened), nullptr};
    code = hive->InitialiseSchema();
  }
  if (code != kSuccess) return {code, nullptr};
  if (sqlite3_db_readonly(db, "main") == 0) {
    if (const int result = LeaveWal(db, file); result != SQLITE_OK) return {FromSqlite(result), nullptr};
  }
  return {kSuccess, std::move(hive)};
}

Hive::Hive(sqlite3* db) : db_(db), busyDeadline_(std::chrono::steady_clock::now() + BusyWait()) {
  if (db_ == nullptr) return;  // no memory for a connection: the open's result says so
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_handler(db_, WaitForDeadline, &busyDeadline_);
}

Hive::~Hive() {
  FinalizeStatements(db_);
  sqlite3_close_v2(db_);
}

template <typename Work>
Code Hive::Operate(Transaction::Kind kind, Work&& work) {
  std::lock_guard lock(mutex_);
  busyDeadline_ = std::chrono::steady_clock::now() + BusyWait();
  return InTransaction(db_, kind, work);
}

// The open is one operation: its deadline was set with the connection.
Code Hive::InitialiseSchema() {
  std::int64_t version = 0;
  if (const Code code = ReadSchemaVersion(db_, version); code != kSuccess) return code;
  if (version == kSchemaVersion) return kSuccess;
  if (version != 0) return kRegistryCorrupt;
  return InTransaction(db_, Transaction::Kind::Write, [&] {
    // Another process may have created the schema while this one waited for the lock.
    if (const Code code = ReadSchemaVersion(db_, version); code != kSuccess) return code;
    if (version == kSchemaVersion) return kSuccess;
    if (version != 0) return kRegistryCorrupt;
    return FromSqlite(sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr));
  });
}

Code Hive::ResolvePath(std::wstring_view path, std::int64_t& id) {
  std::int64_t version = 0;
  if (const Code code = ReadDataVersion(db_, version); code != kSuccess) return code;
  keyIds_.Revalidate(version);
  if (const auto remembered = keyIds_.Find(path)) {
    id = *remembered;
    return kSuccess;
  }
  if (const Code code = WalkPath(db_, FoldedKeyPath(path), id); code != kSuccess) return code;
  keyIds_.Remember(path, id);
  return kSuccess;
}

Code Hive::FindKey(std::wstring_view path, std::int64_t& id) {
  return Operate(Transaction::Kind::Read, [&] { return ResolvePath(path, id); });
}

Code Hive::CreateKey(const std::vector<std::wstring>& names, std::int64_t& id) {
  return Operate(Transaction::Kind::Write, [&] {
    std::int64_t current = kRootId;
    for (const std::wstring& name : names) {
      Code code = FindChild(db_, current, name, current);
      if (code == kFileNotFound) code = AddChild(db_, current, name, current);
      if (code != kSuccess) return code;
    }
    id = current;
    return kSuccess;
  });
}

Code Hive::DeleteKeyTree(const std::string& foldedPath) {
  return Operate(Transaction::Kind::Write, [&] {
    std::int64_t id = 0;
    if (const Code code = WalkPath(db_, foldedPath, id); code != kSuccess) return code;
    keyIds_.Clear();
    Statement values(db_,
                     "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
                     "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
                     "DELETE FROM key_values WHERE key IN (SELECT id FROM tree)");
    if (const int result = values.Bind(1, id).Step(); result != SQLITE_DONE) return FromSqlite(result);
    Statement keys(db_,
                   "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
                   "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
                   "DELETE FROM keys WHERE id IN (SELECT id FROM tree)");
    return FromSqlite(keys.Bind(1, id).Step());
  });
}

Code Hive::GetValues(std::wstring_view path, std::span<const ValueRequest> requests,
                     std::vector<FoundValue>& values, bool& keyFound) {
  return Operate(Transaction::Kind::Read, [&] {
    std::int64_t id = 0;
    if (const Code code = ResolvePath(path, id); code != kSuccess) return code;
    keyFound = true;
    for (const ValueRequest& request : requests) {
      FoundValue& found = values.emplace_back();
      found.code = ReadStoredValue(db_, id, request.name, found.stored);
      if (found.code != kSuccess && found.code != kFileNotFound) return found.code;
    }
    return kSuccess;
  });
}

Code Hive::QueryValue(std::int64_t key, std::wstring_view name, StoredValue& value) {
  return Operate(Transaction::Kind::Read, [&] {
    if (const Code code = KeyExists(db_, key); code != kSuccess) return code;
    return ReadStoredValue(db_, key, name, value);
  });
}

Code Hive::SetValue(std::int64_t key, std::wstring_view name, ValueType type,
                    std::span<const std::uint8_t> bytes) {
  return Operate(Transaction::Kind::Write, [&] {
    if (const Code code = KeyExists(db_, key); code != kSuccess) return code;
    // An update keeps the row, so the name keeps its first case and its place in the order.
    Statement statement(db_,
                        "INSERT INTO key_values(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                        "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    statement.Bind(1, key).Bind(2, WideToUtf8(name)).Bind(3, FoldedUtf8(name)).Bind(4, std::int64_t{type});
    return FromSqlite(statement.BindBlob(5, bytes).Step());
  });
}

Code Hive::DeleteValue(std::int64_t key, std::wstring_view name) {
  return Operate(Transaction::Kind::Write, [&] {
    if (const Code code = KeyExists(db_, key); code != kSuccess) return code;
    Statement statement(db_, "DELETE FROM key_values WHERE key = ?1 AND folded = ?2");
    const int result = statement.Bind(1, key).Bind(2, FoldedUtf8(name)).Step();
    if (result != SQLITE_DONE) return FromSqlite(result);
    return sqlite3_changes(db_) == 0 ? kFileNotFound : kSuccess;
  });
}

Code Hive::EnumValues(std::int64_t key, std::vector<NamedValue>& values) {
  return Operate(Transaction::Kind::Read, [&] {
    if (const Code code = KeyExists(db_, key); code != kSuccess) return code;
    Statement statement(db_, "SELECT name, type, data FROM key_values WHERE key = ?1 ORDER BY rowid");
    statement.Bind(1, key);
    int result;
    while ((result = statement.Step()) == SQLITE_ROW) {
      values.push_back(
          {Utf8ToWide(statement.Text(0)), static_cast<ValueType>(statement.Integer(1)), statement.Blob(2)});
    }
    return FromSqlite(result);
  });
}

Code Hive::EnumSubkeys(std::int64_t key, std::vector<std::wstring>& names) {
  return Operate(Transaction::Kind::Read, [&] {
    if (const Code code = KeyExists(db_, key); code != kSuccess) return code;
    Statement statement(db_, "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded");
    statement.Bind(1, key);
    int result;
    while ((result = statement.Step()) == SQLITE_ROW) names.push_back(Utf8ToWide(statement.Text(0)));
    return FromSqlite(result);
  });
}

}  // namespace platform::registry
