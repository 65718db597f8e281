/*
 * Holds notifications that removed callbacks were still owed, so that a test can deliver them
 * late, and reports delivered statuses to an observer. CallbackRemoved stores only while keeping
 * is switched on, and DeliverLateNotifications replays the stored ones in order. One state serves
 * both uses, with separate mutexes for the kept list and the observer.
 */
#include "platform/http/delivery_seam.h"

#include <mutex>
#include <vector>

#include "platform/http/testing.h"

namespace platform::http {
namespace detail {
namespace {

struct SeamState {
  std::mutex mutex;
  bool keep_late = false;
  std::vector<LateNotification> late;
  // Held while the observer runs, so that replacing it waits for a call in progress.
  std::mutex observer_mutex;
  std::function<void(Status)> observer;
};

SeamState& State() {
  static SeamState state;
  return state;
}

// Rebuilds the callback's arguments from the status: a data notice passes a pointer to `count`
// with length 4, a finished read the reader's buffer with the bytes read. Some pointers lead into
// `notification` itself, so it must outlive the callback.
void Run(LateNotification& notification) {
  void* information = nullptr;
  std::uint32_t length = 0;
  switch (notification.status) {
    case Status::kDataAvailable:
      information = &notification.count;
      length = sizeof(notification.count);
      break;
    case Status::kReadComplete:
      information = notification.buffer;
      length = notification.length;
      break;
    case Status::kRequestError:
      information = &notification.result;
      length = sizeof(notification.result);
      break;
    case Status::kSendRequestComplete:
    case Status::kHeadersAvailable:
      break;
  }
  notification.callback(notification.request, notification.context, notification.status,
                        information, length);
}

}  // namespace

void CallbackRemoved(const LateNotification& notification) {
  SeamState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.keep_late) state.late.push_back(notification);
}

void ObserveDelivered(Status status) {
  SeamState& state = State();
  // The observer runs under this non-recursive mutex, so it must not call SetNotificationObserver
  // itself.
  std::lock_guard lock(state.observer_mutex);
  if (state.observer) state.observer(status);
}

void TouchSeamState() { State(); }

}  // namespace detail

namespace testing {

void KeepLateNotifications(bool keep) {
  detail::SeamState& state = detail::State();
  std::lock_guard lock(state.mutex);
  state.keep_late = keep;
  // Cleared either way: switching on starts empty, switching off drops what was not delivered.
  state.late.clear();
}

std::size_t DeliverLateNotifications() {
  detail::SeamState& state = detail::State();
  std::vector<detail::LateNotification> kept;
  {
    std::lock_guard lock(state.mutex);
    // Swapped out so the callbacks run without the lock; a notification stored meanwhile waits for
    // the next call and is not counted in this one.
    kept.swap(state.late);
  }
  for (auto& notification : kept) detail::Run(notification);
  return kept.size();
}

void SetNotificationObserver(std::function<void(Status)> observer) {
  detail::SeamState& state = detail::State();
  std::lock_guard lock(state.observer_mutex);
  state.observer = std::move(observer);
}

}  // namespace testing
}  // namespace platform::http
