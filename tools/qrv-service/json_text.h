#pragma once

#include <json/json.h>

#include <optional>
#include <string>

namespace qrv_service {

// Compact JSON with UTF-8 written as is, the way the service answers.
std::string ToJsonText(const Json::Value& value);

// Strict parse; nullopt when the text is not one JSON value.
std::optional<Json::Value> ParseJsonText(const std::string& text);

}  // namespace qrv_service
