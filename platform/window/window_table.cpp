/*
 * Maps handle numbers to window entries for the whole process, taking one mutex for each insert,
 * lookup and erase. Lookups return a shared pointer copied under the lock, so an entry in use
 * outlives its removal from the map.
 */
#include "platform/window/window_table.h"

#include <mutex>
#include <unordered_map>

namespace platform::window {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<Handle, EntryPtr> entries;
  Handle last = 0;  // handles are never reused, so a stale one stays dead
};

Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

Handle AddEntry(EntryPtr entry) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  // Incrementing first makes the first handle 1, which keeps 0 free to mean no window.
  const Handle handle = ++table.last;
  table.entries.emplace(handle, std::move(entry));
  return handle;
}

EntryPtr FindEntry(Handle window) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  const auto found = table.entries.find(window);
  return found == table.entries.end() ? nullptr : found->second;
}

bool RemoveEntry(Handle window) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  return table.entries.erase(window) > 0;
}

bool IsWindow(Handle window) { return window != 0 && FindEntry(window) != nullptr; }

}  // namespace platform::window
