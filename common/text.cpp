/*
 * Converts between UTF-8 and wide text in two passes over the codec: the first, without a buffer,
 * asks for the length, and the second fills a string of that size.
 */
#include "common/text.h"

#include "platform/text/utf_codec.h"

std::wstring Utf8ToWide(const std::string& text) {
  const int length = static_cast<int>(text.size());
  const int needed = platform::text::Utf8ToWideChars(text.data(), length, nullptr, 0);
  // Empty input and a failed measurement both end as an empty string, so callers cannot tell them
  // apart.
  if (needed <= 0) return {};
  std::wstring result(static_cast<size_t>(needed), L'\0');
  const int written = platform::text::Utf8ToWideChars(text.data(), length, result.data(), needed);
  result.resize(static_cast<size_t>(written > 0 ? written : 0));
  return result;
}

std::string WideToUtf8(const std::wstring& text) {
  const int length = static_cast<int>(text.size());
  const int needed = platform::text::WideToUtf8Chars(text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::string result(static_cast<size_t>(needed), '\0');
  const int written = platform::text::WideToUtf8Chars(text.data(), length, result.data(), needed);
  result.resize(static_cast<size_t>(written > 0 ? written : 0));
  return result;
}
