/*
 * Carries out paint calls on a cairo context, and lends such a painter to a paint function that
 * draws into a canvas.
 */
#include "platform/window/cairo_painter.h"

#include "platform/picture/canvas_access.h"

namespace platform::window {

void CairoPainter::FillRect(const Rect& area, std::uint32_t color) {
  cairo_save(cr_);
  // Replaces the pixels instead of blending; the save and restore keep this from later drawing.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  // Red is in the low byte: 0x0000FF is pure red, 0xFF0000 pure blue.
  cairo_set_source_rgb(cr_, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       ((color >> 16) & 0xFF) / 255.0);
  cairo_rectangle(cr_, area.left, area.top, area.Width(), area.Height());
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void CairoPainter::DrawCanvas(const picture::Canvas& canvas, int left, int top) {
  picture::CanvasAccess::CopyTo(canvas, cr_, left, top);
}

bool PaintOnto(picture::Canvas& target, const PaintFunction& paint) {
  return picture::CanvasAccess::Draw(target, [&paint](cairo_t* cr) {
    CairoPainter painter(cr);
    paint(painter);
  });
}

}  // namespace platform::window
