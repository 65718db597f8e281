// qrv-make-gif OUTPUT_DIR: draws the loading animation (loading.gif, resource "GIF" 1001) and
// the window icon (window_icon.gif, resource "ICON" 1002) and writes both into OUTPUT_DIR.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "resources/gif_writer.h"

namespace {

using gif_writer::GifBuilder;
using gif_writer::IndexedImage;
using gif_writer::Rgb;

constexpr int kSpokes = 12;
// The palette is a grey ramp, index = grey level, except this entry, which is white and serves
// as background, transparent colour and fill colour at once.
constexpr std::uint8_t kWhite = 150;

std::vector<Rgb> GreyPalette() {
  std::vector<Rgb> palette;
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<std::uint8_t>(i == kWhite ? 255 : i);
    palette.push_back({level, level, level});
  }
  return palette;
}

// Grey of a spoke that trails the darkest one by `behind` positions; never the white entry.
std::uint8_t SpokeGrey(int behind) { return static_cast<std::uint8_t>(64 + 14 * behind); }

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = std::fmax(0.0, std::fmin(1.0, t));
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// The ring of spokes on a white square of `size`; spoke `darkest` is the darkest and the ones
// before it, counter-clockwise, get lighter.
IndexedImage DrawRing(int size, int darkest) {
  IndexedImage image{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size, kWhite)};
  const double centre = size / 2.0, outer = size * 0.39, inner = size * 0.19;
  const double halfWidth = std::fmax(1.2, size * 0.035);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      for (int k = 0; k < kSpokes; ++k) {
        // Clockwise from twelve o'clock, with y growing downwards.
        const double angle = k * 2.0 * M_PI / kSpokes;
        const double sx = std::sin(angle), sy = -std::cos(angle);
        const double d = DistanceToSegment(x + 0.5, y + 0.5, centre + inner * sx, centre + inner * sy,
                                           centre + outer * sx, centre + outer * sy);
        if (d <= halfWidth) {
          image.pixels[static_cast<std::size_t>(y) * size + x] =
              SpokeGrey((darkest - k + kSpokes) % kSpokes);
          break;
        }
      }
    }
  }
  return image;
}

IndexedImage Crop(const IndexedImage& source, int left, int top, int width, int height) {
  IndexedImage part{width, height, {}};
  for (int y = top; y < top + height; ++y) {
    const auto row = source.pixels.begin() + static_cast<long>(y) * source.width;
    part.pixels.insert(part.pixels.end(), row + left, row + left + width);
  }
  return part;
}

std::vector<std::uint8_t> LoadingAnimation() {
  constexpr int kSize = 128;
  constexpr int kDisposal[kSpokes] = {2, 2, 2, 2, 2, 1, 2, 1, 1, 2, 2, 1};
  struct Area {
    int left, top, width, height;
  };
  GifBuilder gif(kSize, kSize, GreyPalette(), kWhite);
  gif.Looping(0);
  for (int frame = 0; frame < kSpokes; ++frame) {
    // Three frames cover only the ring's box, as in the animation this one replaces; the ring
    // lies wholly inside it, so the picture is the same.
    Area area{0, 0, kSize, kSize};
    if (frame == 6) area = {7, 6, 114, 114};
    if (frame == 8 || frame == 9) area = {7, 6, 115, 114};
    gif.GraphicControl(10, kDisposal[frame], kWhite);
    gif.Image(area.left, area.top,
              Crop(DrawRing(kSize, frame), area.left, area.top, area.width, area.height));
  }
  return gif.Finish();
}

std::vector<std::uint8_t> WindowIcon() {
  constexpr int kSize = 32;
  GifBuilder gif(kSize, kSize, GreyPalette(), kWhite);
  gif.GraphicControl(0, 0, kWhite);
  gif.Image(0, 0, DrawRing(kSize, 0));
  return gif.Finish();
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qrv-make-gif OUTPUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (!WriteFile(dir + "/loading.gif", LoadingAnimation()) ||
      !WriteFile(dir + "/window_icon.gif", WindowIcon())) {
    std::fprintf(stderr, "qrv-make-gif: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
