#pragma once

// A connection of its own to the display (DISPLAY), for code that looks at or plays input into
// any process's windows; closed when it goes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace platform::window {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Windows of another client may go at any moment: errors about them are ignored.
DisplayPtr OpenDisplayConnection();

struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDestroyer>;

// What the whole window shows; null when it is gone.
ImagePtr WindowImage(Display* display, ::Window window);

}  // namespace platform::window
