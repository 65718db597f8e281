#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::resources {

// Resource types, as the module's resource script names them.
inline constexpr std::wstring_view kTypeGif = L"GIF";
inline constexpr std::wstring_view kTypeIcon = L"ICON";

inline constexpr std::uint32_t kLoadingAnimationId = 1001;
// The window icon is a 32 x 32 GIF of the spoke ring (GdkPixbuf reads it like any picture).
inline constexpr std::uint32_t kWindowIconId = 1002;

// One resource compiled into the library. Its bytes live as long as the process.
struct Resource {
  std::wstring_view type;
  std::uint32_t id;
  const std::uint8_t* bytes;
  std::size_t size;
};

// The resource of that type (compared without regard to ASCII case) and id; null when absent.
const Resource* FindResource(std::wstring_view type, std::uint32_t id);
// Its bytes; never null for a found resource.
const std::uint8_t* LoadResource(const Resource& resource);
std::size_t SizeofResource(const Resource& resource);

}  // namespace platform::resources
