#pragma once

#include <curl/curl.h>

#include <atomic>

namespace platform::http::detail {

// One libcurl function, called through a pointer that a test may swap for a replacement.
template <typename F>
class CurlCall;

template <typename R, typename... Args>
class CurlCall<R(Args...)> {
 public:
  using Function = R(Args...);

  constexpr explicit CurlCall(Function* real) : function_(real) {}
  CurlCall(const CurlCall&) = delete;
  CurlCall& operator=(const CurlCall&) = delete;

  R operator()(Args... args) const { return function_.load()(args...); }
  Function* Replace(Function* function) { return function_.exchange(function); }

 private:
  std::atomic<Function*> function_;
};

// The libcurl calls that drive transfers and wake the thread that waits for one. Options, header lists and URL
// parsing are called directly: the layer never acts on their failure.
struct CurlCalls {
  CurlCall<decltype(curl_easy_init)> easy_init{&curl_easy_init};
  CurlCall<decltype(curl_easy_cleanup)> easy_cleanup{&curl_easy_cleanup};
  CurlCall<decltype(curl_easy_pause)> easy_pause{&curl_easy_pause};
  CurlCall<decltype(curl_multi_init)> multi_init{&curl_multi_init};
  CurlCall<decltype(curl_multi_cleanup)> multi_cleanup{&curl_multi_cleanup};
  CurlCall<decltype(curl_multi_add_handle)> multi_add_handle{&curl_multi_add_handle};
  CurlCall<decltype(curl_multi_remove_handle)> multi_remove_handle{&curl_multi_remove_handle};
  CurlCall<decltype(curl_multi_perform)> multi_perform{&curl_multi_perform};
  CurlCall<decltype(curl_multi_poll)> multi_poll{&curl_multi_poll};
  CurlCall<decltype(curl_multi_info_read)> multi_info_read{&curl_multi_info_read};
  CurlCall<decltype(curl_multi_wakeup)> multi_wakeup{&curl_multi_wakeup};
};

CurlCalls& Curl();

// curl's global set-up, once per process, before the first handle of any kind is made.
void InitCurlOnce();

}  // namespace platform::http::detail
