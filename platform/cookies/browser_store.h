#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::cookies {

// Attaches the embedded browser's persistent cookie store behind SetCookie (cookie_store.h).
// SetCookie then must be called on the UI thread. False, and nothing attached, without a UI.
bool AttachBrowserStore();

// Sets one cookie from a Set-Cookie text (" NAME=value;Path=/cas/;Expires=...") for the URL's
// host in the browser's store and waits until the store took it; a cookie that is already
// expired removes the stored one. kHttpOnly in flags marks it HttpOnly. Non-zero on success.
std::uint32_t SetBrowserCookie(const std::wstring& url, const std::wstring& cookieData,
                               std::uint32_t flags);

struct Cookie {
  std::wstring name;
  std::wstring value;
  std::wstring domain;
  std::wstring path;
  bool httpOnly = false;
  bool session = true;  // no expiry date
};

// The cookies the browser's store would send to url (UI thread).
std::vector<Cookie> GetBrowserCookies(const std::wstring& url);

}  // namespace platform::cookies
