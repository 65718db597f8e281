#include "platform/crypto/aes_cbc.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>

#include <algorithm>
#include <cstdint>

#include "platform/crypto/key_bytes.h"

namespace platform::crypto {
namespace {

constexpr int kBlock = AES_BLOCK_SIZE;

}  // namespace

// Nettle rather than OpenSSL 3's EVP: EVP's first use builds every cipher of its provider and
// loads its configuration, about half a millisecond and 2 MB in a fresh process, to run a cipher
// over a block or two. The bytes are the same.
std::string AesCbc128(bool encrypt, const unsigned char* key, int keyLength, const unsigned char* iv,
                      const unsigned char* in, int length) {
  if (keyLength != AES128_KEY_SIZE || length < 0 || length % kBlock != 0) return {};
  aes128_ctx context;
  std::uint8_t chain[kBlock];
  std::copy_n(iv, kBlock, chain);
  std::string out(static_cast<size_t>(length), '\0');
  auto* target = reinterpret_cast<std::uint8_t*>(out.data());
  if (encrypt) {
    aes128_set_encrypt_key(&context, key);
    cbc_encrypt(&context, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), kBlock, chain,
                static_cast<size_t>(length), target, in);
  } else {
    aes128_set_decrypt_key(&context, key);
    cbc_decrypt(&context, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), kBlock, chain,
                static_cast<size_t>(length), target, in);
  }
  Wipe(&context, sizeof context);
  Wipe(chain, sizeof chain);
  return out;
}

}  // namespace platform::crypto
