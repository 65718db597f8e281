#include "common/server_url.h"

#include "platform/http/http.h"

std::optional<std::wstring> ServerNameOf(const std::wstring& url) {
  platform::http::UrlComponents parts;
  if (platform::http::CrackUrl(url, platform::http::kUrlNone, parts) != platform::http::kSuccess) {
    return std::nullopt;
  }
  return parts.host;
}
