#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform::resources {

// Window and dialog style bits, with the values the dialog templates were written with.
namespace style {
inline constexpr std::uint32_t kPopup = 0x80000000;
inline constexpr std::uint32_t kChild = 0x40000000;
inline constexpr std::uint32_t kVisible = 0x10000000;
inline constexpr std::uint32_t kCaption = 0x00C00000;
inline constexpr std::uint32_t kSysMenu = 0x00080000;
inline constexpr std::uint32_t kGroup = 0x00020000;
inline constexpr std::uint32_t kModalFrame = 0x00000080;
inline constexpr std::uint32_t kSetFont = 0x00000040;
}  // namespace style

// Positions and sizes are in dialog units; the window layer converts them with the font.
struct ControlTemplate {
  std::uint32_t id;
  std::wstring_view className;
  std::wstring_view text;
  std::uint32_t style;
  std::uint32_t extendedStyle;
  int x, y, width, height;
};

struct DialogTemplate {
  std::uint32_t id;
  std::uint32_t style;
  std::uint32_t extendedStyle;
  int x, y, width, height;
  std::wstring_view caption;
  std::wstring_view fontFace;
  int fontPointSize;
  int fontWeight;
  std::span<const ControlTemplate> controls;
};

}  // namespace platform::resources
