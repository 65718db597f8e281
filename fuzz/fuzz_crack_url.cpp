// Addresses come from the service's answers and the sign-in page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "platform/http/http.h"

namespace http = platform::http;

namespace {

// Space and control characters (up to 0x20), DEL and everything beyond ASCII count as unescaped;
// an empty text passes.
bool Escaped(const std::wstring& text) {
  for (const wchar_t c : text) {
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring url = Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  http::UrlComponents plain;
  static_cast<void>(http::CrackUrl(url, http::kUrlNone, plain));
  http::UrlComponents escaped;
  // Only a successful crack with kUrlEscape is checked: path and extra must then be printable
  // ASCII. Output of a refused address is not looked at.
  if (http::CrackUrl(url, http::kUrlEscape, escaped) == http::kSuccess &&
      (!Escaped(escaped.path) || !Escaped(escaped.extra))) {
    abort();
  }
  return 0;
}
