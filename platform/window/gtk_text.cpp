#include "platform/window/gtk_text.h"

#include <cstring>

#include "platform/text/utf_codec.h"

namespace platform::window {

std::string ToUtf8(const std::wstring& text) {
  const int length = static_cast<int>(text.size());
  const int size = text::WideToUtf8Chars(text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  text::WideToUtf8Chars(text.data(), length, out.data(), size);
  return out;
}

std::wstring FromUtf8(const char* text) {
  if (text == nullptr) return {};
  const int length = static_cast<int>(std::strlen(text));
  const int size = text::Utf8ToWideChars(text, length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  text::Utf8ToWideChars(text, length, out.data(), size);
  return out;
}

}  // namespace platform::window
