#pragma once

#include <string>
#include <string_view>

// Case rules of protocol text (schemes, host names, header names, command names): only A-Z and
// a-z are one another's case, whatever the locale; every other character stays as it is.
namespace platform::text {

std::wstring AsciiLower(std::wstring text);
std::string AsciiLower(std::string text);

bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace platform::text
