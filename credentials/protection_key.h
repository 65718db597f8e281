#pragma once

#include <array>

// The key and IV that protect the remembered token and password.
struct ProtectionKey {
  std::array<unsigned char, 16> key{};
  std::array<unsigned char, 16> iv{};
};
