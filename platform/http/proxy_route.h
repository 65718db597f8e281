#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct _GCancellable;

namespace platform::http {

// Readies the desktop's proxy lookups at the plug-in's start: in a process that has GIO already,
// GLib's resolver, slow to make, is made meanwhile on a thread of its own, and the first request
// waits for that thread if it has not ended. Elsewhere nothing happens until a request asks.
void StartReadyingProxyLookups();
// Waits for that thread, for a release that may be followed by the library's unload.
void FinishReadyingProxyLookups();

}  // namespace platform::http

namespace platform::http::detail {

// Where one request goes: straight to its server or through one proxy.
struct ProxyRoute {
  std::string curl_proxy;  // for curl, credentials and all; empty: direct
  std::string shown;       // "direct", or the proxy's scheme, host and port: never its credentials
  std::string failure;     // not empty: no route was found, and why
};

// A proxy address as a resolver or the environment gives it ("http://user:secret@host:port",
// "socks://host:port", "direct://"); none when curl has no way through that kind of proxy.
std::optional<ProxyRoute> RouteFromProxyUri(const std::string& uri);

// The environment's answer, read as curl reads it: no_proxy first, then the scheme's variable,
// then all_proxy.
ProxyRoute RouteFromEnvironment(bool secure, const std::string& host);

// One request's proxy lookup: the desktop's answer through GLib's resolver, the same one the
// dialog's page asks, or the environment's where GLib has none. Cancel, from any thread, ends a
// lookup that waits on the desktop (a proxy script that is slow to come) and any later one.
class ProxyLookup {
 public:
  ProxyLookup();
  ~ProxyLookup();
  ProxyLookup(const ProxyLookup&) = delete;
  ProxyLookup& operator=(const ProxyLookup&) = delete;

  ProxyRoute Find(const std::string& url, bool secure, const std::string& host);
  void Cancel();

 private:
  struct Unref {
    void operator()(_GCancellable* cancellable) const;
  };

  std::mutex mutex_;
  bool cancelled_ = false;
  std::unique_ptr<_GCancellable, Unref> cancellable_;
};

}  // namespace platform::http::detail
