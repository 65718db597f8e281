#pragma once

#include <json/json.h>

#include <cstddef>
#include <optional>
#include <string>

namespace qrv_service {

// How one answer goes wrong. A fault may delay the answer, change what it says (each of status,
// body and content type replaces only itself, and a redirect makes it a 302 unless a status is
// given) and change how it travels (hang, cut, chunked, trickle).
struct Fault {
  enum class Hang { None, BeforeHeaders, AfterHeaders };
  enum class Cut { None, BeforeAnswer, MidBody };

  int delayMs = 0;
  Hang hang = Hang::None;
  Cut cut = Cut::None;
  bool chunked = false;
  int trickleMs = 0;  // the body one byte at a time, this long apart

  std::optional<int> status;
  std::optional<std::string> body;
  std::optional<std::string> contentType;
  std::optional<std::string> redirect;  // the Location
  bool emptyBody = false;
  std::size_t largeBodyBytes = 0;
};

// Reads a fault object such as {"status": 404, "body": "not here"}; members that are unknown,
// of the wrong type or in conflict throw std::invalid_argument naming the member.
Fault ParseFault(const Json::Value& value);

}  // namespace qrv_service
