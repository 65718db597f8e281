#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform::cookies {

// Marks a cookie that scripts may not read.
inline constexpr std::uint32_t kHttpOnly = 0x2000;

// Sets a cookie for the URL from a Set-Cookie style text ("NAME=value;Path=...;Expires=...")
// in the cookie store the embedded browser uses. Returns non-zero when the store took it, 0
// when it refused it or no store is attached to this process.
std::uint32_t SetCookie(const std::wstring& url, const std::wstring& cookieData,
                        std::uint32_t flags);

// The store behind SetCookie: the embedded browser attaches its persistent store; tests attach
// one that records the call. An empty function detaches.
using Store = std::function<std::uint32_t(const std::wstring& url, const std::wstring& cookieData,
                                          std::uint32_t flags)>;
void AttachStore(Store store);

}  // namespace platform::cookies
