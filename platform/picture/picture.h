#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::picture {

// A decoded still picture, ready to draw: the stand-in for a loaded picture object.
class Picture {
 public:
  // Decodes one picture (GIF, PNG, JPEG: whatever GdkPixbuf reads) from the bytes; of an
  // animation, its first frame. Null when the loader refuses the data.
  static std::unique_ptr<Picture> Decode(const std::uint8_t* bytes, std::size_t size);

  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  int Width() const;
  int Height() const;
  // The size in hundredths of a millimetre, taken at 96 pixels per inch, as picture objects
  // report a bitmap's size.
  int WidthHimetric() const;
  int HeightHimetric() const;

  struct Impl;

 private:
  friend class Canvas;
  explicit Picture(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// a * b / c rounded to the nearest integer, halves away from zero; 0 when c is 0.
int MulDiv(int a, int b, int c);

}  // namespace platform::picture
