#include "platform/crypto/aes_cbc.h"

#include <openssl/evp.h>

#include <memory>

namespace platform::crypto {
namespace {

constexpr int kBlock = 16;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Fetched once: naming the cipher at each use makes OpenSSL 3 look it up in its providers again,
// which costs more than a short message's whole encryption. Kept for the life of the process.
const EVP_CIPHER* Aes128Cbc() {
  static const EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  return cipher;
}

}  // namespace

// OpenSSL 3 deprecates the low-level AES calls; EVP with padding off gives the same bytes.
std::string AesCbc128(bool encrypt, const unsigned char* key, int keyLength, const unsigned char* iv,
                      const unsigned char* in, int length) {
  const int direction = encrypt ? 1 : 0;
  const CipherContext context(EVP_CIPHER_CTX_new());
  EVP_CIPHER_CTX* ctx = context.get();
  if (ctx == nullptr || Aes128Cbc() == nullptr ||
      EVP_CipherInit_ex(ctx, Aes128Cbc(), nullptr, nullptr, nullptr, direction) != 1 ||
      EVP_CIPHER_CTX_set_key_length(ctx, keyLength) != 1 || EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
      EVP_CipherInit_ex(ctx, nullptr, nullptr, key, iv, direction) != 1) {
    return {};
  }
  std::string out(static_cast<size_t>(length) + kBlock, '\0');
  auto* target = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  int tail = 0;
  if (EVP_CipherUpdate(ctx, target, &written, in, length) != 1 ||
      EVP_CipherFinal_ex(ctx, target + written, &tail) != 1) {
    return {};
  }
  out.resize(static_cast<size_t>(written + tail));
  return out;
}

}  // namespace platform::crypto
