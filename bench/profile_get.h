#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

// The user-information GET as a host would write it by hand, for the benchmarks' peers: a new
// libcurl handle (a new connection, unless the share keeps one), the plug-in's headers,
// HTTP/1.1, peer and host verified.
namespace bench {

struct ProfileGet {
  std::string url;
  std::string caFile;                // empty: the system's store
  std::string clientHeader;          // the whole "X-quorvault-UA:..." line
  std::optional<std::string> proxy;  // none: libcurl's own reading of the environment; "": direct
  CURLSH* share = nullptr;           // what is kept between requests; null: nothing
};

// True on a 200 answer, whose body is appended to body.
bool Get(const ProfileGet& request, std::string& body);

// Whether the body is a profile, read for the fields the plug-in takes from it.
bool ReadsAsProfile(const std::string& body);

}  // namespace bench
