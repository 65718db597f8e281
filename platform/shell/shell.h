#pragma once

#include <functional>
#include <string>

namespace platform::shell {

// Opens the URI with the desktop's default handler; false when none took it.
bool OpenUri(const std::wstring& uri);

// Test seam: while set, OpenUri hands the URI to the launcher instead and returns its answer.
// An empty function restores the real launch.
using UriLauncher = std::function<bool(const std::wstring& uri)>;
void SetUriLauncher(UriLauncher launcher);

}  // namespace platform::shell
