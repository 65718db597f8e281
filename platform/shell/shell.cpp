/*
 * Opens URIs through a launcher held in one mutex-guarded slot when it is set, otherwise through
 * GIO.
 */
#include "platform/shell/shell.h"

#include <gio/gio.h>

#include <mutex>
#include <utility>

#include "platform/text/utf_codec.h"

namespace platform::shell {
namespace {

std::mutex launcherMutex;
UriLauncher& Launcher() {
  static UriLauncher launcher;
  return launcher;
}

}  // namespace

bool OpenUri(const std::wstring& uri) {
  UriLauncher launcher;
  {
    std::lock_guard lock(launcherMutex);
    // Copied under the lock but called after it is released, so a launcher may itself call
    // SetUriLauncher without deadlock.
    launcher = Launcher();
  }
  if (launcher) return launcher(uri);
  GError* error = nullptr;
  const bool launched =
      g_app_info_launch_default_for_uri(text::WideToUtf8(uri).c_str(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return launched;
}

void SetUriLauncher(UriLauncher launcher) {
  std::lock_guard lock(launcherMutex);
  Launcher() = std::move(launcher);
}

}  // namespace platform::shell
