#include "credentials/registry_text.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/text/utf_codec.h"

namespace registry = platform::registry;

namespace {

constexpr registry::Access kReadWrite = registry::kKeyRead | registry::kKeyWrite;

// The user's key, opened, else, when it is not there, created. A hive that could not be read at
// all (busy, unreadable, damaged) is not asked a second time: the creation would meet the same
// hive and wait for it again. The key is closed when neither gave one.
registry::KeyResult OpenOrCreate(const std::wstring& path) {
  registry::KeyResult opened = registry::OpenKey(registry::Root::CurrentUser, path, kReadWrite);
  if (opened.code != registry::kFileNotFound) return opened;
  return registry::CreateKey(registry::Root::CurrentUser, path, kReadWrite);
}

// A failed read; the code is kept only when the hive gave no answer (a missing key or value, or
// one too long, is the hive's answer).
RegistryRead FailedRead(registry::Code code) {
  const bool answered = code == registry::kFileNotFound || code == registry::kMoreData;
  return {false, {}, answered ? registry::kSuccess : code};
}

char16_t UnitAt(const std::vector<std::uint8_t>& bytes, size_t index) {
  return static_cast<char16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

// Saturates instead of wrapping, so an unbounded maximum cannot become a tiny buffer.
size_t CapacityBytes(size_t maximumCharacters) {
  return maximumCharacters < std::numeric_limits<size_t>::max() / 2 - 1 ? (maximumCharacters + 1) * 2
                                                                           : std::numeric_limits<size_t>::max();
}

RegistryRead TextOf(const registry::ValueResult& value) {
  if (value.code != registry::kSuccess) return FailedRead(value.code);

  if (value.type != registry::kRegSz && value.type != registry::kRegExpandSz) return {false, {}};

  const std::vector<std::uint8_t>& bytes = value.bytes;
  if (bytes.empty()) return {true, {}};
  const size_t units = bytes.size() / 2;
  if (bytes.size() % 2 != 0 || UnitAt(bytes, units - 1) != 0) return {false, {}};

  std::u16string text;
  for (size_t i = 0; i < units && UnitAt(bytes, i) != 0; ++i) text.push_back(UnitAt(bytes, i));
  return {true, platform::text::Utf16ToWide(text)};
}

}  // namespace

RegistryRead ReadRegistryString(registry::Root root, const std::wstring& path, const std::wstring& name,
                                size_t maximumCharacters) {
  const TextRequest request{name, maximumCharacters};
  return ReadRegistryStrings(root, path, std::span(&request, 1)).front();
}

std::vector<RegistryRead> ReadRegistryStrings(registry::Root root, const std::wstring& path,
                                              std::span<const TextRequest> requests) {
  std::vector<registry::ValueRequest> values;
  for (const TextRequest& request : requests) values.push_back({request.name, CapacityBytes(request.maximumCharacters)});
  // Key and values in one read of the hive; only a missing key costs a second step, its creation.
  const registry::PathValuesResult read = registry::GetValues(root, path, values);
  // The key is left behind, empty; made or not, it holds no value, which is the hive's answer. A
  // hive that gave no answer is not asked again: the creation would wait for it once more.
  if (!read.keyFound && !read.values.empty() && read.values.front().code == registry::kFileNotFound) {
    registry::CreateKey(root, path, kReadWrite);
  }
  std::vector<RegistryRead> texts;
  for (const registry::ValueResult& value : read.values) texts.push_back(TextOf(value));
  return texts;
}

RegistryWrite WriteRegistryString(const std::wstring& path, const std::wstring& name, const std::wstring& text) {
  const registry::KeyResult key = OpenOrCreate(path);
  // The hive's own reason, not the closed handle's that setting a value would then give.
  if (key.code != registry::kSuccess) return {key.code};

  const std::u16string units = platform::text::WideToUtf16(text.substr(0, text.find(L'\0')));
  std::vector<std::uint8_t> bytes;
  bytes.reserve((units.size() + 1) * 2);
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});

  return {registry::SetValue(key.key, name, registry::kRegSz, bytes)};
}

std::string DescribeHiveFailure(registry::Code code) {
  std::string what;
  switch (code) {
    case registry::kBusy: what = "the hive is held by another process"; break;
    case registry::kAccessDenied: what = "the hive is read-only"; break;
    case registry::kRegistryCorrupt: what = "the hive is damaged"; break;
    case registry::kRegistryIoFailed: what = "the hive could not be written (disk full or failing)"; break;
    default: what = "the hive failed"; break;
  }
  return what + ", code " + std::to_string(code);
}
