#pragma once

#include <cstdint>
#include <string>

// The cookie store of the sign-in window's browser, where the ticket cookie is expired after a
// dialog: the running dialog's program, reached through its proxy.
class BrowserCookieStore {
 public:
  // Sets a cookie from a Set-Cookie style text for the URL; non-zero when the store took it.
  virtual std::uint32_t SetBrowserCookie(const std::wstring& url, const std::wstring& cookieData,
                                         std::uint32_t flags) = 0;

 protected:
  ~BrowserCookieStore() = default;
};
