#pragma once

#include <string>
#include <string_view>

namespace platform::registry {

// Key and value names match without regard to case. The fold is Unicode's simple case folding
// (one code point to one code point) for the Latin, Greek, Cyrillic and Armenian blocks and
// fullwidth Latin; other characters compare as they are.
char32_t FoldCharacter(char32_t c);
std::wstring FoldCase(std::wstring_view name);

}  // namespace platform::registry
