#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The host-name part of a URL as the platform's URL parser cracks it; nullopt when it does not
// crack.
std::optional<std::wstring> ServerNameOf(const std::wstring& url);

// Whether text is an http or https address with a host.
bool IsWebAddress(const std::wstring& text);

// A web page's origin: scheme, host (ASCII letters in lower case) and port, the scheme's
// default port filled in.
struct WebOrigin {
  bool secure = false;
  std::wstring host;
  std::uint16_t port = 0;
  bool operator==(const WebOrigin&) const = default;
};

// The origin of an http or https URL; a text without a scheme is taken as an https host (the
// SDK may give its current host so). nullopt for anything else.
std::optional<WebOrigin> OriginOf(const std::wstring& url);

// Whether the page at url has one of the origins of the trusted addresses.
bool HasOriginOf(const std::wstring& url, const std::vector<std::wstring>& trusted);
