/*
 * Converts text between wide strings and the bytes HTTP carries, and escapes characters that
 * cannot stand in a URL.
 */
#include "platform/http/url_text.h"

#include "platform/text/utf_codec.h"

namespace platform::http::detail {

std::string ToUtf8(std::wstring_view text) { return text::WideToUtf8(text); }

std::wstring Latin1ToWide(std::string_view bytes) {
  std::wstring result;
  result.reserve(bytes.size());
  // Going through unsigned char keeps 0xE9 as U+00E9 where char is signed.
  for (const char byte : bytes)
    result.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
  return result;
}

std::wstring EscapeUnsafe(std::wstring_view text) {
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring result;
  result.reserve(text.size());
  for (const wchar_t c : text) {
    // A percent sign passes unchanged, so existing escapes survive. U+00E9 becomes %C3%A9, a space
    // %20.
    if (c > 0x20 && c < 0x7F) {
      result.push_back(c);
      continue;
    }
    for (const char byte : ToUtf8(std::wstring_view(&c, 1))) {
      const auto value = static_cast<unsigned char>(byte);
      result.push_back(L'%');
      result.push_back(kHex[value >> 4]);
      result.push_back(kHex[value & 0x0F]);
    }
  }
  return result;
}

}  // namespace platform::http::detail
