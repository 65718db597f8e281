#pragma once

#include <cstdint>

#include "platform/window/window.h"

namespace platform::picture {
class Canvas;
}

namespace platform::window {

// What a canvas child's paint may do to its area, in the area's own pixel coordinates; the
// window's device context stays behind it.
class Painter {
 public:
  virtual ~Painter() = default;
  // Paints the rectangle with a 0x00BBGGRR colour, replacing what lies there.
  virtual void FillRect(const Rect& area, std::uint32_t color) = 0;
  // Copies all of the canvas with its top-left corner at (left, top), replacing what lies there
  // (transparent pixels included), under the canvas's lock.
  virtual void DrawCanvas(const picture::Canvas& canvas, int left, int top) = 0;
};

// Runs the paint onto an off-screen canvas as a window's paint would draw it, so what a view
// paints can be checked without a display. False when the target cannot be drawn on.
bool PaintOnto(picture::Canvas& target, const PaintFunction& paint);

}  // namespace platform::window
