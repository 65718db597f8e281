/*
 * Turns a JSON object into a Fault in two stages: each member is checked for type and range as it
 * is read, then the finished fault is checked for combinations that exclude each other. A failure
 * at either stage throws std::invalid_argument, so the caller gets a complete fault or none.
 */
#include "fault.h"

#include <stdexcept>

namespace qrv_service {

namespace {

[[noreturn]] void Reject(const std::string& member, const std::string& why) {
  throw std::invalid_argument("fault member \"" + member + "\": " + why);
}

int ReadInt(const Json::Value& value, const std::string& member, int low, int high) {
  // isInt comes first because asInt on a string or an oversized number would throw JsonCpp's own
  // exception, not the std::invalid_argument that callers catch.
  if (!value.isInt() || value.asInt() < low || value.asInt() > high) {
    Reject(member, "wants an integer from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return value.asInt();
}

bool ReadBool(const Json::Value& value, const std::string& member) {
  if (!value.isBool()) Reject(member, "wants true or false");
  return value.asBool();
}

std::string ReadString(const Json::Value& value, const std::string& member) {
  if (!value.isString()) Reject(member, "wants a string");
  return value.asString();
}

Fault::Hang ReadHang(const Json::Value& value) {
  const std::string text = ReadString(value, "hang");
  if (text == "before_headers") return Fault::Hang::BeforeHeaders;
  if (text == "after_headers") return Fault::Hang::AfterHeaders;
  Reject("hang", "wants \"before_headers\" or \"after_headers\"");
}

Fault::Cut ReadCut(const Json::Value& value) {
  // An explicit false means the same as leaving the member out.
  if (value.isBool()) return value.asBool() ? Fault::Cut::BeforeAnswer : Fault::Cut::None;
  if (value.isString() && value.asString() == "mid_body") return Fault::Cut::MidBody;
  Reject("cut", "wants true, false or \"mid_body\"");
}

void CheckConflicts(const Fault& fault) {
  // Each term adds 0 or 1: {"chunked": true, "trickle_ms": 50} gives 2 and is rejected. The delay
  // is not counted, so it combines with any one way of sending.
  const int ways = (fault.hang != Fault::Hang::None) + (fault.cut != Fault::Cut::None) +
                   fault.chunked + (fault.trickleMs > 0);
  if (ways > 1) Reject("hang/cut/chunked/trickle_ms", "only one way of sending at a time");
  // A body given as an empty string counts as given, so together with empty_body it makes 2. A
  // large_body_bytes of 0 counts as not given.
  const int bodies = fault.body.has_value() + fault.emptyBody + (fault.largeBodyBytes > 0);
  if (bodies > 1) Reject("body/empty_body/large_body_bytes", "only one body at a time");
  // With nothing to send there is nothing to hold back or cut after the headers.
  const bool noBody = fault.emptyBody || (fault.body && fault.body->empty());
  // A hang before the headers and a cut before the answer stay allowed, since neither gets as far
  // as a body.
  if (noBody && (fault.cut == Fault::Cut::MidBody || fault.hang == Fault::Hang::AfterHeaders ||
                 fault.trickleMs > 0)) {
    Reject("hang/cut/trickle_ms", "\"after_headers\", \"mid_body\" and a trickle need a body");
  }
}

}  // namespace

Fault ParseFault(const Json::Value& value) {
  if (!value.isObject()) throw std::invalid_argument("a fault is a JSON object");
  Fault fault;
  for (const std::string& member : value.getMemberNames()) {
    const Json::Value& item = value[member];
    if (member == "delay_ms") {
      fault.delayMs = ReadInt(item, member, 0, 600000);
    } else if (member == "hang") {
      fault.hang = ReadHang(item);
    } else if (member == "cut") {
      fault.cut = ReadCut(item);
    } else if (member == "chunked") {
      fault.chunked = ReadBool(item, member);
    } else if (member == "trickle_ms") {
      // Starts at 1 because 0 in the field stands for no trickle.
      fault.trickleMs = ReadInt(item, member, 1, 60000);
    } else if (member == "redirect") {
      fault.redirect = ReadString(item, member);
    } else if (member == "status") {
      fault.status = ReadInt(item, member, 100, 599);
    } else if (member == "body") {
      fault.body = ReadString(item, member);
    } else if (member == "content_type") {
      fault.contentType = ReadString(item, member);
    } else if (member == "empty_body") {
      fault.emptyBody = ReadBool(item, member);
    } else if (member == "large_body_bytes") {
      // The upper limit is 256 * 1048576 = 268435456 bytes, which still fits the int that ReadInt
      // works with.
      fault.largeBodyBytes = static_cast<std::size_t>(ReadInt(item, member, 0, 256 << 20));
    } else {
      // Refusing unknown names makes a misspelt member fail here and not pass as a fault that does
      // nothing.
      Reject(member, "is not a fault member");
    }
  }
  // Runs after the loop, so the order of the members in the JSON does not matter.
  CheckConflicts(fault);
  return fault;
}

}  // namespace qrv_service
