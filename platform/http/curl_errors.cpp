/*
 * Translates the result code of a finished libcurl transfer into the layer's own error codes,
 * several libcurl codes to one.
 */
#include "platform/http/curl_errors.h"

namespace platform::http::detail {

ErrorCode FromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return kSuccess;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kErrorNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return kErrorCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kErrorTimeout;
    case CURLE_URL_MALFORMAT:
      return kErrorInvalidUrl;
    // libcurl also reports this code for an HTTP/0.9 reply it may not accept, so here it counts as
    // an unreadable answer rather than a bad URL scheme.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR:
      return kErrorInvalidServerResponse;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return kErrorSecureFailure;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    // The connection closed before the announced body length had arrived.
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return kErrorConnectionError;
    case CURLE_TOO_MANY_REDIRECTS:
      return kErrorRedirectFailed;
    // A libcurl code not listed above, such as CURLE_OUT_OF_MEMORY, ends up here, and so does one
    // added to the library later.
    default:
      return kErrorInternal;
  }
}

}  // namespace platform::http::detail
