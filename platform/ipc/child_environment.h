#pragma once

#include <string>
#include <vector>

namespace platform::ipc {

// The part of an environment ("NAME=value" entries) that the sign-in window program and its
// browser need: display, session bus, locale, XDG folders, accessibility, input method, proxies,
// the plug-in's own QRV_ settings and the sanitizers' options. Everything else the host holds
// (its tokens, its keys, LD_PRELOAD) stays with the host. docs/SECURITY.md gives the list's reasons.
std::vector<std::string> ChildEnvironment(const char* const* environment);

}  // namespace platform::ipc
