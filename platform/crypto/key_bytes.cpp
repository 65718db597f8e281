/*
 * Wraps OpenSSL's random generator and memory cleansing, refusing sizes that do not fit the int
 * RAND_bytes takes.
 */
#include "platform/crypto/key_bytes.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <climits>

namespace platform::crypto {

bool RandomBytes(unsigned char* out, std::size_t size) {
  return size <= INT_MAX && RAND_bytes(out, static_cast<int>(size)) == 1;
}

void Wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

}  // namespace platform::crypto
