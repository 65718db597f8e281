#include <mutex>
#include <set>

#include "platform/http/testing.h"

namespace platform::http::testing {
namespace {

// The transfers curl is running for the layer, and the message that ends one early. All but
// the reset are called on the waiting thread.
struct Running {
  std::mutex mutex;
  std::set<CURL*> easies;
  CURLMsg done{};
};

Running& TheRunning() {
  static Running running;
  return running;
}

void Forget() {
  Running& running = TheRunning();
  std::lock_guard lock(running.mutex);
  running.easies.clear();
}

CURLMcode Add(CURLM* multi, CURL* easy) {
  const CURLMcode code = curl_multi_add_handle(multi, easy);
  Running& running = TheRunning();
  std::lock_guard lock(running.mutex);
  if (code == CURLM_OK) running.easies.insert(easy);
  return code;
}

CURLMcode Remove(CURLM* multi, CURL* easy) {
  Running& running = TheRunning();
  {
    std::lock_guard lock(running.mutex);
    running.easies.erase(easy);
  }
  return curl_multi_remove_handle(multi, easy);
}

CURLMsg* InfoRead(CURLM* multi, int* left) {
  if (CURLMsg* message = curl_multi_info_read(multi, left)) return message;
  Running& running = TheRunning();
  std::lock_guard lock(running.mutex);
  for (CURL* easy : running.easies) {
    long code = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code == 0)
      continue;
    running.easies.erase(easy);
    running.done = CURLMsg{};
    running.done.msg = CURLMSG_DONE;
    running.done.easy_handle = easy;
    running.done.data.result = CURLE_OK;
    *left = 0;
    return &running.done;
  }
  return nullptr;
}

}  // namespace

EndTransfersAfterHeaders::EndTransfersAfterHeaders() {
  Forget();  // handles a former one saw removed after it had gone
  remove_ = Curl().multi_remove_handle.Replace(&Remove);
  add_ = Curl().multi_add_handle.Replace(&Add);
  info_read_ = Curl().multi_info_read.Replace(&InfoRead);
}

EndTransfersAfterHeaders::~EndTransfersAfterHeaders() {
  Curl().multi_info_read.Replace(info_read_);
  Curl().multi_add_handle.Replace(add_);
  Curl().multi_remove_handle.Replace(remove_);
}

}  // namespace platform::http::testing
