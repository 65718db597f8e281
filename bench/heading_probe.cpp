#include "bench/heading_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bench {

namespace {

// The watched window may be unmapped or destroyed between two polls: that is a "not yet".
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Luma of one pixel of a 24-bit TrueColor image, 0..255.
int Luma(XImage* image, int x, int y) {
  const unsigned long pixel = XGetPixel(image, x, y);
  const int red = static_cast<int>((pixel & image->red_mask) >> 16);
  const int green = static_cast<int>((pixel & image->green_mask) >> 8);
  const int blue = static_cast<int>(pixel & image->blue_mask);
  return (red * 299 + green * 587 + blue * 114) / 1000;
}

}  // namespace

HeadingProbe::HeadingProbe() {
  XSetErrorHandler(IgnoreErrors);
  display_ = XOpenDisplay(nullptr);
}

HeadingProbe::~HeadingProbe() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool HeadingProbe::ShowsText(std::uint64_t window, const Area& area) {
  if (display_ == nullptr || window == 0) return false;
  XImage* image = XGetImage(display_, window, area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  int dark = 0;
  int light = 0;
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const int luma = Luma(image, x, y);
      if (luma < 96) ++dark;
      if (luma > 224) ++light;
    }
  }
  XDestroyImage(image);
  const int pixels = area.width * area.height;
  // A 22 px heading over 260 x 30 inks a few percent of it; the weave is half dark.
  return dark >= 40 && light * 10 >= pixels * 6;
}

}  // namespace bench
