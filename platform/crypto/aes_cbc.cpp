#include "platform/crypto/aes_cbc.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>

#include <algorithm>
#include <cstdint>

#include "platform/crypto/key_bytes.h"

namespace platform::crypto {

// Nettle rather than OpenSSL 3's EVP: EVP's first use builds every cipher of its provider, about
// half a millisecond of a fresh process, to run one cipher over a block or two.
std::string AesCbc128(bool encrypt, const unsigned char* key, int keyLength, const unsigned char* iv,
                      const unsigned char* in, int length) {
  if (keyLength != AES128_KEY_SIZE || length < 0 || length % AES_BLOCK_SIZE != 0) return {};
  aes128_ctx context;
  std::uint8_t chain[AES_BLOCK_SIZE];
  std::copy_n(iv, AES_BLOCK_SIZE, chain);
  std::string out(static_cast<size_t>(length), '\0');
  auto* target = reinterpret_cast<std::uint8_t*>(out.data());
  if (encrypt) {
    aes128_set_encrypt_key(&context, key);
    cbc_encrypt(&context, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), AES_BLOCK_SIZE, chain,
                out.size(), target, in);
  } else {
    aes128_set_decrypt_key(&context, key);
    cbc_decrypt(&context, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), AES_BLOCK_SIZE, chain,
                out.size(), target, in);
  }
  Wipe(&context, sizeof context);
  Wipe(chain, sizeof chain);
  return out;
}

}  // namespace platform::crypto
