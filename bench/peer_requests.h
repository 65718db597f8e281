#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>

// What a host would write in place of the plug-in, for the benchmarks to compare against. Both
// make the request the plug-in makes: a new libcurl handle (a new connection, unless a share
// keeps them), the same headers, HTTP/1.1, and the same TLS settings (peer and host verified
// against the same CA file).
namespace bench {

struct PeerRequest {
  std::string url;
  std::string caFile;  // empty for plain HTTP
  // Connections, names and TLS sessions kept from one request to the next, as a host that keeps
  // them would; null: each request on a connection of its own.
  CURLSH* share = nullptr;
};

// The GET alone, on the calling thread.
bool PlainGet(const PeerRequest& request);

// The automatic sign-in's shape: a new thread makes the GET, parses the answer with the same JSON
// reader and takes the same fields, and signals the caller, who waits for it; `signalled` is when
// the thread signalled, the point where the plug-in's callback runs.
bool SameShapeSignIn(const PeerRequest& request, std::chrono::steady_clock::time_point& signalled);

}  // namespace bench
