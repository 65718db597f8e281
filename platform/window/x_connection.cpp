/*
 * Opens a separate X connection and reads a window's current size and then its pixels.
 */
#include "platform/window/x_connection.h"

#include <X11/Xutil.h>

namespace platform::window {

namespace {

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

DisplayPtr OpenDisplayConnection() {
  // Xlib's default handler exits the process on an error such as BadWindow; this replacement
  // applies to the whole process.
  XSetErrorHandler(IgnoreErrors);
  return DisplayPtr(XOpenDisplay(nullptr));
}

ImagePtr WindowImage(Display* display, ::Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return nullptr;
  return ImagePtr(XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
}

}  // namespace platform::window
