#pragma once

#include <string>

namespace platform::crypto {

// AES in CBC mode over whole 16-byte blocks, with no padding of its own (callers pad by their
// own rules). keyLength is in bytes; the cipher is AES-128, so only 16 is taken. Returns the
// output bytes, or an empty string when the cipher refuses the key or the input.
std::string AesCbc128(bool encrypt, const unsigned char* key, int keyLength, const unsigned char* iv,
                      const unsigned char* in, int length);

}  // namespace platform::crypto
