#include "console_text.h"

#include "platform/text/utf_codec.h"

std::wstring FromConsole(std::string_view text) {
  const int length = static_cast<int>(text.size());
  const int size = platform::text::Utf8ToWideChars(text.data(), length, nullptr, 0);
  std::wstring result(static_cast<size_t>(size), L'\0');
  if (size > 0) platform::text::Utf8ToWideChars(text.data(), length, result.data(), size);
  return result;
}

std::string ToConsole(std::wstring_view text) {
  const int length = static_cast<int>(text.size());
  const int size = platform::text::WideToUtf8Chars(text.data(), length, nullptr, 0);
  std::string result(static_cast<size_t>(size), '\0');
  if (size > 0) platform::text::WideToUtf8Chars(text.data(), length, result.data(), size);
  return result;
}
