#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "platform/text/utf_codec.h"

namespace {

TEST(Utf8ToWide, DecodesValidTextAndReplacesEachInvalidSubsequence) {
  struct Case {
    const char* name;
    std::string in;
    std::wstring out;
  };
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
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(L""), "");
}

TEST(UtfCodec, MeasuresFirstAndRefusesAnOutputThatDoesNotFit) {
  const char text[] = "\xE2\x82\xAC\xE2\x82\xAC";
  EXPECT_EQ(platform::text::Utf8ToWideChars(text, 6, nullptr, 0), 2);
  wchar_t small[1];
  EXPECT_EQ(platform::text::Utf8ToWideChars(text, 6, small, 1), 0);
  char narrow[2];
  EXPECT_EQ(platform::text::WideToUtf8Chars(L"\u20AC", 1, narrow, 2), 0);
  EXPECT_EQ(platform::text::WideToUtf8Chars(L"\u20AC", 1, nullptr, 0), 3);
}

TEST(Utf16, PairsSurrogatesBothWaysAndReplacesLoneOnes) {
  EXPECT_EQ(platform::text::WideToUtf16(L"a\U0001F600"), (std::u16string{u'a', 0xD83D, 0xDE00}));
  EXPECT_EQ(platform::text::Utf16ToWide(std::u16string{u'a', 0xD83D, 0xDE00}), L"a\U0001F600");
  EXPECT_EQ(platform::text::Utf16ToWide(std::u16string{0xDE00, u'b'}), L"\uFFFDb");
  EXPECT_EQ(platform::text::Utf16ToWide(std::u16string{0xD83D}), L"\uFFFD");
}

}  // namespace
