#include "platform/resources/resources.h"

#include <array>

namespace platform::resources {
namespace embedded {
extern const std::uint8_t loading_gif[];
extern const std::size_t loading_gif_size;
extern const std::uint8_t window_icon_gif[];
extern const std::size_t window_icon_gif_size;
}  // namespace embedded

namespace {

bool SameType(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

const std::array<Resource, 2>& Table() {
  static const std::array<Resource, 2> table{{
      {kTypeGif, kLoadingAnimationId, embedded::loading_gif, embedded::loading_gif_size},
      {kTypeIcon, kWindowIconId, embedded::window_icon_gif, embedded::window_icon_gif_size},
  }};
  return table;
}

}  // namespace

const Resource* FindResource(std::wstring_view type, std::uint32_t id) {
  for (const auto& resource : Table()) {
    if (resource.id == id && SameType(resource.type, type)) return &resource;
  }
  return nullptr;
}

const std::uint8_t* LoadResource(const Resource& resource) { return resource.bytes; }

std::size_t SizeofResource(const Resource& resource) { return resource.size; }

}  // namespace platform::resources
