#include "platform/http/curl_calls.h"

namespace platform::http::detail {
namespace {

// Constant-initialised: usable before any constructor runs and after every destructor.
constinit CurlCalls g_calls;

}  // namespace

CurlCalls& Curl() { return g_calls; }

}  // namespace platform::http::detail
