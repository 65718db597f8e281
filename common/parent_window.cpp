#include "common/parent_window.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

constexpr std::string_view kX11 = "x11:";
constexpr std::string_view kWayland = "wayland:";
constexpr std::size_t kMaxX11Digits = 8;  // X ids are 29 bits
constexpr std::size_t kMaxHandleBytes = 256;
constexpr std::string_view kScale = "scale=";
constexpr std::size_t kMaxScaleChars = 16;
// Past these the dialog would be a speck or larger than any screen.
constexpr double kMinScale = 0.25;
constexpr double kMaxScale = 8;

}  // namespace

std::optional<ParentWindow> ParseParentWindow(std::string_view text) {
  ParentWindow parent;
  if (text.starts_with(kScale)) {
    const std::size_t end = text.find(';');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view ratio = text.substr(kScale.size(), end - kScale.size());
    const auto [last, error] = std::from_chars(ratio.data(), ratio.data() + ratio.size(), parent.scale,
                                               std::chars_format::fixed);
    if (ratio.empty() || ratio.size() > kMaxScaleChars || error != std::errc() || last != ratio.data() + ratio.size() ||
        !(parent.scale >= kMinScale && parent.scale <= kMaxScale)) {
      return std::nullopt;
    }
    text.remove_prefix(end + 1);
  }
  if (text.empty()) return parent;
  if (text.starts_with(kX11)) {
    const std::string_view digits = text.substr(kX11.size());
    if (digits.empty() || digits.size() > kMaxX11Digits) return std::nullopt;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parent.x11Id, 16);
    if (error != std::errc() || end != digits.data() + digits.size() || parent.x11Id == 0) return std::nullopt;
    return parent;
  }
  if (text.starts_with(kWayland)) {
    const std::string_view handle = text.substr(kWayland.size());
    const bool printable = std::all_of(handle.begin(), handle.end(), [](char c) { return c >= ' ' && c != '\x7f'; });
    if (handle.empty() || handle.size() > kMaxHandleBytes || !printable) return std::nullopt;
    parent.waylandHandle = std::string(handle);
    return parent;
  }
  return std::nullopt;
}

std::optional<std::string> ParentWindowText(std::uint64_t x11Id) {
  if (x11Id == 0) return std::string();
  if (x11Id > 0xFFFFFFFFu) return std::nullopt;
  char text[32];
  std::snprintf(text, sizeof text, "x11:%llx", static_cast<unsigned long long>(x11Id));
  return text;
}
