#pragma once

#include <cairo.h>

#include "platform/picture/picture.h"

namespace platform::picture {

// A picture is kept as a cairo image surface, converted once when it is decoded.
struct Picture::Impl {
  cairo_surface_t* surface = nullptr;
  ~Impl() {
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
};

}  // namespace platform::picture
