#pragma once

// The cairo side of a canvas, for the other platform modules only (the window's painter draws
// canvases); code outside platform/ never includes this.

#include <cairo.h>

#include <functional>

#include "platform/picture/canvas.h"

namespace platform::picture {

struct CanvasAccess {
  // Copies all of the canvas onto the context with its top-left corner at (left, top),
  // replacing what lies there, under the canvas's lock.
  static void CopyTo(const Canvas& canvas, cairo_t* cr, int left, int top);
  // Runs draw with a context on the canvas, under the canvas's lock; false when none can be made.
  static bool Draw(Canvas& canvas, const std::function<void(cairo_t*)>& draw);
};

}  // namespace platform::picture
