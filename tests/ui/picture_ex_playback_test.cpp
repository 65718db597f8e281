// Playback of CPictureEx: the thread's drawing and disposal, its stop, Discard, still pictures,
// and the two small rules the loading view relies on (frame waits, centring).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "gif_fixtures.h"
#include "platform/picture/canvas.h"
#include "platform/window/painter.h"
#include "ui/picture_ex.h"

namespace {

using namespace fixtures;
using std::chrono::steady_clock;

// What the canvas showed at each repaint request, sampled on the animation thread itself, so
// the samples do not depend on timing.
struct Sampler {
  struct Sample {
    std::uint32_t topLeft, bottomLeft, bottomRight;
  };
  std::mutex mutex;
  std::vector<Sample> samples;

  void Attach(FakeWindow& window, const CPictureEx& picture) {
    window.onInvalidate = [this, &picture] {
      const auto* canvas = picture.Canvas();
      std::lock_guard lock(mutex);
      samples.push_back({canvas->PixelAt(1, 1), canvas->PixelAt(1, 6), canvas->PixelAt(6, 6)});
    };
  }
};

TEST(Playback, DrawsFramesInOrderWithEachDisposal) {
  const auto gif = DisposalGif();
  FakeWindow window;
  CPictureEx picture(window);
  Sampler sampler;
  sampler.Attach(window, picture);
  ASSERT_TRUE(picture.LoadFromMemory(gif.data(), static_cast<std::uint32_t>(gif.size())));
  ASSERT_EQ(picture.Frames().size(), 4u);
  EXPECT_FALSE(picture.StartPlayback());
  EXPECT_TRUE(picture.IsPlaying());
  ASSERT_TRUE(window.WaitForInvalidations(6));
  picture.StopPlayback();
  EXPECT_FALSE(picture.IsPlaying());

  std::lock_guard lock(sampler.mutex);
  ASSERT_GE(sampler.samples.size(), 6u);
  const auto& s = sampler.samples;
  // Frame 0: red but its transparent quarter.
  EXPECT_EQ(s[0].topLeft, kRedPixel);
  EXPECT_EQ(s[0].bottomLeft, kRedPixel);
  // Frame 1: green over the top-left quarter.
  EXPECT_EQ(s[1].topLeft, kGreenPixel);
  // Frame 2: blue bottom-left; frame 1 (disposal 2) left white behind it.
  EXPECT_EQ(s[2].topLeft, kWhitePixel);
  EXPECT_EQ(s[2].bottomLeft, kBluePixel);
  // Frame 3: yellow bottom-right; frame 2 (disposal 3) gave back the red under it.
  EXPECT_EQ(s[3].bottomLeft, kRedPixel);
  EXPECT_EQ(s[3].bottomRight, kYellowPixel);
  EXPECT_EQ(s[3].topLeft, kWhitePixel);
  // Frame 0 again: the end of the cycle filled everything white, so frame 3's yellow (disposal
  // 1) is gone where frame 0 is transparent.
  EXPECT_EQ(s[4].bottomRight, kWhitePixel);
  EXPECT_EQ(s[4].topLeft, kRedPixel);
  EXPECT_EQ(s[5].topLeft, kGreenPixel);
}

// Disposal 2 clears the frame's own rectangle, wherever the frame sits (the embedded animation's
// such frames sit away from the origin).
TEST(Playback, DisposalTwoClearsOnlyTheFramesOwnRectangle) {
  GifBuilder builder(8, 8, Palette(), kW);
  builder.Looping(0);
  builder.GraphicControl(5, 1, kW).Image(0, 0, Solid(8, 8, kR), 3);
  builder.GraphicControl(5, 2, kW).Image(5, 5, Solid(2, 2, kG), 3);
  builder.GraphicControl(5, 1, kW).Image(0, 7, Solid(1, 1, kB), 3);
  const auto gif = builder.Finish();
  FakeWindow window;
  CPictureEx picture(window);
  Sampler sampler;
  sampler.Attach(window, picture);
  ASSERT_TRUE(picture.LoadFromMemory(gif.data(), static_cast<std::uint32_t>(gif.size())));
  picture.StartPlayback();
  ASSERT_TRUE(window.WaitForInvalidations(3));
  picture.StopPlayback();

  std::lock_guard lock(sampler.mutex);
  ASSERT_GE(sampler.samples.size(), 3u);
  EXPECT_EQ(sampler.samples[1].bottomRight, kGreenPixel);
  EXPECT_EQ(sampler.samples[2].bottomRight, kWhitePixel) << "the frame's rectangle is cleared";
  EXPECT_EQ(sampler.samples[2].topLeft, kRedPixel) << "and nothing outside it";
  EXPECT_EQ(sampler.samples[2].bottomLeft, kRedPixel);
}

TEST(Playback, EmbeddedAnimationStartsOnAWhiteCanvas) {
  FakeWindow window;
  CPictureEx picture(window);
  std::uint32_t corner = 0;
  window.onInvalidate = [&] {
    if (corner == 0) corner = picture.Canvas()->PixelAt(0, 0);
  };
  ASSERT_TRUE(picture.LoadFromResource(1001));
  picture.StartPlayback();
  ASSERT_TRUE(window.WaitForInvalidations(1));
  picture.StopPlayback();
  // Frame 0's disposal 2 fills the canvas before it is drawn; its corner is transparent.
  EXPECT_EQ(corner, kWhitePixel);
}

TEST(Playback, StopDuringALongDelayReturnsPromptlyAndResumesAtTheFrame) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> gif;
  } cases[] = {
      {"delay of ten minutes", GifBuilder(4, 4, Palette(), kW)
                                   .GraphicControl(60000, 1, -1).Image(0, 0, Solid(4, 4, kR), 3)
                                   .GraphicControl(60000, 1, -1).Image(0, 0, Solid(4, 4, kG), 3)
                                   .Finish()},
      {"frames without a graphic control extension",
       GifBuilder(4, 4, Palette(), kW).Image(0, 0, Solid(4, 4, kR), 3).Image(0, 0, Solid(4, 4, kG), 3).Finish()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow window;
    CPictureEx picture(window);
    ASSERT_TRUE(picture.LoadFromMemory(c.gif.data(), static_cast<std::uint32_t>(c.gif.size())));
    picture.StartPlayback();
    ASSERT_TRUE(window.WaitForInvalidations(1));
    const auto before = steady_clock::now();
    picture.StopPlayback();
    EXPECT_LT(steady_clock::now() - before, std::chrono::seconds(3));
    EXPECT_EQ(picture.FrameIndex(), 0u);
    EXPECT_EQ(window.Invalidations(), 1);
    // A new start continues at the same frame and can be stopped again.
    picture.StartPlayback();
    ASSERT_TRUE(window.WaitForInvalidations(2));
    picture.StopPlayback();
  }
}

TEST(Playback, DiscardResetsTheControlForANewLoad) {
  FakeWindow window;
  CPictureEx picture(window);
  ASSERT_TRUE(picture.LoadFromResource(1001));
  picture.StartPlayback();
  ASSERT_TRUE(window.WaitForInvalidations(1));
  picture.Discard();
  EXPECT_TRUE(window.hidden);
  EXPECT_FALSE(picture.IsPlaying());
  EXPECT_TRUE(picture.Frames().empty());
  EXPECT_FALSE(picture.IsGif());
  EXPECT_FALSE(picture.CanvasReady());
  EXPECT_EQ(picture.Canvas(), nullptr);
  EXPECT_EQ(picture.FrameIndex(), 0u);
  EXPECT_EQ(picture.FillColor(), CPictureEx::kWhite);
  EXPECT_FALSE(picture.StartPlayback());

  GifBuilder red(4, 4, Palette(), kR);
  red.Image(0, 0, Solid(4, 4, kB), 3).Image(0, 0, Solid(4, 4, kG), 3);
  const auto gif = red.Finish();
  ASSERT_TRUE(picture.LoadFromMemory(gif.data(), static_cast<std::uint32_t>(gif.size())));
  EXPECT_EQ(picture.FillColor(), 0x000000FFu);
  EXPECT_EQ(picture.Frames().size(), 2u);
}

// The window's painting copies the canvas on its own thread while the animation thread draws
// the next frame and the control is stopped and started again (a ThreadSanitizer run checks it).
TEST(Playback, PaintingWhileFramesChangeAndPlaybackStopsSeesOnlyWholeFrames) {
  const auto gif = DisposalGif();
  FakeWindow window;
  CPictureEx picture(window);
  ASSERT_TRUE(picture.LoadFromMemory(gif.data(), static_cast<std::uint32_t>(gif.size())));
  const auto screen = platform::picture::Canvas::Create(8, 8);
  ASSERT_NE(screen, nullptr);
  const auto topLeft = [&] {
    EXPECT_TRUE(platform::window::PaintOnto(
        *screen, [&](platform::window::Painter& painter) { picture.OnPaint(painter); }));
    return screen->PixelAt(1, 1);
  };
  for (int round = 0; round < 20; ++round) {
    picture.StartPlayback();
    const int target = window.Invalidations() + 2;
    for (int seen = window.Invalidations(); seen < target; seen = window.Invalidations()) {
      const std::uint32_t pixel = topLeft();
      if (seen == 0) continue;  // the canvas is clear until the first frame is drawn
      ASSERT_TRUE(pixel == kRedPixel || pixel == kGreenPixel || pixel == kWhitePixel) << std::hex << pixel;
    }
    picture.StopPlayback();
    ASSERT_FALSE(picture.IsPlaying());
  }
}

TEST(Playback, MissingResourceLoadsNothing) {
  FakeWindow window;
  CPictureEx picture(window);
  EXPECT_FALSE(picture.LoadFromResource(4242));
  EXPECT_FALSE(picture.LoadFromResource(1002));  // an icon, not of type "GIF"
  EXPECT_FALSE(picture.StartPlayback());
}

std::vector<std::uint8_t> Png(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x0000FFFF);  // blue, as 0xRRGGBBAA
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

TEST(StillPicture, OtherPicturesAreSizedByTheScreenDpi) {
  const struct {
    int dpiX, dpiY, width, height;
  } cases[] = {{96, 96, 10, 6}, {192, 144, 20, 9}, {120, 120, 13, 8}};
  const auto png = Png(10, 6);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpiX);
    FakeWindow window;
    window.dpiX = c.dpiX;
    window.dpiY = c.dpiY;
    CPictureEx picture(window);
    ASSERT_TRUE(picture.LoadFromMemory(png.data(), static_cast<std::uint32_t>(png.size())));
    EXPECT_FALSE(picture.IsGif());
    EXPECT_EQ(picture.GetImageSize().width, c.width);
    EXPECT_EQ(picture.GetImageSize().height, c.height);
    EXPECT_EQ(window.resizedWidth, c.width);
    EXPECT_TRUE(picture.StartPlayback());
    EXPECT_FALSE(picture.IsPlaying());
    EXPECT_EQ(window.Invalidations(), 1);
    EXPECT_EQ(picture.Canvas()->PixelAt(c.width - 1, c.height - 1), kBluePixel);
  }
  FakeWindow window;
  CPictureEx picture(window);
  const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
  EXPECT_FALSE(picture.LoadFromMemory(junk.data(), static_cast<std::uint32_t>(junk.size())));
  EXPECT_FALSE(picture.StartPlayback());
}

TEST(FrameWait, ShortDelaysPlayAsATenthOfASecond) {
  const struct {
    std::uint32_t delay, milliseconds;
  } cases[] = {{0, 100}, {1, 100}, {4, 100}, {5, 50}, {10, 100}, {100, 1000}, {0xFFFFFFFF, 0xFFFFFFF6}};
  for (const auto& c : cases) EXPECT_EQ(FrameWaitMilliseconds(c.delay), c.milliseconds) << c.delay;
}

TEST(CenteredOrigin, CentresTruncatingTowardsZero) {
  const struct {
    int width, height, x, y;
  } cases[] = {{400, 460, 136, 166}, {401, 461, 136, 166}, {100, 460, -14, 166}, {127, 127, 0, 0},
               {125, 128, -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const auto at = CenteredOrigin(c.width, c.height, 128, 128);
    EXPECT_EQ(at.x, c.x);
    EXPECT_EQ(at.y, c.y);
  }
}

}  // namespace
