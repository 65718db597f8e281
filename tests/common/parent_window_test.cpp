/*
 * Holds the text form of a parent window to its rules, in both directions. A table of texts goes
 * through ParseParentWindow, and window ids go through ParentWindowText and back through the
 * parser.
 */
#include "common/parent_window.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParentWindow, ReadsThePortalsFormsAndRefusesEveryOther) {
  struct Case {
    std::string text;
    bool accepted;
    std::uint64_t x11Id;
    std::string waylandHandle;
    // Stays 0 for a text without a scale prefix, and the parsed scale must then be 0 as well.
    double scale = 0;
  };
  // Accepted and refused texts stand on both sides of each limit: eight hex digits pass and nine
  // do not, a handle of 256 characters passes and one of 257 does not, and a scale of 0.25 or 8
  // passes while 0.2 or 8.5 does not. Literals such as "\x7f" "b" are split because a hex escape
  // would otherwise take the b as another digit.
  const Case cases[] = {
      {"", true, 0, ""},
      {"x11:1c00003", true, 0x1c00003, ""},
      {"x11:ABCDEF12", true, 0xabcdef12, ""},
      {"wayland:3e4b9b8f-0a1c-4c43-94e3-2d2a0d5f3c8e", true, 0, "3e4b9b8f-0a1c-4c43-94e3-2d2a0d5f3c8e"},
      {"wayland:" + std::string(256, 'h'), true, 0, std::string(256, 'h')},
      {"x11:", false, 0, ""},
      {"x11:0", false, 0, ""},
      {"x11:0x1c00003", false, 0, ""},
      {"x11:1c00003 ", false, 0, ""},
      {"x11:123456789", false, 0, ""},
      {"x11:-1", false, 0, ""},
      {"X11:1c00003", false, 0, ""},
      {"wayland:", false, 0, ""},
      {R"(wayland:SsyH7cz[eT pS}+Cb08STiIy_":\D@3V)", true, 0, R"(SsyH7cz[eT pS}+Cb08STiIy_":\D@3V)"},
      {"wayland:a\nb", false, 0, ""},
      {"wayland:a\x7f" "b", false, 0, ""},
      {"wayland:a\xc2\x85" "b", false, 0, ""},
      {"wayland:a\xc2\x9f" "b", false, 0, ""},
      {"wayland:a\x9b" "b", false, 0, ""},
      {"scale=2;x11:1c00003", true, 0x1c00003, "", 2},
      {"scale=1.5000;wayland:h", true, 0, "h", 1.5},
      {"scale=1.25;", true, 0, "", 1.25},
      {"scale=0.25;x11:1", true, 1, "", 0.25},
      {"scale=8;x11:1", true, 1, "", 8},
      {"scale=0.2;x11:1", false, 0, ""},
      {"scale=8.5;x11:1", false, 0, ""},
      {"scale=-2;x11:1", false, 0, ""},
      {"scale=1e0;x11:1", false, 0, ""},
      {"scale=inf;x11:1", false, 0, ""},
      {"scale=;x11:1", false, 0, ""},
      {"scale=2,5;x11:1", false, 0, ""},
      {"scale=2", false, 0, ""},
      {"scale=2;x11:0", false, 0, ""},
      {"scale=2;scale=2;x11:1", false, 0, ""},
      {"x11:1c00003;scale=2", false, 0, ""},
      {"wayland:" + std::string(257, 'h'), false, 0, ""},
      {"1c00003", false, 0, ""},
      {"windows:1234", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parent = ParseParentWindow(c.text);
    ASSERT_EQ(parent.has_value(), c.accepted);
    // A refused text has no fields to compare, so the zeros in its row are only fillers.
    if (!parent) continue;
    EXPECT_EQ(parent->x11Id, c.x11Id);
    EXPECT_EQ(parent->waylandHandle, c.waylandHandle);
    // Exact comparison works because each scale in the table, such as 1.25, is a whole binary
    // fraction.
    EXPECT_EQ(parent->scale, c.scale);
  }
}

// Id 0 becomes the empty text, and the largest id with a text is 0xffffffff; one more gives
// nullopt, not a shortened id.
TEST(ParentWindow, AnX11IdOfTheOldExportsReadsBackAsItself) {
  EXPECT_EQ(ParentWindowText(0), "");
  EXPECT_EQ(ParentWindowText(0x100000000), std::nullopt);
  EXPECT_EQ(ParentWindowText(~std::uint64_t{0}), std::nullopt);
  for (const std::uint64_t id : {std::uint64_t{1}, std::uint64_t{0x1c00003}, std::uint64_t{0xffffffff}}) {
    const auto text = ParentWindowText(id);
    ASSERT_TRUE(text);
    const auto parent = ParseParentWindow(*text);
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->x11Id, id);
  }
}

}  // namespace
