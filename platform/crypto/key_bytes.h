#pragma once

// The bytes of a key: made at random, wiped at the end.
#include <cstddef>

namespace platform::crypto {

// Fills the buffer from the system's cryptographic generator; false when it could not.
bool RandomBytes(unsigned char* out, std::size_t size);

// Overwrites the bytes with zeros in a way the compiler cannot leave out, for keys at their end.
void Wipe(void* data, std::size_t size);

}  // namespace platform::crypto
