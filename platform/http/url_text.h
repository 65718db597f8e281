#pragma once

#include <string>
#include <string_view>

namespace platform::http::detail {

std::string ToUtf8(std::wstring_view text);

// Header bytes are ISO-8859-1: one byte, one character.
std::wstring Latin1ToWide(std::string_view bytes);

// Spaces, control characters and everything outside ASCII become %XX of their UTF-8 bytes.
std::wstring EscapeUnsafe(std::wstring_view text);

}  // namespace platform::http::detail
