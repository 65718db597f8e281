/*
 * Decode feeds the encoded bytes to a GdkPixbuf loader, then copies the decoded pixels into a
 * cairo surface that the Picture keeps. ToSurface does the copying, changing the channel order and
 * multiplying the colours by alpha on the way. The loader and its pixbuf are needed only until
 * that copy is made. Sizes are read back from the surface, and the HIMETRIC ones are scaled from
 * them with MulDiv's rounding.
 */
#include "platform/picture/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>

#include "platform/picture/picture_impl.h"

namespace platform::picture {
namespace {

struct LoaderDeleter {
  void operator()(GdkPixbufLoader* loader) const { g_object_unref(loader); }
};
struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, LoaderDeleter>;

// Takes ownership of the error, which may be null. Decode drops the result at once, and that frees
// it.
std::unique_ptr<GError, ErrorDeleter> TakeError(GError* error) {
  return std::unique_ptr<GError, ErrorDeleter>(error);
}

// GdkPixbuf gives straight RGB(A) bytes; cairo wants native-endian premultiplied ARGB words.
cairo_surface_t* ToSurface(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // Only 8-bit samples with at least three channels, or four with alpha, fit the byte reads below.
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < (alpha ? 4 : 3)) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // A failed creation still returns an object that has to be released.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  const guchar* source = gdk_pixbuf_read_pixels(pixbuf);
  const int sourceStride = gdk_pixbuf_get_rowstride(pixbuf);
  unsigned char* target = cairo_image_surface_get_data(surface);
  const int targetStride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    // Rows may end in padding, so each row starts from its own stride, not where the last one
    // stopped.
    const guchar* in = source + static_cast<std::ptrdiff_t>(y) * sourceStride;
    auto* out = reinterpret_cast<std::uint32_t*>(target + static_cast<std::ptrdiff_t>(y) * targetStride);
    for (int x = 0; x < width; ++x, in += channels) {
      const std::uint32_t a = alpha ? in[3] : 255;
      // GIF pixels are wholly opaque or wholly transparent; only the rest need the arithmetic.
      if (a == 255) {
        // For red 0x12, green 0x34 and blue 0x56 the word is 0xFF123456. The formula below would
        // give the same colours at alpha 255.
        out[x] = 0xFF000000u | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
      } else if (a == 0) {
        out[x] = 0;
      } else {
        // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 =
        // 100. The result is never above a, as premultiplied colour requires.
        const auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        out[x] = a << 24 | premultiply(in[0]) << 16 | premultiply(in[1]) << 8 | premultiply(in[2]);
      }
    }
  }
  // Tells cairo that the pixels were changed behind its back, so that it does not use anything it
  // cached.
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

std::unique_ptr<Picture> Picture::Decode(const std::uint8_t* bytes, std::size_t size) {
  if (bytes == nullptr || size == 0) return nullptr;
  // A GIF goes straight to its loader; anything else is recognised by its first bytes.
  const bool gif = size >= 3 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F';
  LoaderPtr loader(gif ? gdk_pixbuf_loader_new_with_type("gif", nullptr) : gdk_pixbuf_loader_new());
  if (!loader) return nullptr;
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes, size, &error);
  TakeError(error);
  // The first error has been freed, and GLib expects a null pointer to start with.
  error = nullptr;
  // The loader must be closed in any case, or it complains when it is released.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
  TakeError(error);
  // Both results count, since data that breaks off early may be noticed only at the close.
  if (!written || !closed) return nullptr;
  // The pixbuf still belongs to the loader, so it is not released here and must be copied while
  // loader lives.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->surface = ToSurface(pixbuf);
  if (impl->surface == nullptr) return nullptr;
  return std::unique_ptr<Picture>(new Picture(std::move(impl)));
}

Picture::Picture(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Picture::~Picture() = default;

int Picture::Width() const { return cairo_image_surface_get_width(impl_->surface); }
int Picture::Height() const { return cairo_image_surface_get_height(impl_->surface); }
// 96 pixels give 2540, and 100 give 254000 / 96 = 2645.83, rounded to 2646.
int Picture::WidthHimetric() const { return MulDiv(Width(), 2540, 96); }
int Picture::HeightHimetric() const { return MulDiv(Height(), 2540, 96); }

// Rounds to the nearest integer, halves away from zero, and returns 0 for a zero divisor. For -5 *
// 1 / 2, half is 1 and the magnitude (5 + 1) / 2 = 3, so the result is -3.
int MulDiv(int a, int b, int c) {
  if (c == 0) return 0;
  // The product is formed in 64 bits, where two ints cannot overflow; the final quotient must fit
  // an int.
  const long long product = static_cast<long long>(a) * b;
  const long long half = std::llabs(static_cast<long long>(c)) / 2;
  // The sign is set aside so that half is added to a positive number and rounds both signs alike.
  const bool negative = (product < 0) != (c < 0);
  const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(c));
  return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace platform::picture
