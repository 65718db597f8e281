#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace test_support {

// UTF-16LE bytes of exactly these units (zeros included), as the registry stores text.
inline std::vector<std::uint8_t> Utf16(std::u16string_view units) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

}  // namespace test_support
