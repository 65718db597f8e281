/*
 * Keeps one process-wide store function behind a mutex and forwards SetCookie to it.
 */
#include "platform/cookies/cookie_store.h"

#include <mutex>

namespace platform::cookies {
namespace {

std::mutex storeMutex;
Store& AttachedStore() {
  static Store store;
  return store;
}

}  // namespace

std::uint32_t SetCookie(const std::wstring& url, const std::wstring& cookieData,
                        std::uint32_t flags) {
  Store store;
  {
    std::lock_guard lock(storeMutex);
    // Copied so that the store runs unlocked: a slow store, or one that calls back in here, cannot
    // block on the mutex.
    store = AttachedStore();
  }
  return store ? store(url, cookieData, flags) : 0;
}

void AttachStore(Store store) {
  std::lock_guard lock(storeMutex);
  AttachedStore() = std::move(store);
}

}  // namespace platform::cookies
