#pragma once

#include <algorithm>
#include <string_view>

#include "platform/text/utf_codec.h"

// The plug-in's two UTF-8 conversions.
using platform::text::Utf8ToWide;
using platform::text::WideToUtf8;

// C0, DEL and C1: what must not reach a header line, a query or an address a host opens.
inline bool HoldsControlCharacter(std::wstring_view text) {
  return std::any_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}
