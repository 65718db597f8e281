/*
 * Parses text with JsonCpp, turning both ways it can fail, a false return and an exception, into
 * nullopt.
 */
#include "platform/json/json_reader.h"

#include <memory>

namespace platform::json {

std::optional<Json::Value> Parse(std::string_view text, AfterValue after) {
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = after == AfterValue::kRefused;
  builder["stackLimit"] = kNestingLimit;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  try {
    // The null argument discards the library's error text.
    if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) return std::nullopt;
  } catch (const Json::Exception&) {
    return std::nullopt;
  }
  return value;
}

}  // namespace platform::json
