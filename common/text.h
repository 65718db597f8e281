#pragma once

#include <string>

// The plug-in's two UTF-8 conversions: measure, then convert, over the whole string (inner zero
// characters included). An empty or refused input gives an empty result.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
