/*
 * Checks the conversions between UTF-8, UTF-16 and wide strings, and the ASCII-only case functions
 * built for both narrow and wide text. Expected bytes are written out by hand, so a fault shared
 * by an encoder and its decoder cannot hide in a round trip. Wide characters hold whole code
 * points here, so only the UTF-16 functions deal in surrogate pairs.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf_codec.h"

namespace {

TEST(Utf8ToWide, DecodesValidTextAndReplacesEachInvalidSubsequence) {
  struct Case {
    const char* name;
    std::string in;
    std::wstring out;
  };
  // Each longest start of a valid sequence becomes one U+FFFD: E2 82 lacks only its last byte and
  // gives one. After ED the byte A0 is not allowed, so ED A0 80 falls apart into three. Text with
  // an inner zero needs its length spelled out, or it would end at the zero.
  const Case cases[] = {
      {"empty", "", L""},
      {"ascii", "abc", L"abc"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", L"\u00E9\u20AC\U0001F600"},
      {"inner zero converted like any other", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"lone continuation byte", "a\x80z", L"a\uFFFDz"},
      {"truncated sequence at the end", "a\xE2\x82", L"a\uFFFD"},
      {"truncated sequence before ascii", "\xE2\x82z", L"\uFFFDz"},
      {"overlong encoding", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead byte", "\xFF", L"\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToWide(c.in), c.out);
  }
}

TEST(WideToUtf8, EncodesScalarsAndReplacesWhatIsNoScalar) {
  EXPECT_EQ(WideToUtf8(L"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  // The cast is needed because neither value can be written as a character escape. EF BF BD is
  // U+FFFD in UTF-8.
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(L""), "");
}

TEST(UtfCodec, MeasuresFirstAndRefusesAnOutputThatDoesNotFit) {
  const char text[] = "\xE2\x82\xAC\xE2\x82\xAC";
  // With no output buffer the function returns the room needed, here 2 characters for 6 bytes.
  // With a buffer that is too small it returns 0.
  EXPECT_EQ(platform::text::Utf8ToWideChars(text, 6, nullptr, 0), 2);
  wchar_t small[1];
  EXPECT_EQ(platform::text::Utf8ToWideChars(text, 6, small, 1), 0);
  char narrow[2];
  EXPECT_EQ(platform::text::WideToUtf8Chars(L"\u20AC", 1, narrow, 2), 0);
  EXPECT_EQ(platform::text::WideToUtf8Chars(L"\u20AC", 1, nullptr, 0), 3);
}

TEST(Utf16, PairsSurrogatesBothWaysAndReplacesLoneOnes) {
  // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
  // give DE00.
  EXPECT_EQ(platform::text::WideToUtf16(L"a\U0001F600"), (std::u16string{u'a', 0xD83D, 0xDE00}));
  EXPECT_EQ(platform::text::Utf16ToWide(std::u16string{u'a', 0xD83D, 0xDE00}), L"a\U0001F600");
  EXPECT_EQ(platform::text::Utf16ToWide(std::u16string{0xDE00, u'b'}), L"\uFFFDb");
  EXPECT_EQ(platform::text::Utf16ToWide(std::u16string{0xD83D}), L"\uFFFD");
}

// Each wide case is also run through the narrow functions on its UTF-8 bytes, which must fold
// the same ASCII letters and leave every byte of a longer sequence alone.
TEST(AsciiCase, LowersOnlyTheLettersAToZ) {
  struct Case {
    const char* name;
    std::wstring in;
    std::wstring out;
  };
  // Full Unicode lowering would turn the kelvin sign into k and change the accented and Greek
  // capitals. Here they must stay, while the ASCII letter beside them is lowered.
  const Case cases[] = {
      {"empty", L"", L""},
      {"mixed case", L"HTTPS://Host.EXAMPLE:8443/Path", L"https://host.example:8443/path"},
      {"neighbours of the letter ranges", L"@[`{", L"@[`{"},
      {"inner zero kept", std::wstring(L"A\0B", 3), std::wstring(L"a\0b", 3)},
      {"A with diaeresis", L"\u00C4\u00E4", L"\u00C4\u00E4"},
      {"capital I with dot above", L"\u0130I", L"\u0130i"},
      {"kelvin sign", L"\u212AK", L"\u212Ak"},
      {"greek and sharp s", L"\u0391\u00DF", L"\u0391\u00DF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::text::AsciiLower(c.in), c.out);
    EXPECT_EQ(platform::text::AsciiLower(WideToUtf8(c.in)), WideToUtf8(c.out));
  }
  // A lone C4 is no valid UTF-8, yet it passes through unchanged, since the narrow function works
  // on bytes and does not decode.
  EXPECT_EQ(platform::text::AsciiLower(std::string("\xC4Z")), "\xC4z");
}

TEST(AsciiCase, EqualsIgnoringAsciiCaseMatchesOnlyAsciiLetterPairs) {
  struct Case {
    const char* name;
    std::wstring a;
    std::wstring b;
    bool equal;
  };
  // Upper and lower ASCII letters differ only in bit 0x20, but so do @ and the backquote. Ignoring
  // that bit without checking for a letter would call them equal.
  const Case cases[] = {
      {"both empty", L"", L"", true},
      {"mixed case", L"SetUserIdAndUserToken", L"setuseridandusertoken", true},
      {"other text", L"IsRemember", L"IsRemembered", false},
      {"shorter", L"isremembered", L"IsRemember", false},
      {"one empty", L"", L"a", false},
      {"neighbours of the letter ranges differ by 0x20", L"@[", L"`{", false},
      {"kelvin sign is no k", L"\u212A", L"k", false},
      {"dotted capital I is no i", L"\u0130", L"i", false},
      {"A with diaeresis keeps its case", L"\u00C4", L"\u00E4", false},
      {"same non-ascii text", L"\u00C4X", L"\u00C4x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::text::EqualsIgnoringAsciiCase(c.a, c.b), c.equal);
    EXPECT_EQ(platform::text::EqualsIgnoringAsciiCase(WideToUtf8(c.a), WideToUtf8(c.b)), c.equal);
  }
  // These two bytes also differ only by 0x20 and are one letter in two cases in Latin-1, which
  // must not count here.
  EXPECT_FALSE(
      platform::text::EqualsIgnoringAsciiCase(std::string_view("\xC4"), std::string_view("\xE4")));
}

}  // namespace
