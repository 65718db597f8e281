#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

// How the plug-in reads the members of the JSON texts it is given: the page's and the service's.

// Null (or a missing member) as the empty text, a string unchanged, a number as its decimal text,
// true and false as "true" and "false". An array or an object raises the JSON library's own error.
std::wstring ReadText(const Json::Value& value);

// A number in the signed 32-bit range (a real one truncated), true and false as 1 and 0, or a text
// that is exactly a decimal integer in that range; nullopt for anything else, so that an
// unreadable value never passes for a 0.
std::optional<std::int32_t> ReadInteger(const Json::Value& value);
