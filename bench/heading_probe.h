#pragma once

// Watches a small area of another process's window through one X connection kept open for the
// whole run, so that polling every millisecond costs a small XGetImage and no reconnection.
#include <cstdint>

struct _XDisplay;

namespace bench {

// The area of a 420 x 500 sign-in window where the page's heading is drawn: the page pads its
// body by 24 px and the heading is 22 px high. The loading animation is centred, far from it.
struct Area {
  int x = 20;
  int y = 20;
  int width = 260;
  int height = 30;
};

class HeadingProbe {
 public:
  HeadingProbe();
  ~HeadingProbe();
  HeadingProbe(const HeadingProbe&) = delete;
  HeadingProbe& operator=(const HeadingProbe&) = delete;

  bool Connected() const { return display_ != nullptr; }
  // Whether the area shows dark text on a light ground: enough dark pixels, and mostly light
  // ones. A window not yet painted shows the root's weave or black instead, and fails both.
  bool ShowsText(std::uint64_t window, const Area& area = {});

 private:
  _XDisplay* display_ = nullptr;
};

}  // namespace bench
