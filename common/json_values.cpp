#include "common/json_values.h"

#include <charconv>
#include <limits>

#include "common/text.h"

std::wstring ReadText(const Json::Value& value) {
  return value.isNull() ? std::wstring() : Utf8ToWide(value.asString());
}

std::optional<std::int32_t> ReadInteger(const Json::Value& value) {
  if (value.isString()) {
    const std::string text = value.asString();
    std::int32_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return parsed;
  }
  if (value.isBool()) return value.asBool() ? 1 : 0;
  constexpr double kBelow = std::numeric_limits<std::int32_t>::min() - 1.0;
  constexpr double kAbove = std::numeric_limits<std::int32_t>::max() + 1.0;
  if (value.isNumeric() && value.asDouble() > kBelow && value.asDouble() < kAbove) {
    return static_cast<std::int32_t>(value.asDouble());
  }
  return std::nullopt;
}
