#include "platform/json/json_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using platform::json::AfterValue;
using platform::json::Parse;

// A zero inside arrays, levels deep in all (the root is the first level, the zero the last).
std::string Nested(int levels) { return std::string(levels - 1, '[') + "0" + std::string(levels - 1, ']'); }

TEST(JsonReader, ReadsWithTheLibrarysDefaultsAndRefusesTrailingTextOnlyWhenAsked) {
  struct Case {
    const char* name;
    std::string text;
    bool readIgnoring;
    bool readRefusing;
  };
  const Case cases[] = {
      {"an object", R"({"a":1})", true, true},
      {"blanks after the value", "{\"a\":1} \n\t", true, true},
      {"a comment before and after", "// c\n{\"a\":1} /* d */", true, true},
      {"any value as the root", "[1]", true, true},
      {"text after the value", R"({"a":1} x)", true, false},
      {"a second value", R"({"a":1}{"b":2})", true, false},
      {"empty", "", false, false},
      {"cut short", R"({"a":)", false, false},
      {"single quotes", "{'a':1}", false, false},
      {"nested to the limit", Nested(platform::json::kNestingLimit), true, true},
      // The library raises past its limit; the reader answers that the text holds no value.
      {"nested past the limit", Nested(platform::json::kNestingLimit + 1), false, false},
      {"nested far past the limit, unclosed", std::string(100000, '['), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.text, AfterValue::kIgnored).has_value(), c.readIgnoring);
    EXPECT_EQ(Parse(c.text, AfterValue::kRefused).has_value(), c.readRefusing);
  }
  const std::optional<Json::Value> value = Parse("/* c */ {\"a\":[1,\"x\"]} trailing", AfterValue::kIgnored);
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["a"][1].asString(), "x");
}

}  // namespace
