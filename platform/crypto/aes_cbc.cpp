#include "platform/crypto/aes_cbc.h"

// The block-level calls need no provider: the first EVP fetch of a fresh process builds
// OpenSSL 3's whole cipher table (about half a millisecond of the first sign-in), for the same
// bytes. They are deprecated in OpenSSL 3, not gone.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>

#include <algorithm>

#include "platform/crypto/key_bytes.h"

namespace platform::crypto {

std::string AesCbc128(bool encrypt, const unsigned char* key, int keyLength, const unsigned char* iv,
                      const unsigned char* in, int length) {
  constexpr int kKeyBytes = 16;
  if (keyLength != kKeyBytes || length < 0 || length % AES_BLOCK_SIZE != 0) return {};
  AES_KEY schedule;
  const int set = encrypt ? AES_set_encrypt_key(key, kKeyBytes * 8, &schedule)
                          : AES_set_decrypt_key(key, kKeyBytes * 8, &schedule);
  if (set != 0) return {};
  unsigned char chain[AES_BLOCK_SIZE];
  std::copy(iv, iv + AES_BLOCK_SIZE, chain);
  std::string out(static_cast<size_t>(length), '\0');
  AES_cbc_encrypt(in, reinterpret_cast<unsigned char*>(out.data()), static_cast<size_t>(length), &schedule,
                  chain, encrypt ? AES_ENCRYPT : AES_DECRYPT);
  Wipe(&schedule, sizeof schedule);
  return out;
}

}  // namespace platform::crypto
