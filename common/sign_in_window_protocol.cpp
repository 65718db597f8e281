#include "common/sign_in_window_protocol.h"

#include <cstring>
#include <memory>

namespace sign_in_window {

std::string Encode(const Json::Value& message) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, message);
}

std::optional<Json::Value> Decode(const std::string& frame) {
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value message;
  // The reader raises for some frames (nesting past its depth limit) and refuses others: both are
  // no message.
  try {
    if (!reader->parse(frame.data(), frame.data() + frame.size(), &message, nullptr)) return std::nullopt;
  } catch (const Json::Exception&) {
    return std::nullopt;
  }
  if (!message.isObject() || !message["type"].isString()) return std::nullopt;
  return message;
}

Json::Value Message(const char* type) {
  Json::Value message(Json::objectValue);
  message["type"] = type;
  return message;
}

bool IsType(const Json::Value& message, const char* type) {
  return std::strcmp(message["type"].asCString(), type) == 0;
}

std::optional<std::string> TextMember(const Json::Value& message, const char* name) {
  const Json::Value& member = message[name];
  if (!member.isString()) return std::nullopt;
  return member.asString();
}

std::optional<Json::UInt64> NumberMember(const Json::Value& message, const char* name) {
  const Json::Value& member = message[name];
  if (!member.isUInt64()) return std::nullopt;
  return member.asUInt64();
}

}  // namespace sign_in_window
