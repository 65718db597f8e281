#include "credentials/registry_text.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/text/utf_codec.h"

namespace registry = platform::registry;

namespace {

constexpr registry::Access kReadWrite = registry::kKeyRead | registry::kKeyWrite;

// Opened with `access`, else created for reading and writing; closed when both fail.
registry::Key OpenOrCreate(registry::Root root, const std::wstring& path, registry::Access access) {
  if (auto opened = registry::OpenKey(root, path, access); opened.code == registry::kSuccess) {
    return std::move(opened.key);
  }
  return registry::CreateKey(root, path, kReadWrite).key;
}

char16_t UnitAt(const std::vector<std::uint8_t>& bytes, size_t index) {
  return static_cast<char16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

}  // namespace

RegistryRead ReadRegistryString(registry::Root root, const std::wstring& path, const std::wstring& name,
                                size_t maximumCharacters) {
  const registry::Key key = OpenOrCreate(root, path, registry::kKeyRead);

  // Saturates instead of wrapping, so an unbounded maximum cannot become a tiny buffer.
  const size_t capacity = maximumCharacters < std::numeric_limits<size_t>::max() / 2 - 1
                              ? (maximumCharacters + 1) * 2
                              : std::numeric_limits<size_t>::max();
  const registry::ValueResult value = registry::QueryValue(key, name, capacity);
  if (value.code != registry::kSuccess) return {false, {}};

  if (value.type != registry::kRegSz && value.type != registry::kRegExpandSz) return {false, {}};

  const std::vector<std::uint8_t>& bytes = value.bytes;
  if (bytes.empty()) return {true, {}};
  const size_t units = bytes.size() / 2;
  if (bytes.size() % 2 != 0 || UnitAt(bytes, units - 1) != 0) return {false, {}};

  std::u16string text;
  for (size_t i = 0; i < units && UnitAt(bytes, i) != 0; ++i) text.push_back(UnitAt(bytes, i));
  return {true, platform::text::Utf16ToWide(text)};
}

bool WriteRegistryString(const std::wstring& path, const std::wstring& name, const std::wstring& text) {
  const registry::Key key = OpenOrCreate(registry::Root::CurrentUser, path, kReadWrite);

  const std::u16string units = platform::text::WideToUtf16(text.substr(0, text.find(L'\0')));
  std::vector<std::uint8_t> bytes;
  bytes.reserve((units.size() + 1) * 2);
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});

  return registry::SetValue(key, name, registry::kRegSz, bytes) == registry::kSuccess;
}
