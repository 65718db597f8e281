/*
 * Keeps each issued copy keyed by its own address, so a release needs both that pointer and the
 * matching kind.
 */
#include "sdk/wide_buffers.h"

#include <algorithm>

namespace qrvsdk {

wchar_t* WideBuffers::Issue(std::wstring_view text, BufferKind kind) {
  // The extra element, zeroed by make_unique, ends the text: "ab" takes three.
  auto copy = std::make_unique<wchar_t[]>(text.size() + 1);
  std::copy(text.begin(), text.end(), copy.get());
  wchar_t* handed = copy.get();
  live_.emplace(handed, Owned{std::move(copy), kind});
  return handed;
}

bool WideBuffers::Release(const wchar_t* buffer, BufferKind kind) {
  if (buffer == nullptr) return true;
  const auto found = live_.find(buffer);
  if (found == live_.end() || found->second.kind != kind) return false;
  live_.erase(found);
  return true;
}

}  // namespace qrvsdk
