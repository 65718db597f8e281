#include "platform/ipc/child_environment.h"

#include <algorithm>
#include <string_view>

namespace platform::ipc {

namespace {

// Passed by exact name.
constexpr std::string_view kNames[] = {
    // the display, and how GTK draws on it
    "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "GDK_BACKEND", "GDK_SCALE", "GDK_DPI_SCALE", "GTK_THEME",
    // the display connection's own trace, which a developer asks for
    "WAYLAND_DEBUG",
    // the session bus (the portals, the keyring, the browser's own services) and accessibility
    "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE",
    // typing through an input method
    "GTK_IM_MODULE", "XMODIFIERS",
    // language, time zone, the user's folders
    "LANG", "LANGUAGE", "TZ", "HOME", "TMPDIR", "PATH",
    // the desktop's proxies, which the page's browser uses as the plug-in does, and the settings
    // store the desktop keeps its own proxy in
    "GSETTINGS_BACKEND", "http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
    "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY",
    // the sanitized builds' own settings, so that their reports and suppressions hold in the program too
    "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS",
};

// Passed by the start of the name: the locale categories, the XDG folders and session, and the
// plug-in's own settings.
constexpr std::string_view kPrefixes[] = {"LC_", "XDG_", "QRV_"};

bool Passes(std::string_view entry) {
  const std::size_t equals = entry.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  const std::string_view name = entry.substr(0, equals);
  if (std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames)) return true;
  return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [&](std::string_view prefix) { return name.size() > prefix.size() && name.starts_with(prefix); });
}

}  // namespace

std::vector<std::string> ChildEnvironment(const char* const* environment) {
  std::vector<std::string> passed;
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    if (Passes(*entry)) passed.emplace_back(*entry);
  }
  return passed;
}

}  // namespace platform::ipc
