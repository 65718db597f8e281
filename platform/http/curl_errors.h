/*
 * Declares the translation from libcurl result codes to layer error codes.
 */
#pragma once

#include <curl/curl.h>

#include "platform/http/http.h"

namespace platform::http::detail {

ErrorCode FromCurl(CURLcode code);

}  // namespace platform::http::detail
