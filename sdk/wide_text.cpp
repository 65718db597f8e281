/*
 * Converts between UTF-8 and wide text in two codec calls, the first measuring, the second filling
 * a string of that size.
 */
#include "sdk/wide_text.h"

#include "platform/text/utf_codec.h"

namespace qrvsdk {

std::wstring WideFromUtf8(std::string_view text) {
  const int length = static_cast<int>(text.size());
  const int needed = platform::text::Utf8ToWideChars(text.data(), length, nullptr, 0);
  // A count of zero or less comes back as an empty string, with no error reported.
  if (needed <= 0) return {};
  std::wstring result(static_cast<size_t>(needed), L'\0');
  const int written = platform::text::Utf8ToWideChars(text.data(), length, result.data(), needed);
  result.resize(static_cast<size_t>(written > 0 ? written : 0));
  return result;
}

std::string Utf8FromWide(std::wstring_view text) {
  const int length = static_cast<int>(text.size());
  const int needed = platform::text::WideToUtf8Chars(text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::string result(static_cast<size_t>(needed), '\0');
  const int written = platform::text::WideToUtf8Chars(text.data(), length, result.data(), needed);
  // Cuts to what the second call wrote; zero or less empties the string instead of leaving zero
  // bytes.
  result.resize(static_cast<size_t>(written > 0 ? written : 0));
  return result;
}

}  // namespace qrvsdk
