/*
 * Hands a URI to a replaceable launcher when one is set, otherwise to GIO's default handler; a
 * mutex guards the launcher that the two public functions share.
 */
#include "platform/shell/shell.h"

#include <mutex>
#include <utility>

#include "platform/gio/gio_calls.h"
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
  // The copy is called after the lock is released, so a launcher that itself calls SetUriLauncher
  // does not deadlock.
  UriLauncher launcher;
  {
    std::lock_guard lock(launcherMutex);
    launcher = Launcher();
  }
  if (launcher) return launcher(uri);
  const gio::GioCalls* gio = gio::Gio();
  if (gio == nullptr) return false;
  GError* error = nullptr;
  const bool launched =
      gio->g_app_info_launch_default_for_uri(text::WideToUtf8(uri).c_str(), nullptr, &error);
  if (error != nullptr) gio->g_error_free(error);
  return launched;
}

void SetUriLauncher(UriLauncher launcher) {
  std::lock_guard lock(launcherMutex);
  Launcher() = std::move(launcher);
}

}  // namespace platform::shell
