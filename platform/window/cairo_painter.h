#pragma once

// The painter behind a canvas child's paint, over the cairo context GTK draws the area with.

#include <cairo.h>

#include "platform/window/painter.h"

namespace platform::window {

class CairoPainter final : public Painter {
 public:
  explicit CairoPainter(cairo_t* cr) : cr_(cr) {}

  void FillRect(const Rect& area, std::uint32_t color) override;
  void DrawCanvas(const picture::Canvas& canvas, int left, int top) override;

 private:
  cairo_t* cr_;
};

}  // namespace platform::window
