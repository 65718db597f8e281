#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "credentials/protection_key.h"

// AES-128 in CBC mode with this plug-in's own pad and strip rules. Byte strings are carried in
// std::string. One object per protect or unprotect call; it holds no state between calls.
class AesCbcCipher {
 public:
  AesCbcCipher(const std::array<unsigned char, 16>& key, const std::array<unsigned char, 16>& iv);
  // The copy of the key goes with the object.
  ~AesCbcCipher();

  // Pads with 1 to 16 bytes of the pad's length (a whole block when n is a multiple of 16).
  std::string EncryptCbc(const unsigned char* data, int n) const;
  // Strips as many bytes as the last one says when it is 16 or less, and cuts at the first zero.
  std::string DecryptCbc(const unsigned char* data, int n) const;

 private:
  std::string Run(const unsigned char* in, int length, bool encrypt) const;

  std::array<unsigned char, 32> keyArea_{};
  std::array<unsigned char, 16> iv_{};
  std::int32_t keyLength_ = 16;
};

// Base64 with a CRLF after every 76 characters, the last full line included.
std::string EncodeBase64(const unsigned char* data, int n);
// Skips non-alphabet characters where a group would begin; never fails, never reads past n.
std::string DecodeBase64(const char* text, int n);

// The stored form of a remembered token or password, under the key and IV.
std::wstring ProtectText(const std::wstring& text, const ProtectionKey& key);
// The plain text again; an empty or garbled text, never an error, for a damaged stored form.
std::wstring UnprotectText(const std::wstring& stored, const ProtectionKey& key);

// The same under the settings' credentialKey and credentialIv.
ProtectionKey SettingsProtectionKey();
std::wstring ProtectText(const std::wstring& text);
std::wstring UnprotectText(const std::wstring& stored);
