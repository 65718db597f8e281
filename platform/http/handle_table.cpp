/*
 * Hands out handle numbers and maps them to open objects, with one mutex guarding both counter and
 * map. A number is reserved first and can be found only between Insert and Take.
 */
#include "platform/http/handle_table.h"

namespace platform::http::detail {

Handle HandleTable::Reserve() {
  std::lock_guard lock(mutex_);
  // Incremented before use, so the first handle is 1 and 0 stays "no handle".
  return Handle{++last_};
}

void HandleTable::Insert(Handle handle, Object object) {
  std::lock_guard lock(mutex_);
  objects_.emplace(handle.value, std::move(object));
}

Object HandleTable::Find(Handle handle) {
  std::lock_guard lock(mutex_);
  const auto found = objects_.find(handle.value);
  return found == objects_.end() ? Object{} : found->second;
}

Object HandleTable::Take(Handle handle) {
  std::lock_guard lock(mutex_);
  const auto found = objects_.find(handle.value);
  if (found == objects_.end()) return Object{};
  return std::move(objects_.extract(found).mapped());
}

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

}  // namespace platform::http::detail
