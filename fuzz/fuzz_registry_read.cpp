// Stored values may have been written by anything with the user's rights: the text reader must
// take any type and bytes, and never hand back more than its maximum.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "credentials/registry_text.h"
#include "fuzz_environment.h"
#include "platform/registry/registry.h"
#include "platform/text/utf_codec.h"

namespace registry = platform::registry;

namespace {

constexpr wchar_t kPath[] = L"Software\\Fuzz";
constexpr wchar_t kName[] = L"Value";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::UseFreshRegistryFolder();
  return 0;
}

// Input: one byte of type, two bytes of maximum (little-endian), the value's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const registry::ValueType type = data[0] % 8;
  const std::size_t maximum = data[1] | (data[2] << 8);
  static const registry::Key key =
      registry::CreateKey(registry::Root::CurrentUser, kPath, registry::kKeyRead | registry::kKeyWrite).key;
  if (registry::SetValue(key, kName, type, std::span(data + 3, size - 3)) != registry::kSuccess) abort();

  const RegistryRead read = ReadRegistryString(registry::Root::CurrentUser, kPath, kName, maximum);
  if (read.ok && platform::text::WideToUtf16(read.text).size() > maximum) abort();
  return 0;
}
