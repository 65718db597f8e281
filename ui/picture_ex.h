#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/picture/canvas.h"
#include "platform/picture/picture.h"
#include "platform/threads/event.h"
#include "platform/threads/thread.h"
#include "platform/window/painter.h"

// The window that shows a CPictureEx; the loading view's window layer implements it.
struct PictureWindow {
  virtual ~PictureWindow() = default;
  virtual bool Exists() = 0;
  // Resizes the window without moving it or changing its Z-order.
  virtual void Resize(int width, int height) = 0;
  // Asks for a repaint without erasing the background. Called from the animation thread, so the
  // implementation must be thread-safe (post the request to the UI thread).
  virtual void Invalidate() = 0;
  virtual void Hide() = 0;
  virtual int DpiX() = 0;
  virtual int DpiY() = 0;
};

struct PicturePoint {
  int x, y;
};

// Where the loading view puts an animation of `imageWidth` x `imageHeight` in a client area:
// centred, both divisions truncating towards zero (so it may be negative).
PicturePoint CenteredOrigin(int clientWidth, int clientHeight, int imageWidth, int imageHeight);

// Milliseconds the animation waits after a frame with that delay (hundredths of a second);
// delays below 5 play as 100 ms. The product wraps as 32-bit unsigned arithmetic does.
std::uint32_t FrameWaitMilliseconds(std::uint32_t delay);

// The picture control of the loading view: splits a GIF into frames, decodes each frame once
// and plays them onto an off-screen canvas on a thread of its own; other pictures are drawn
// once as a still picture.
class CPictureEx {
 public:
  static constexpr std::uint32_t kWhite = 0x00FFFFFF;
  static constexpr std::uint32_t kNoDelay = 0xFFFFFFFF;

  enum class BlockKind {
    Unrecognized = 0,
    ApplicationExtension = 1,
    CommentExtension = 2,
    GraphicControlExtension = 3,
    PlainTextExtension = 4,
    ImageDescriptor = 5,
    Trailer = 6,
  };

  struct GifFrame {
    std::unique_ptr<platform::picture::Picture> picture;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t delay = 0;
    std::uint32_t disposal = 0;
  };

  struct ImageSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
  };

  explicit CPictureEx(PictureWindow& window);
  ~CPictureEx();
  CPictureEx(const CPictureEx&) = delete;
  CPictureEx& operator=(const CPictureEx&) = delete;

  // Loads the resource of type "GIF" with that id from the program's resources.
  bool LoadFromResource(std::uint32_t id);
  // The block stays the caller's.
  bool LoadFromMemory(const std::uint8_t* block, std::uint32_t size);
  // True only when a still picture was drawn; an animation starts its thread and answers false.
  bool StartPlayback();
  void StopPlayback();
  // Stops and releases everything a load made; the control can then be loaded again.
  void Discard();

  // The window's paint: copies the canvas onto the window at its origin.
  void OnPaint(platform::window::Painter& painter) const;
  // The window is being destroyed: the thread must not outlive it.
  void OnDestroy() { StopPlayback(); }

  ImageSize GetImageSize() const { return imageSize; }
  std::uint32_t FillColor() const { return fillColor; }
  bool IsGif() const { return isGif; }
  bool CanvasReady() const { return canvasReady; }
  bool IsPlaying() const { return thread != nullptr; }
  std::uint32_t FrameIndex() const { return frameIndex; }
  const std::vector<GifFrame>& Frames() const { return frames; }
  bool HasStillPicture() const { return stillPicture != nullptr; }
  // Null until a load has made the canvas.
  const platform::picture::Canvas* Canvas() const { return canvasDc.get(); }

 private:
  friend struct PictureExTestAccess;

  // One frame cut out as a stand-alone one-frame GIF, with what its blocks say.
  struct ExtractedFrame {
    std::vector<std::uint8_t> bytes;
    std::uint32_t delay = kNoDelay;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t disposal = 0;
  };

  BlockKind BlockKindAt(std::uint32_t position) const;
  // The block's length including its introducer; nullopt when it is invalid.
  std::optional<std::uint32_t> BlockLengthAt(std::uint32_t position) const;
  std::optional<std::uint32_t> SubBlockChainLength(std::uint64_t position) const;
  bool SkipBlock();
  bool SkipGraphicBlock();
  bool SkipExtensionsBeforeGraphic();
  bool SkipToImage();
  std::optional<ExtractedFrame> ExtractFrame();
  std::uint16_t WordAt(std::uint32_t position) const;

  bool LoadGif(const std::uint8_t* block);
  bool LoadStill(const std::uint8_t* block, std::uint32_t size, bool sizeFromDpi);
  bool PrepareCanvas(int width, int height);
  bool DrawFrame(const GifFrame& frame);
  void PlayFrames();
  void DisposeFrame(const GifFrame& frame);

  PictureWindow& window;

  ImageSize imageSize;
  std::uint32_t fillColor = kWhite;
  std::atomic<std::uint32_t> frameIndex{0};
  std::uint32_t dataSize = 0;
  std::uint32_t readOffset = 0;
  std::uint32_t globalColorTableSize = 0;
  bool isGif = false;
  std::atomic<bool> stopRequested{false};
  bool canvasReady = false;
  std::unique_ptr<platform::picture::Canvas> canvasDc;
  std::unique_ptr<platform::picture::Canvas> savedAreaDc;
  std::unique_ptr<platform::threads::Thread> thread;
  platform::threads::Event stopEvent{platform::threads::Event::Mode::ManualReset};
  std::unique_ptr<platform::picture::Picture> stillPicture;
  const std::uint8_t* data = nullptr;
  std::vector<GifFrame> frames;
};
