/*
 * Folds and compares ASCII case through templates that the wide and narrow overloads share,
 * without consulting a locale.
 */
#include "platform/text/ascii_case.h"

#include <algorithm>
#include <utility>

namespace platform::text {
namespace {

template <typename Char>
Char Lower(Char c) {
  // 'Q' (0x51) gives 0x51 - 0x41 + 0x61 = 0x71, which is 'q'.
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <typename Text>
Text LowerAll(Text text) {
  std::transform(text.begin(), text.end(), text.begin(), Lower<typename Text::value_type>);
  return text;
}

template <typename View>
bool SameFolded(View a, View b) {
  using Char = typename View::value_type;
  // Passing both ends makes std::equal compare lengths too, so "ab" does not equal "abc".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](Char x, Char y) { return Lower(x) == Lower(y); });
}

}  // namespace

std::wstring AsciiLower(std::wstring text) { return LowerAll(std::move(text)); }
std::string AsciiLower(std::string text) { return LowerAll(std::move(text)); }

bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) { return SameFolded(a, b); }
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) { return SameFolded(a, b); }

}  // namespace platform::text
