/*
 * Converts between UTF-8, UTF-16 and wide text that holds one code point per wchar_t. DecodeUtf8
 * and EncodeUtf8 carry the UTF-8 rules, and both the buffer functions and the string functions
 * loop over them. The UTF-16 pair does its own surrogate arithmetic. Ill-formed input turns into
 * U+FFFD and the conversion goes on.
 */
#include "platform/text/utf_codec.h"

#include <cstdint>

namespace platform::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsScalar(char32_t c) { return c <= 0x10FFFF && !IsSurrogate(c); }

// Decodes one scalar at `in[i]`, advancing `i` past it or past the maximal invalid subpart.
char32_t DecodeUtf8(const unsigned char* in, int length, int& i) {
  const unsigned char lead = in[i++];
  if (lead < 0x80) return lead;
  int trail = 0;
  char32_t value = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    value = lead & 0x0F;
    // E0 with a next byte below A0 would be an overlong form of a value under 0x800; ED with one
    // above 9F would be a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    value = lead & 0x07;
    // F0 with a next byte below 90 would be overlong, and F4 with one above 8F would pass
    // 0x10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < trail; ++k) {
    // The offending byte is not consumed, so E2 82 41 yields one U+FFFD and then 'A'.
    if (i >= length || in[i] < low || in[i] > high) return kReplacement;
    value = (value << 6) | (in[i++] & 0x3F);
    // Only the first trail byte has a narrowed range; later ones take the full 80 to BF.
    low = 0x80;
    high = 0xBF;
  }
  return value;
}

int EncodeUtf8(char32_t c, char* out) {
  // After this at most four bytes are written, which is what the callers' `unit` buffers hold.
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    // U+20AC gives E0|2, 80|2, 80|2C, that is E2 82 AC.
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

int Utf8ToWideChars(const char* in, int length, wchar_t* out, int capacity) {
  if (in == nullptr || length <= 0) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(in);
  int written = 0;
  for (int i = 0; i < length;) {
    const char32_t c = DecodeUtf8(bytes, length, i);
    if (out != nullptr) {
      // Units written before the overflow stay in `out`, so on 0 its content must be ignored.
      if (written >= capacity) return 0;
      out[written] = static_cast<wchar_t>(c);
    }
    ++written;
  }
  return written;
}

int WideToUtf8Chars(const wchar_t* in, int length, char* out, int capacity) {
  if (in == nullptr || length <= 0) return 0;
  int written = 0;
  char unit[4];
  for (int i = 0; i < length; ++i) {
    const int n = EncodeUtf8(static_cast<char32_t>(in[i]), unit);
    if (out != nullptr) {
      // The whole character is checked before copying, so a sequence is not split at the end of
      // the buffer.
      if (written + n > capacity) return 0;
      for (int k = 0; k < n; ++k) out[written + k] = unit[k];
    }
    written += n;
  }
  return written;
}

// One pass each, with ASCII copied as it is: texts here are mostly URLs, tokens and JSON. Wide
// results are written in place, never longer than their input, then cut to size: the library's
// wide strings append out of line, one call per character.
std::wstring Utf8ToWide(std::string_view text) {
  // Each step consumes at least one byte and yields one unit, so the input's size is enough.
  std::wstring result(text.size(), L'\0');
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const int length = static_cast<int>(text.size());
  size_t written = 0;
  for (int i = 0; i < length;) {
    result[written++] = static_cast<wchar_t>(bytes[i] < 0x80 ? bytes[i++] : DecodeUtf8(bytes, length, i));
  }
  result.resize(written);
  return result;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string result;
  result.reserve(text.size());
  char unit[4];
  for (const wchar_t c : text) {
    if (static_cast<std::uint32_t>(c) < 0x80) {
      result.push_back(static_cast<char>(c));
    } else {
      // `unit` is passed as a pointer and read inside append, after EncodeUtf8 has filled it,
      // whatever the order of the arguments.
      result.append(unit, static_cast<size_t>(EncodeUtf8(static_cast<char32_t>(c), unit)));
    }
  }
  return result;
}

std::u16string WideToUtf16(std::wstring_view text) {
  std::u16string result;
  result.reserve(text.size());
  for (const wchar_t w : text) {
    char32_t c = static_cast<char32_t>(w);
    if (!IsScalar(c)) c = kReplacement;
    if (c < 0x10000) {
      result.push_back(static_cast<char16_t>(c));
    } else {
      // U+1F600 leaves 0xF600: the high ten bits 0x3D give D83D, the low ten 0x200 give DE00.
      c -= 0x10000;
      result.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
  }
  return result;
}

std::wstring Utf16ToWide(std::u16string_view text) {
  std::wstring result(text.size(), L'\0');
  size_t written = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the second unit is then skipped. A
      // surrogate without its partner becomes one U+FFFD, and the unit after it is read on its
      // own.
      result[written++] = static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      result[written++] = static_cast<wchar_t>(kReplacement);
    } else {
      result[written++] = static_cast<wchar_t>(u);
    }
  }
  result.resize(written);
  return result;
}

}  // namespace platform::text
