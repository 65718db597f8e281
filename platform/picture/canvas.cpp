/*
 * Each canvas owns one cairo image surface, and every drawing operation makes a short-lived
 * context on it while holding the canvas's lock. A fresh context means that no clip, scale or
 * operator carries over from one operation to the next. Cairo keeps the first error inside the
 * context, so the methods draw straight through and check the status once at the end. Blending is
 * used only for pictures; the fills and copies use the source operator, which replaces pixels
 * together with their alpha.
 */
#include "platform/picture/canvas.h"

#include <cairo.h>

#include "platform/picture/canvas_access.h"
#include "platform/picture/picture_impl.h"

namespace platform::picture {
namespace {

struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

bool Empty(Rect r) { return r.width <= 0 || r.height <= 0; }

}  // namespace

struct Canvas::Impl {
  cairo_surface_t* surface = nullptr;
  ~Impl() {
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
  // cairo_create does not return null; a failure shows in the context's status.
  ContextPtr Context() const { return ContextPtr(cairo_create(surface)); }
};

std::unique_ptr<Canvas> Canvas::Create(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // On failure cairo still returns a surface object, which Impl's destructor releases.
  if (cairo_surface_status(impl->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  return std::unique_ptr<Canvas>(new Canvas(std::move(impl), width, height));
}

Canvas::Canvas(std::unique_ptr<Impl> impl, int width, int height)
    : impl_(std::move(impl)), width_(width), height_(height) {}
Canvas::~Canvas() = default;

bool Canvas::DrawPicture(const Picture& picture, Rect source, Rect target) {
  if (Empty(source) || Empty(target)) return false;
  std::lock_guard guard(lock_);
  // Declared after the guard, the context is destroyed before the lock is let go.
  const auto cr = impl_->Context();
  // The clip is set before the transform, so target is in canvas pixels.
  cairo_rectangle(cr.get(), target.left, target.top, target.width, target.height);
  cairo_clip(cr.get());
  cairo_translate(cr.get(), target.left, target.top);
  // A source 10 wide at left 20, drawn to a target 40 wide at left 100, scales by 4: picture
  // column 25 lands at (25 - 20) * 4 + 100 = 120.
  cairo_scale(cr.get(), static_cast<double>(target.width) / source.width,
              static_cast<double>(target.height) / source.height);
  cairo_set_source_surface(cr.get(), picture.impl_->surface, -source.left, -source.top);
  // Scaled up, the edge pixels would otherwise blend with the nothing beyond the picture.
  cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
  cairo_paint(cr.get());
  return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
}

bool Canvas::Fill(int left, int top, int right, int bottom, std::uint32_t color) {
  // An empty area counts as done, whereas DrawPicture returns false for one.
  if (right <= left || bottom <= top) return true;
  std::lock_guard guard(lock_);
  const auto cr = impl_->Context();
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  // Red is the lowest byte: 0x000000FF gives pure red. The top byte is ignored, and the area ends
  // fully opaque.
  cairo_set_source_rgb(cr.get(), (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       ((color >> 16) & 0xFF) / 255.0);
  cairo_rectangle(cr.get(), left, top, right - left, bottom - top);
  cairo_fill(cr.get());
  return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
}

std::unique_ptr<Canvas> Canvas::SaveArea(Rect area) const {
  auto saved = Create(area.width, area.height);
  if (!saved) return nullptr;
  // Only this canvas is locked; the new one is not yet known to any other thread.
  std::lock_guard guard(lock_);
  const auto cr = saved->impl_->Context();
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  // For an area at (30, 40), canvas pixel (30, 40) lands at (0, 0). Parts of the area beyond the
  // canvas come out transparent.
  cairo_set_source_surface(cr.get(), impl_->surface, -area.left, -area.top);
  cairo_paint(cr.get());
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return saved;
}

bool Canvas::Restore(const Canvas& saved, int left, int top) {
  std::lock_guard guard(lock_);
  const auto cr = impl_->Context();
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  // Without this clip, painting with the source operator would also clear everything around the
  // saved area.
  cairo_rectangle(cr.get(), left, top, saved.width_, saved.height_);
  cairo_clip(cr.get());
  cairo_set_source_surface(cr.get(), saved.impl_->surface, left, top);
  cairo_paint(cr.get());
  return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
}

void CanvasAccess::CopyTo(const Canvas& canvas, cairo_t* cr, int left, int top) {
  std::lock_guard guard(canvas.lock_);
  // The context is the caller's, so its operator and source are put back afterwards.
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, canvas.impl_->surface, left, top);
  cairo_rectangle(cr, left, top, canvas.width_, canvas.height_);
  cairo_fill(cr);
  cairo_restore(cr);
}

// The lock is not recursive: draw must not call a method of the same canvas that takes it, or the
// thread would wait for itself.
bool CanvasAccess::Draw(Canvas& canvas, const std::function<void(cairo_t*)>& draw) {
  std::lock_guard guard(canvas.lock_);
  const auto cr = canvas.impl_->Context();
  // Checked first, so draw is not run on a context that failed to be made.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  draw(cr.get());
  return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
}

std::uint32_t Canvas::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  std::lock_guard guard(lock_);
  // Cairo must finish pending drawing before the pixel memory is read directly.
  cairo_surface_flush(impl_->surface);
  // The stride is in bytes and may exceed 4 * width, so the row is found in bytes before being
  // read as words.
  const unsigned char* row = cairo_image_surface_get_data(impl_->surface) +
                             static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(impl_->surface);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

}  // namespace platform::picture
