// The stored form of a remembered token or password comes back from the registry, where anyone
// with the user's rights may have changed it: decoding must never fail or read out of bounds.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "credentials/password_protection.h"
#include "fuzz_environment.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::UseRepositorySettings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  const auto* text = reinterpret_cast<const char*>(data);
  const int length = static_cast<int>(size);

  const std::string decoded = DecodeBase64(text, length);
  const std::array<unsigned char, 16> key{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                          0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const std::array<unsigned char, 16> iv{'1', '2', '3', '4', '5', '6', '7', '8',
                                         '8', '7', '6', '5', '4', '3', '2', '1'};
  const AesCbcCipher cipher(key, iv);
  static_cast<void>(cipher.DecryptCbc(reinterpret_cast<const unsigned char*>(decoded.data()),
                                      static_cast<int>(decoded.size())));
  static_cast<void>(cipher.DecryptCbc(data, length));

  // Any bytes survive Base64 both ways.
  const std::string encoded = EncodeBase64(data, length);
  if (DecodeBase64(encoded.data(), static_cast<int>(encoded.size())) != std::string(text, size)) {
    abort();
  }

  const std::wstring wide = Utf8ToWide(std::string(text, size));
  static_cast<void>(UnprotectText(wide));
  // A text without a zero comes back whole from its stored form.
  if (wide.find(L'\0') == std::wstring::npos && UnprotectText(ProtectText(wide)) != wide) abort();
  return 0;
}
