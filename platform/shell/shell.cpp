#include "platform/shell/shell.h"

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <utility>

#include "platform/library/module.h"
#include "platform/text/utf_codec.h"

namespace platform::shell {
namespace {

std::mutex launcherMutex;
UriLauncher& Launcher() {
  static UriLauncher launcher;
  return launcher;
}

// GIO is loaded on the first URI opened, not with the plug-in: it brings GLib, GObject, GModule and
// the mount and SELinux libraries into every host, for a link few sign-ins follow.
struct GioCalls {
  decltype(&g_app_info_launch_default_for_uri) launchDefaultForUri = nullptr;
  decltype(&g_error_free) errorFree = nullptr;  // GLib's, found through GIO
};
const GioCalls* Gio() {
  static const std::optional<GioCalls> gio = []() -> std::optional<GioCalls> {
    const library::Module module = library::Module::LoadSystemLibrary("libgio-2.0.so.0");
    GioCalls calls;
    if (!module.Resolve("g_app_info_launch_default_for_uri", calls.launchDefaultForUri) ||
        !module.Resolve("g_error_free", calls.errorFree)) {
      return std::nullopt;
    }
    return calls;
  }();
  return gio ? &*gio : nullptr;
}

}  // namespace

bool OpenUri(const std::wstring& uri) {
  UriLauncher launcher;
  {
    std::lock_guard lock(launcherMutex);
    launcher = Launcher();
  }
  if (launcher) return launcher(uri);
  const GioCalls* gio = Gio();
  if (gio == nullptr) return false;
  GError* error = nullptr;
  const bool launched = gio->launchDefaultForUri(text::WideToUtf8(uri).c_str(), nullptr, &error);
  if (error != nullptr) gio->errorFree(error);
  return launched;
}

void SetUriLauncher(UriLauncher launcher) {
  std::lock_guard lock(launcherMutex);
  Launcher() = std::move(launcher);
}

}  // namespace platform::shell
