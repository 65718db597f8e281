#pragma once

#include <json/json.h>

#include <optional>
#include <string_view>

// The one JSON reader of the plug-in and its window program.
namespace platform::json {

// What may follow the value. The JSON library ignores it by default; a text that must be exactly
// one value (a frame of a channel) refuses it.
enum class AfterValue { kIgnored, kRefused };

// A text whose values nest deeper than this (the root being the first level) is unreadable.
inline constexpr int kNestingLimit = 1000;

// The value the text holds, read with the library's default features otherwise (comments
// allowed, any value as the root); nullopt when the text holds none, nesting past the limit
// included, which the library would raise for.
std::optional<Json::Value> Parse(std::string_view text, AfterValue after);

}  // namespace platform::json
