#pragma once

#include <memory>
#include <string_view>
#include <unordered_map>

namespace qrvsdk {

// QRV_InitDLL's status text goes back through QRV_ReleaseBuffer, every other text through
// QRV_ReleaseBuffer2.
enum class BufferKind { kInitStatus, kText };

// The texts handed to callers. Each stays owned here until it comes back through the release
// function of its kind; a pointer we did not hand out, or one given back the wrong way, is refused
// and left alone, so a caller's mistake shows in the result instead of corrupting the heap.
// Not thread-safe: the library's lock guards it.
class WideBuffers {
 public:
  // A new zero-terminated copy of text.
  wchar_t* Issue(std::wstring_view text, BufferKind kind);
  // True when buffer is null or was handed out with this kind (and is now freed).
  bool Release(const wchar_t* buffer, BufferKind kind);

 private:
  struct Owned {
    std::unique_ptr<wchar_t[]> text;
    BufferKind kind;
  };
  std::unordered_map<const wchar_t*, Owned> live_;
};

}  // namespace qrvsdk
