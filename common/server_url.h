#pragma once

#include <optional>
#include <string>

// The host-name part of a URL as the platform's URL parser cracks it; nullopt when it does not
// crack.
std::optional<std::wstring> ServerNameOf(const std::wstring& url);
