#pragma once

// Small GIFs for the picture control's tests, and a window that records what the control asks.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "resources/gif_writer.h"
#include "ui/picture_ex.h"

namespace fixtures {

using gif_writer::GifBuilder;
using gif_writer::IndexedImage;
using gif_writer::Rgb;

inline constexpr Rgb kWhite{255, 255, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255},
    kYellow{255, 255, 0};
// Canvas pixels, opaque premultiplied ARGB.
inline constexpr std::uint32_t kWhitePixel = 0xFFFFFFFF, kRedPixel = 0xFFFF0000,
                               kGreenPixel = 0xFF00FF00, kBluePixel = 0xFF0000FF,
                               kYellowPixel = 0xFFFFFF00;
enum Index : std::uint8_t { kW = 0, kR = 1, kG = 2, kB = 3, kY = 4 };

inline std::vector<Rgb> Palette() { return {kWhite, kRed, kGreen, kBlue, kYellow}; }

inline IndexedImage Solid(int width, int height, std::uint8_t index) {
  return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, index)};
}

// Two full-screen frames of 4 x 4 pixels, red then green.
inline GifBuilder TwoFrameStart() {
  GifBuilder gif(4, 4, Palette(), kW);
  gif.GraphicControl(10, 1, -1).Image(0, 0, Solid(4, 4, kR), 3);
  gif.GraphicControl(20, 2, -1).Image(0, 0, Solid(4, 4, kG), 3);
  return gif;
}

// Four frames on an 8 x 8 screen that show each disposal:
//   0 (0,0) 8x8 red with its bottom-right quarter transparent, disposal 1 (left in place)
//   1 (0,0) 4x4 green, disposal 2 (filled with white afterwards)
//   2 (0,4) 4x4 blue, disposal 3 (the red under it comes back)
//   3 (4,4) 4x4 yellow, disposal 1 (stays until the cycle ends and the canvas is filled)
inline std::vector<std::uint8_t> DisposalGif(std::uint16_t delay = 5) {
  IndexedImage first = Solid(8, 8, kR);
  for (int y = 4; y < 8; ++y) {
    for (int x = 4; x < 8; ++x) first.pixels[static_cast<std::size_t>(y) * 8 + x] = kW;
  }
  GifBuilder gif(8, 8, Palette(), kW);
  gif.Looping(0);
  gif.GraphicControl(delay, 1, kW).Image(0, 0, first, 3);
  gif.GraphicControl(delay, 2, kW).Image(0, 0, Solid(4, 4, kG), 3);
  gif.GraphicControl(delay, 3, kW).Image(0, 4, Solid(4, 4, kB), 3);
  gif.GraphicControl(delay, 1, kW).Image(4, 4, Solid(4, 4, kY), 3);
  return gif.Finish();
}

class FakeWindow : public PictureWindow {
 public:
  bool Exists() override { return exists; }
  void Resize(int width, int height) override {
    resizedWidth = width;
    resizedHeight = height;
  }
  void Invalidate() override {
    if (onInvalidate) onInvalidate();
    std::lock_guard lock(mutex_);
    ++invalidations_;
    changed_.notify_all();
  }
  void Hide() override { hidden = true; }
  int DpiX() override { return dpiX; }
  int DpiY() override { return dpiY; }

  // Bounded wait for the count of repaint requests to reach `count`.
  bool WaitForInvalidations(int count, std::chrono::seconds bound = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return invalidations_ >= count; });
  }
  int Invalidations() {
    std::lock_guard lock(mutex_);
    return invalidations_;
  }

  bool exists = true;
  bool hidden = false;
  int resizedWidth = 0, resizedHeight = 0;
  int dpiX = 96, dpiY = 96;
  // Runs on the animation thread, right after a frame was drawn.
  std::function<void()> onInvalidate;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int invalidations_ = 0;
};

}  // namespace fixtures

// Reaches the control's frame splitter, which is private to it.
struct PictureExTestAccess {
  struct Frame {
    std::vector<std::uint8_t> bytes;
    std::uint32_t delay, disposal;
    int left, top, width, height;
  };
  // What ExtractFrame gives, frame after frame, for a GIF with a global colour table.
  static std::vector<Frame> Split(CPictureEx& picture, const std::vector<std::uint8_t>& gif) {
    picture.data = gif.data();
    picture.dataSize = static_cast<std::uint32_t>(gif.size());
    picture.globalColorTableSize = (gif[10] & 0x80) != 0 ? 3u << ((gif[10] & 7) + 1) : 0;
    picture.readOffset = 13 + picture.globalColorTableSize;
    std::vector<Frame> frames;
    while (auto f = picture.ExtractFrame()) {
      frames.push_back({f->bytes, f->delay, f->disposal, f->left, f->top, f->width, f->height});
    }
    picture.data = nullptr;
    picture.dataSize = picture.readOffset = picture.globalColorTableSize = 0;
    return frames;
  }
};
