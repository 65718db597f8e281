#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::cookies {

// Marks a cookie that scripts may not read.
inline constexpr std::uint32_t kHttpOnly = 0x2000;

// The browser's persistent cookie store, on the UI thread (window::InitializeUi). Sets one cookie from a Set-Cookie text (" NAME=value;Path=/cas/;Expires=...") for the URL's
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
