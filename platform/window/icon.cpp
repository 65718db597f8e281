/*
 * Feeds the image bytes to a GdkPixbufLoader and keeps the decoded picture as a counted reference
 * that copies of the icon share.
 */
#include "platform/window/icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace platform::window {

Icon Icon::FromImage(std::span<const std::uint8_t> bytes) {
  Icon icon;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf it hands out, so the icon takes its own reference before the loader
  // is released.
  if (pixbuf != nullptr) icon.pixbuf_.reset(g_object_ref(pixbuf), g_object_unref);
  g_object_unref(loader);
  return icon;
}

int Icon::Width() const { return pixbuf_ ? gdk_pixbuf_get_width(GDK_PIXBUF(pixbuf_.get())) : 0; }

int Icon::Height() const {
  return pixbuf_ ? gdk_pixbuf_get_height(GDK_PIXBUF(pixbuf_.get())) : 0;
}

}  // namespace platform::window
