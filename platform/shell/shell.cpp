#include "platform/shell/shell.h"

#include <gio/gio.h>

#include <mutex>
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

// GIO is loaded on the first URI opened, not with the plug-in: it brings GObject, GModule and the
// mount and SELinux libraries into every host, for a link few sign-ins follow.
using LaunchDefault = decltype(&g_app_info_launch_default_for_uri);
LaunchDefault LaunchDefaultForUri() {
  static const LaunchDefault launch = [] {
    LaunchDefault found = nullptr;
    library::Module::LoadSystemLibrary("libgio-2.0.so.0").Resolve("g_app_info_launch_default_for_uri", found);
    return found;
  }();
  return launch;
}

}  // namespace

bool OpenUri(const std::wstring& uri) {
  UriLauncher launcher;
  {
    std::lock_guard lock(launcherMutex);
    launcher = Launcher();
  }
  if (launcher) return launcher(uri);
  const LaunchDefault launch = LaunchDefaultForUri();
  if (launch == nullptr) return false;
  GError* error = nullptr;
  const bool launched = launch(text::WideToUtf8(uri).c_str(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return launched;
}

void SetUriLauncher(UriLauncher launcher) {
  std::lock_guard lock(launcherMutex);
  Launcher() = std::move(launcher);
}

}  // namespace platform::shell
