// The sign-in window program: the plug-in starts it for each dialog, with its end of a socket
// pair as descriptor 3, and the dialog runs here, away from the host's toolkit.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "platform/ipc/channel.h"
#include "platform/window/ui.h"
#include "ui/plugin_link.h"
#include "ui/sign_in_dlg.h"

namespace {

// GDK scales windows by whole numbers only: the owner's ratio is its whole part as the window
// scale and the rest as the text's resolution, on top of the user's own text scale.
void DrawAtOwnersScale(double scale) {
  if (scale <= 0) return;
  const double windowScale = std::max(1.0, std::floor(scale));
  ::setenv("GDK_SCALE", std::to_string(static_cast<int>(windowScale)).c_str(), 1);
  const char* userTextScale = std::getenv("GDK_DPI_SCALE");
  const double textScale = (userTextScale != nullptr ? std::atof(userTextScale) : 0.0);
  const double rest = scale / windowScale * (textScale > 0 ? textScale : 1.0);
  if (rest != 1.0) ::setenv("GDK_DPI_SCALE", std::to_string(rest).c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  int fd = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--channel-fd") == 0) fd = std::atoi(argv[i + 1]);
  }
  platform::ipc::Channel channel = platform::ipc::Channel::Inherited(fd);
  if (!channel.IsOpen()) return 2;
  PluginLink link{std::move(channel)};
  if (!link.ReadHello()) return 2;
  // A dialog closed before it showed never reaches the screen.
  if (link.CloseAsked()) return 0;
  // The dialog speaks the parent's protocol: X11 (XWayland under a Wayland session) for an X11
  // window, Wayland for an exported toplevel; for none, GTK's default.
  if (link.parent.x11Id != 0) ::setenv("GDK_BACKEND", "x11", 1);
  if (!link.parent.waylandHandle.empty()) ::setenv("GDK_BACKEND", "wayland", 1);
  DrawAtOwnersScale(link.parent.scale);
  link.SendReady();
  if (!platform::window::InitializeUi()) {
    link.SendUnavailable("no display");
    return 0;
  }
  platform::window::DialogOwner owner(link.parent.x11Id);
  owner.waylandHandle = link.parent.waylandHandle;
  SignInDlg dialog(owner, link);
  dialog.loginView.serviceHosts = link.serviceHosts;
  dialog.DoModal();
  link.DialogClosed();
  return 0;
}
