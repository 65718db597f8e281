/*
 * Fixes the JsonCpp settings for writing and parsing JSON text. Each call builds its own writer or
 * reader, so threads share nothing here.
 */
#include "json_text.h"

#include <memory>

namespace qrv_service {

std::string ToJsonText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

std::optional<Json::Value> ParseJsonText(const std::string& text) {
  Json::CharReaderBuilder builder;
  // Strict mode also refuses comments, duplicate keys and a root that is neither object nor array.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return std::nullopt;
  return value;
}

}  // namespace qrv_service
