#include "platform/http/curl_calls.h"

#include <mutex>

#include "platform/http/delivery_seam.h"

namespace platform::http::detail {
namespace {

// Constant-initialised: usable before any constructor runs and after every destructor.
constinit CurlCalls g_calls;

}  // namespace

CurlCalls& Curl() { return g_calls; }

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // A wait may still deliver while the process ends: the seam's state must outlive it.
    TouchSeamState();
  });
}

}  // namespace platform::http::detail
