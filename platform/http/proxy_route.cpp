#include "platform/http/proxy_route.h"

#include <curl/curl.h>

#include <cstdlib>
#include <string_view>

#include "platform/gio/default_proxy_resolver.h"
#include "platform/gio/gio_calls.h"
#include "platform/text/ascii_case.h"

namespace platform::http {

void StartReadyingProxyLookups() { gio::StartMakingDefaultProxyResolver(); }

void FinishReadyingProxyLookups() { gio::FinishMakingDefaultProxyResolver(); }

}  // namespace platform::http

namespace platform::http::detail {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextFree {
  void operator()(char* text) const { curl_free(text); }
};

std::string PieceOf(CURLU* url, CURLUPart piece) {
  char* text = nullptr;
  if (curl_url_get(url, piece, &text, 0) != CURLUE_OK) return {};
  const std::unique_ptr<char, TextFree> owner(text);
  return text;
}

// The proxy kinds curl can take, by the scheme a resolver names: GLib's "socks" and "socks5"
// hand the server's name to the proxy, as socks5h does; socks4 resolves it here.
struct Kind {
  std::string_view resolver_scheme;
  std::string_view curl_scheme;
  std::string_view default_port;  // curl's, when the address names none
};
constexpr Kind kKinds[] = {
    {"http", "http", "1080"},       {"https", "https", "443"},     {"socks", "socks5h", "1080"},
    {"socks5", "socks5h", "1080"},  {"socks4a", "socks4a", "1080"}, {"socks4", "socks4", "1080"},
};

const char* Environment(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A no_proxy list: "*" for every host, else names (each with the names below it) and addresses.
bool Excluded(std::string_view list, const std::string& host) {
  const std::string name = text::AsciiLower(host);
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    std::string_view entry = Trimmed(list.substr(start, end - start));
    start = end + 1;
    if (entry == "*") return true;
    if (entry.starts_with('[') && entry.ends_with(']')) entry = entry.substr(1, entry.size() - 2);
    if (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry.empty()) continue;
    const std::string wanted = text::AsciiLower(std::string(entry));
    if (name == wanted) return true;
    if (name.size() > wanted.size() && name.ends_with(wanted) &&
        name[name.size() - wanted.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

ProxyRoute Direct() { return ProxyRoute{"", "direct", ""}; }

}  // namespace

std::optional<ProxyRoute> RouteFromProxyUri(const std::string& uri) {
  const std::size_t separator = uri.find("://");
  if (separator == std::string::npos) return std::nullopt;
  const std::string scheme = text::AsciiLower(uri.substr(0, separator));
  if (scheme == "direct") return Direct();
  const Kind* kind = nullptr;
  for (const Kind& candidate : kKinds) {
    if (candidate.resolver_scheme == scheme) kind = &candidate;
  }
  if (kind == nullptr) return std::nullopt;
  // Parsed as http, which every kind's address is shaped like, for a host and port to show.
  const std::string as_http = "http" + uri.substr(separator);
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, as_http.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  const std::string host = PieceOf(url.get(), CURLUPART_HOST);
  std::string port = PieceOf(url.get(), CURLUPART_PORT);
  if (host.empty()) return std::nullopt;
  if (port.empty()) port = kind->default_port;
  return ProxyRoute{std::string(kind->curl_scheme) + uri.substr(separator),
                    scheme + "://" + host + ":" + port, ""};
}

ProxyRoute RouteFromEnvironment(bool secure, const std::string& host) {
  if (const char* list = Environment({"no_proxy", "NO_PROXY"}); list && Excluded(list, host))
    return Direct();
  // Only the lower-case http_proxy: a CGI server sets HTTP_PROXY from a request's header.
  const char* proxy = secure ? Environment({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                             : Environment({"http_proxy", "all_proxy", "ALL_PROXY"});
  if (proxy == nullptr) return Direct();
  std::string uri = proxy;
  if (uri.find("://") == std::string::npos) uri = "http://" + uri;
  if (auto route = RouteFromProxyUri(uri)) return *route;
  return ProxyRoute{"", "", "the environment names a proxy the request cannot take"};
}

ProxyLookup::ProxyLookup() = default;
ProxyLookup::~ProxyLookup() = default;

void ProxyLookup::Unref::operator()(_GCancellable* cancellable) const {
  gio::Gio()->g_object_unref(cancellable);
}

ProxyRoute ProxyLookup::Find(const std::string& url, bool secure, const std::string& host) {
  const gio::GioCalls* gio = gio::Gio();
  GProxyResolver* resolver = gio != nullptr ? gio::DefaultProxyResolver(*gio) : nullptr;
  // GLib without its networking modules answers "direct" for everything and reads no desktop:
  // the environment is then all there is.
  if (resolver == nullptr ||
      std::string_view(gio->g_type_name_from_instance(
          reinterpret_cast<GTypeInstance*>(resolver))) == "GDummyProxyResolver") {
    return RouteFromEnvironment(secure, host);
  }
  GCancellable* cancellable = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return ProxyRoute{"", "", "the request was cancelled"};
    if (!cancellable_) cancellable_.reset(gio->g_cancellable_new());
    cancellable = cancellable_.get();
  }
  GError* error = nullptr;
  gchar** proxies = gio->g_proxy_resolver_lookup(resolver, url.c_str(), cancellable, &error);
  if (proxies == nullptr) {
    ProxyRoute failed{"", "", std::string("the proxy lookup failed: ") +
                                  (error != nullptr ? error->message : "no answer")};
    if (error != nullptr) gio->g_error_free(error);
    return failed;
  }
  // The resolver lists what to try in order; the first kind curl can take is the one taken.
  std::optional<ProxyRoute> route;
  for (gchar** proxy = proxies; *proxy != nullptr && !route; ++proxy) route = RouteFromProxyUri(*proxy);
  gio->g_strfreev(proxies);
  if (route) return *route;
  return ProxyRoute{"", "", "the desktop names no proxy the request can take"};
}

void ProxyLookup::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (cancellable_) gio::Gio()->g_cancellable_cancel(cancellable_.get());
}

}  // namespace platform::http::detail
