#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace platform::window {

// A window icon decoded from image bytes (ICO, PNG, anything the picture loader reads).
class Icon {
 public:
  // An empty icon when the bytes are not a picture.
  static Icon FromImage(std::span<const std::uint8_t> bytes);

  explicit operator bool() const { return pixbuf_ != nullptr; }
  int Width() const;
  int Height() const;
  // The GdkPixbuf; for the window module.
  void* Native() const { return pixbuf_.get(); }

 private:
  std::shared_ptr<void> pixbuf_;
};

}  // namespace platform::window
