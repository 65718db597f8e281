#include "platform/http/worker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>

#include "platform/http/curl_calls.h"
#include "platform/http/request.h"
#include "platform/threads/thread.h"

namespace platform::http::detail {
namespace {

// The worker whose thread this is, if any.
thread_local const Worker* t_layer_worker = nullptr;

std::atomic<bool> postsRefused{false};

// Sockets and posted tasks wake the thread earlier; this only bounds a wait for a deadline.
constexpr int kLongestWaitMs = 1000;

}  // namespace

bool OnLayerThread() { return t_layer_worker != nullptr; }

// The thread waits on its own eventfd beside curl's sockets: one write wakes it and one read
// takes every wake since, where curl's own wake-up needs a read more to find its pipe empty.
Worker::Worker()
    : multi_(Curl().multi_init()),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { Run(); }) {}

Worker::~Worker() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool Worker::Wake() const {
  const std::uint64_t one = 1;
  return wakeFd_ >= 0 && write(wakeFd_, &one, sizeof one) == sizeof one;
}

void Worker::TakeWakes() const {
  // Reading zeroes the count; the count itself, or a read that found it zero already, tells
  // nothing more.
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t taken = read(wakeFd_, &count, sizeof count);
}

bool Worker::Post(Task task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  tasks_.push_back(std::move(task));
  if (postsRefused) return false;
  // The thread looks at its queue before it waits again: a task from the thread itself, or one
  // that follows a wake not yet answered, needs no wake of its own.
  if (t_layer_worker == this || wakePending_) return true;
  wakePending_ = Wake();
  return wakePending_;
}

void Worker::RequestStop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  Wake();
}

void Worker::Start(const std::shared_ptr<Request>& request) {
  CURL* easy = request->StartTransfer();
  if (easy == nullptr) {
    request->Deliver();
    return;
  }
  if (Curl().multi_add_handle(multi_, easy) != CURLM_OK) {
    request->FailTransfer(kErrorInternal, "curl refused the transfer");
    request->Deliver();
    return;
  }
  active_.emplace(easy, request);
}

void Worker::Remove(const std::shared_ptr<Request>& request) {
  CURL* easy = request->TransferHandle();
  if (easy != nullptr && active_.count(easy) != 0) {
    Curl().multi_remove_handle(multi_, easy);
    active_.erase(easy);
  }
  request->DropTransfer();
}

void Worker::Run() {
  t_layer_worker = this;
  // Named, so that a host's developer tells it apart in a debugger or a profile.
  threads::NameCurrentThread("qrv-http");
  for (;;) {
    std::vector<Task> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
      wakePending_ = false;
      if (tasks.empty() && stopping_) break;
    }
    for (auto& task : tasks) task(*this);
    tasks.clear();
    int running = 0;
    Curl().multi_perform(multi_, &running);
    CollectFinished();
    ExpireDeadlines();
    AdvanceActive();
    {
      std::lock_guard lock(mutex_);
      if (!tasks_.empty() || stopping_) continue;
    }
    curl_waitfd wake{wakeFd_, CURL_WAIT_POLLIN, 0};
    Curl().multi_poll(multi_, &wake, wakeFd_ >= 0 ? 1 : 0, WaitMilliseconds(), nullptr);
    if ((wake.revents & CURL_WAIT_POLLIN) != 0) TakeWakes();
  }
  Shutdown();
}

void Worker::CollectFinished() {
  int left = 0;
  while (CURLMsg* message = Curl().multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    const auto found = active_.find(easy);
    if (found == active_.end()) continue;
    const std::shared_ptr<Request> request = found->second;
    Curl().multi_remove_handle(multi_, easy);
    active_.erase(found);
    if (request->FinishTransfer(result)) {
      if (Curl().multi_add_handle(multi_, easy) == CURLM_OK) {
        active_.emplace(easy, request);
        continue;
      }
      request->FailTransfer(kErrorInternal, "curl refused the redirected transfer");
    }
    request->Deliver();
  }
}

void Worker::ExpireDeadlines() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = active_.begin(); it != active_.end();) {
    const auto deadline = it->second->TransferDeadline();
    if (!deadline || now < *deadline) {
      ++it;
      continue;
    }
    const std::shared_ptr<Request> request = it->second;
    Curl().multi_remove_handle(multi_, it->first);
    it = active_.erase(it);
    request->ExpireTransfer();
    request->Deliver();
  }
}

void Worker::AdvanceActive() {
  std::vector<std::shared_ptr<Request>> requests;
  requests.reserve(active_.size());
  for (const auto& entry : active_) requests.push_back(entry.second);
  for (const auto& request : requests) request->Deliver();
}

int Worker::WaitMilliseconds() const {
  auto wait = std::chrono::milliseconds(kLongestWaitMs);
  const auto now = std::chrono::steady_clock::now();
  for (const auto& entry : active_) {
    if (const auto deadline = entry.second->TransferDeadline()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
      wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
  }
  return static_cast<int>(wait.count());
}

void Worker::Shutdown() {
  for (const auto& [easy, request] : active_) {
    Curl().multi_remove_handle(multi_, easy);
    request->DropTransfer();
  }
  active_.clear();
  CURLM* multi = nullptr;
  {
    std::lock_guard lock(mutex_);
    multi = std::exchange(multi_, nullptr);
  }
  Curl().multi_cleanup(multi);
}

}  // namespace platform::http::detail

namespace platform::http::testing {

void RefusePosts(bool refuse) { detail::postsRefused = refuse; }

}  // namespace platform::http::testing
