/*
 * Both conversions forward to the platform codec, one for each direction.
 */
#include "console_text.h"

#include "platform/text/utf_codec.h"

std::wstring FromConsole(std::string_view text) { return platform::text::Utf8ToWide(text); }

std::string ToConsole(std::wstring_view text) { return platform::text::WideToUtf8(text); }
