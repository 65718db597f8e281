#include <algorithm>

#include "platform/http/http.h"
#include "platform/http/url_text.h"
#include "platform/text/ascii_case.h"

namespace platform::http {
namespace {

// Refuses an empty host, spaces, control characters and the listed delimiters; characters above
// 0x7F pass.
bool ValidHost(std::wstring_view host) {
  if (host.empty()) return false;
  for (const wchar_t c : host) {
    if (c <= 0x20 || c == 0x7F ||
        std::wstring_view(L"<>\"{}|\\^`[]@").find(c) != std::wstring_view::npos) {
      return false;
    }
  }
  return true;
}

bool ParsePort(std::wstring_view text, std::uint16_t& port) {
  // Five digits at most keep the sum below 100000, so it cannot overflow before the range check.
  // "00080" gives 80, while "0" and "65536" are refused.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + static_cast<unsigned>(c - L'0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// Host and port of an authority without user information; an IPv6 literal loses its brackets.
bool SplitAuthority(std::wstring_view authority, UrlComponents& components) {
  std::wstring_view host = authority;
  std::wstring_view port;
  bool has_port = false;
  if (!authority.empty() && authority.front() == L'[') {
    const auto close = authority.find(L']');
    if (close == std::wstring_view::npos) return false;
    // For "[::1]:8080" the closing bracket is at 4, so the host is "::1" and the text after the
    // bracket is ":8080".
    host = authority.substr(1, close - 1);
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != L':') return false;
      has_port = true;
      port = after.substr(1);
    }
    if (host.empty() ||
        host.find_first_not_of(L"0123456789abcdefABCDEF:.") != std::wstring_view::npos) {
      return false;
    }
  } else {
    const auto colon = authority.rfind(L':');
    if (colon != std::wstring_view::npos) {
      host = authority.substr(0, colon);
      has_port = true;
      port = authority.substr(colon + 1);
    }
    if (!ValidHost(host)) return false;
  }
  components.host = host;
  // "host:" with nothing after the colon keeps the scheme's port.
  return !has_port || port.empty() || ParsePort(port, components.port);
}

}  // namespace

ErrorCode CrackUrl(std::wstring_view url, unsigned flags, UrlComponents& components) {
  components = UrlComponents{};
  const auto separator = url.find(L"://");
  if (separator == std::wstring_view::npos) return kErrorInvalidUrl;
  const std::wstring scheme = text::AsciiLower(std::wstring(url.substr(0, separator)));
  UrlComponents result;
  if (scheme == L"http") {
    result.scheme = Scheme::kHttp;
    result.port = 80;
  } else if (scheme == L"https") {
    result.scheme = Scheme::kHttps;
    result.port = 443;
  } else {
    return kErrorUnrecognizedScheme;
  }
  const std::wstring_view rest = url.substr(separator + 3);
  // When no delimiter follows, find_first_of returns npos, and min turns that into the end of the
  // text.
  const auto authority_end = std::min(rest.find_first_of(L"/?#"), rest.size());
  std::wstring_view authority = rest.substr(0, authority_end);
  // Drops the user information. The last @ counts, so an @ inside a password does not end up in
  // the host.
  if (const auto at = authority.rfind(L'@'); at != std::wstring_view::npos) {
    authority = authority.substr(at + 1);
  }
  // The result already carries the scheme's port, which is overwritten only when a valid port
  // follows the colon.
  if (!SplitAuthority(authority, result)) return kErrorInvalidUrl;
  const std::wstring_view tail = rest.substr(authority_end);
  const auto extra_begin = std::min(tail.find_first_of(L"?#"), tail.size());
  result.path = tail.substr(0, extra_begin);
  result.extra = tail.substr(extra_begin);
  // Escaping comes after the split and leaves the host as it was given.
  if ((flags & kUrlEscape) != 0) {
    result.path = detail::EscapeUnsafe(result.path);
    result.extra = detail::EscapeUnsafe(result.extra);
  }
  components = std::move(result);
  return kSuccess;
}

}  // namespace platform::http
