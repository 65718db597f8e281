// A warm registry text read (ReadRegistryString of a remembered e-mail, as the automatic sign-in
// does it) against the floor under it: one prepared SQLite point query of the same value on an
// open connection to the same hive file, stepped and reset with nothing around it. First, the
// first read of a fresh process, the hive open in no other (the value written by another one).
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "bench/bench_stats.h"
#include "bench/fresh_process.h"
#include "credentials/registry_text.h"
#include "tests/support/registry_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 2000;
constexpr int kRounds = 20000;
const std::wstring kPath = L"Software\\Brennick\\Lectern\\plugins\\127.0.0.1:8080\\";
const std::wstring kName = L"KeyLoginedUserEmail";
// The name as the hive stores it for matching: folded to lower case.
constexpr const char* kFoldedName = "keylogineduseremail";
constexpr std::size_t kEmailMaximum = 1024;

Samples MeasureRegistryRead() {
  Samples samples;
  for (int i = 0; i < kWarmUp + kRounds; ++i) {
    const auto start = Clock::now();
    const RegistryRead read = ReadRegistryString(platform::registry::Root::CurrentUser, kPath, kName, kEmailMaximum);
    const auto took = Clock::now() - start;
    if (!read.ok) std::printf("  registry read failed (code %d)\n", read.hiveFailure);
    if (i >= kWarmUp) samples.Add(took);
  }
  return samples;
}

// The value's row, found by its folded name, then read the way the registry reads it.
Samples MeasureBareQuery(const std::string& hiveFile) {
  Samples samples;
  sqlite3* db = nullptr;
  sqlite3_open_v2(hiveFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* find = nullptr;
  sqlite3_prepare_v2(db, "SELECT key FROM key_values WHERE folded = ?1", -1, &find, nullptr);
  sqlite3_bind_text(find, 1, kFoldedName, -1, SQLITE_STATIC);
  const sqlite3_int64 key = sqlite3_step(find) == SQLITE_ROW ? sqlite3_column_int64(find, 0) : 0;
  sqlite3_finalize(find);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v3(db, "SELECT data FROM key_values WHERE key = ?1 AND folded = ?2", -1,
                     SQLITE_PREPARE_PERSISTENT, &query, nullptr);
  for (int i = 0; i < kWarmUp + kRounds; ++i) {
    const auto start = Clock::now();
    sqlite3_bind_int64(query, 1, key);
    sqlite3_bind_text(query, 2, kFoldedName, -1, SQLITE_STATIC);
    const bool found = sqlite3_step(query) == SQLITE_ROW && sqlite3_column_bytes(query, 0) > 0;
    sqlite3_reset(query);
    const auto took = Clock::now() - start;
    if (!found) std::printf("  bare query found no value\n");
    if (i >= kWarmUp) samples.Add(took);
  }
  sqlite3_finalize(query);
  sqlite3_close_v2(db);
  return samples;
}

constexpr int kFreshProcesses = 31;

// In a fresh process: the nanoseconds of its first read, the hive opened with it.
int FirstRead() {
  const auto start = Clock::now();
  const RegistryRead read = ReadRegistryString(platform::registry::Root::CurrentUser, kPath, kName, kEmailMaximum);
  const auto took = std::chrono::nanoseconds(Clock::now() - start).count();
  if (!read.ok) return 1;
  std::printf("%lld\n", static_cast<long long>(took));
  return 0;
}

std::optional<Samples> MeasureFirstReads() {
  Samples samples;
  // One more than counted: the first brings the files into the page cache.
  for (int i = 0; i <= kFreshProcesses; ++i) {
    const std::optional<std::string> output = bench::OutputOfFreshProcess({"/proc/self/exe", "first-read"});
    if (!output) return std::nullopt;
    if (i > 0) samples.Add(std::chrono::nanoseconds(std::atoll(output->c_str())));
  }
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "first-read") == 0) return FirstRead();
  if (argc == 2 && std::strcmp(argv[1], "write") == 0) {
    return WriteRegistryString(kPath, kName, L"user@example.com") ? 0 : 1;
  }
  test_support::RegistryFolder folder;
  if (!bench::OutputOfFreshProcess({"/proc/self/exe", "write"})) {
    std::printf("could not write the remembered value\n");
    return 1;
  }
  PrintPinning("registry_read_bench");
  if (std::optional<Samples> first = MeasureFirstReads()) {
    std::printf("registry text read, first of a fresh process (%d processes)\n", kFreshProcesses);
    PrintRow("ReadRegistryString, the hive opened with it", *first);
  } else {
    std::printf("  the first read of a fresh process failed\n");
  }
  std::printf("registry text read, warm (%d rounds)\n", kRounds);
  Samples registry = MeasureRegistryRead();
  Samples bare = MeasureBareQuery((folder.path() / "user.db").string());
  PrintRow("ReadRegistryString, warm", registry);
  PrintRow("SQLite: prepared point query", bare);
  std::printf("  ratio of medians: %.2f\n", registry.Median() / bare.Median());
  PrintGoal("ReadRegistryString, warm, median", registry.Median(), Bound::kAtMost, 10, " us");
  return 0;
}
