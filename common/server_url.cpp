#include "common/server_url.h"

#include <algorithm>

#include "platform/http/http.h"
#include "platform/text/ascii_case.h"

namespace {

using platform::text::AsciiLower;

// The platform's parser knows lower-case schemes only; schemes and host names compare without
// regard to ASCII case.
std::optional<platform::http::UrlComponents> Crack(const std::wstring& url) {
  const size_t separator = url.find(L"://");
  const std::wstring text =
      separator == std::wstring::npos ? url : AsciiLower(url.substr(0, separator)) + url.substr(separator);
  platform::http::UrlComponents parts;
  if (platform::http::CrackUrl(text, platform::http::kUrlNone, parts) != platform::http::kSuccess) {
    return std::nullopt;
  }
  return parts;
}

}  // namespace

std::optional<std::wstring> ServerNameOf(const std::wstring& url) {
  const std::optional<platform::http::UrlComponents> parts = Crack(url);
  if (!parts) return std::nullopt;
  return parts->host;
}

bool IsWebAddress(const std::wstring& text) {
  // Checked before parsing so that a bare host name is never taken for an address.
  if (text.find(L"://") == std::wstring::npos) return false;
  const std::optional<platform::http::UrlComponents> parts = Crack(text);
  return parts && !parts->host.empty();
}

std::optional<WebOrigin> OriginOf(const std::wstring& url) {
  const bool schemeGiven = url.find(L"://") != std::wstring::npos;
  const std::optional<platform::http::UrlComponents> parts = Crack(schemeGiven ? url : L"https://" + url);
  if (!parts || parts->host.empty()) return std::nullopt;
  return WebOrigin{parts->scheme == platform::http::Scheme::kHttps, AsciiLower(parts->host),
                   parts->port};
}

bool HasOriginOf(const std::wstring& url, const std::vector<std::wstring>& trusted) {
  const std::optional<WebOrigin> origin = OriginOf(url);
  // The page's own address must carry a scheme, although OriginOf would assume https; the trusted
  // addresses may go without.
  if (!origin || url.find(L"://") == std::wstring::npos) return false;
  // A trusted address that does not parse yields nullopt, which cannot equal the page's origin,
  // known to be present here.
  return std::any_of(trusted.begin(), trusted.end(),
                     [&](const std::wstring& address) { return OriginOf(address) == origin; });
}
