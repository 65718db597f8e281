#pragma once

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http/engine.h"

namespace platform::http::detail {

class Request;

// The layer's thread: one curl multi handle, the queue of posted tasks, and every request whose
// transfer is running. All curl calls happen here.
class Worker {
 public:
  Worker();
  ~Worker();  // stops the thread and joins it
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  bool Post(Task task);  // as engine.h's Post
  void RequestStop();
  bool IsThisThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // On the layer's thread only.
  void Start(const std::shared_ptr<Request>& request);
  void Remove(const std::shared_ptr<Request>& request);

 private:
  void Run();
  bool Wake() const;       // false when the thread could not be woken
  void TakeWakes() const;  // on the thread, once a wake has come
  void CollectFinished();
  void ExpireDeadlines();
  void AdvanceActive();
  int WaitMilliseconds() const;
  void Shutdown();

  CURLM* multi_;
  const int wakeFd_;  // -1 when none could be made: posts then fail as a failed wake does
  std::mutex mutex_;
  std::vector<Task> tasks_;
  bool wakePending_ = false;  // a wake went out that the thread has not yet taken its tasks for
  bool stopping_ = false;
  std::map<CURL*, std::shared_ptr<Request>> active_;
  std::thread thread_;
};

}  // namespace platform::http::detail
