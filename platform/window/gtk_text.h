#pragma once

// UTF-8 for GTK's side of the platform modules.

#include <string>

namespace platform::window {

std::string ToUtf8(const std::wstring& text);
// A null pointer gives the empty text.
std::wstring FromUtf8(const char* text);

}  // namespace platform::window
