// Loading the embedded animation: CPictureEx::LoadFromMemory (split, decode every frame, make
// the canvas) against gdk-pixbuf's own animation reader on the same bytes, every frame visited.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdio>

#include "bench/bench_stats.h"
#include "resources/sign_in_resources.h"
#include "ui/picture_ex.h"

namespace {

// Lets CPictureEx be built with no real window behind it: it reports that none exists, ignores
// every request and gives a fixed 96 DPI.
struct NoWindow : PictureWindow {
  bool Exists() override { return false; }
  void Resize(int, int) override {}
  void Invalidate() override {}
  void Hide() override {}
  int DpiX() override { return 96; }
  int DpiY() override { return 96; }
};

int LoadWithGdkPixbuf(const std::uint8_t* bytes, std::size_t size) {
  // With no free function given, the stream only borrows the bytes, so they must stay valid until
  // the animation has been read from it.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), nullptr);
  GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  if (animation == nullptr) return 0;
  int frames = 0;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GTimeVal clock{0, 0};
  // The iterator runs on an invented clock that starts at zero, so frames are stepped through
  // without waiting. Each delay is in milliseconds and the clock takes microseconds: a delay of
  // 100 moves it on by 100000, just enough for the next advance to reach the following frame.
  GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &clock);
  for (; frames < 12; ++frames) {
    gdk_pixbuf_animation_iter_get_pixbuf(iter);
    g_time_val_add(&clock, static_cast<glong>(gdk_pixbuf_animation_iter_get_delay_time(iter)) * 1000);
    gdk_pixbuf_animation_iter_advance(iter, &clock);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(iter);
  g_object_unref(animation);
  return frames;
}

}  // namespace

int main() {
  const auto* resource = platform::resources::FindResource(sign_in_resources::ThisModule(), L"GIF", 1001);
  if (resource == nullptr) return 1;
  const std::uint8_t* bytes = platform::resources::LoadResource(*resource);
  const auto size = static_cast<std::uint32_t>(platform::resources::SizeofResource(*resource));
  constexpr int kRounds = 200;

  Samples ours, peer;
  NoWindow window;
  for (int round = 0; round < kRounds; ++round) {
    {
      CPictureEx picture(window);
      const auto start = std::chrono::steady_clock::now();
      const bool loaded = picture.LoadFromMemory(bytes, size);
      ours.Add(std::chrono::steady_clock::now() - start);
      if (!loaded || picture.Frames().size() != 12) return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const int frames = LoadWithGdkPixbuf(bytes, size);
    peer.Add(std::chrono::steady_clock::now() - start);
    if (frames != 12) return 1;
  }
  PrintPinning("gif_load_bench");
  std::printf("gif_load_bench: the embedded animation, %u bytes, 12 frames\n", size);
  PrintRow("CPictureEx::LoadFromMemory", ours);
  PrintRow("gdk_pixbuf_animation_new_from_stream + frames", peer);
  PrintGoal("ratio (ours / gdk-pixbuf)", ours.Median() / peer.Median(), Bound::kAtMost, 1.5);
  return 0;
}
