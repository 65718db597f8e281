#pragma once

#include <string>
#include <string_view>

// The code-page conversions of the platform, for UTF-8 only. Each conversion measures when `out`
// is null and converts otherwise, and returns the number of units written or needed; 0 when the
// input is empty or the output does not fit. Invalid input becomes U+FFFD, one per maximal
// invalid subsequence, as the platform does by default.
namespace platform::text {

int Utf8ToWideChars(const char* in, int length, wchar_t* out, int capacity);
int WideToUtf8Chars(const wchar_t* in, int length, char* out, int capacity);

// Measure, then convert, over the whole string (inner zero characters included). An empty or
// refused input gives an empty result.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// Stored registry text is UTF-16LE; wide text here is UTF-32.
std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);

}  // namespace platform::text
