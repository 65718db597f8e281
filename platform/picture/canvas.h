#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/picture/picture.h"

namespace platform::picture {

struct Rect {
  int left, top, width, height;
};

// An off-screen 32-bit ARGB drawing surface. Every operation takes the canvas's lock, so a
// worker thread's drawing and the UI thread's copy to the window never overlap.
class Canvas {
 public:
  // A canvas of width x height pixels, all transparent; null when it cannot be made.
  static std::unique_ptr<Canvas> Create(int width, int height);

  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Draws the picture's `source` rectangle scaled into `target`, blending with its alpha, so
  // transparent pixels leave the canvas showing. False when nothing could be drawn.
  bool DrawPicture(const Picture& picture, Rect source, Rect target);
  // Paints (left, top)-(right, bottom), right and bottom excluded, with a 0x00BBGGRR colour.
  bool Fill(int left, int top, int right, int bottom, std::uint32_t color);
  // A new canvas holding a copy of the area; null when it cannot be made.
  std::unique_ptr<Canvas> SaveArea(Rect area) const;
  // Copies all of `saved` back with its top-left corner at (left, top).
  bool Restore(const Canvas& saved, int left, int top);
  // The pixel as premultiplied 0xAARRGGBB (0 outside the canvas); for checks and tests.
  std::uint32_t PixelAt(int x, int y) const;

 private:
  friend struct CanvasAccess;
  struct Impl;
  Canvas(std::unique_ptr<Impl> impl, int width, int height);

  std::unique_ptr<Impl> impl_;
  int width_;
  int height_;
  mutable std::mutex lock_;
};

}  // namespace platform::picture
