#include "common/sign_in_window_protocol.h"

#include <cstring>

#include "platform/json/json_reader.h"

namespace sign_in_window {

std::string Encode(const Json::Value& message) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, message);
}

std::optional<Json::Value> Decode(const std::string& frame) {
  std::optional<Json::Value> message = platform::json::Parse(frame, platform::json::AfterValue::kRefused);
  if (!message || !message->isObject() || !(*message)["type"].isString()) return std::nullopt;
  return message;
}

Json::Value Message(const char* type) {
  Json::Value message(Json::objectValue);
  message["type"] = type;
  return message;
}

bool IsType(const Json::Value& message, const char* type) {
  // Needs a text "type", which both Decode and Message provide.
  return std::strcmp(message["type"].asCString(), type) == 0;
}

std::optional<std::string> TextMember(const Json::Value& message, const char* name) {
  const Json::Value& member = message[name];
  if (!member.isString()) return std::nullopt;
  return member.asString();
}

std::optional<Json::UInt64> NumberMember(const Json::Value& message, const char* name) {
  const Json::Value& member = message[name];
  // Negative numbers, fractions and quoted digits are refused: -1 and "7" both give nullopt.
  if (!member.isUInt64()) return std::nullopt;
  return member.asUInt64();
}

}  // namespace sign_in_window
