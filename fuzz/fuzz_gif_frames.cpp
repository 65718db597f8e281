// The GIF frame splitter walks blocks by the lengths the file itself claims; a damaged picture
// must be refused or split within its bounds.
#include <cstddef>
#include <cstdint>

#include "ui/picture_ex.h"

namespace {

struct HeadlessWindow : PictureWindow {
  bool Exists() override { return true; }
  void Resize(int, int) override {}
  void Invalidate() override {}
  void Hide() override {}
  int DpiX() override { return 96; }
  int DpiY() override { return 96; }
};

}  // namespace

// The canvas and every decoded frame are as large as the logical screen the header claims (up to
// 65535 x 65535); such screens only measure the allocator, so they are left out.
constexpr std::uint32_t kMaximumScreenPixels = 1 << 22;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  if (size >= 10 && static_cast<std::uint32_t>(data[6] | data[7] << 8) * (data[8] | data[9] << 8) >
                        kMaximumScreenPixels) {
    return 0;
  }
  HeadlessWindow window;
  CPictureEx picture(window);
  static_cast<void>(picture.LoadFromMemory(data, static_cast<std::uint32_t>(size)));
  return 0;
}
