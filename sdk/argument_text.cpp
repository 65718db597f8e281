/*
 * Prints call arguments as text for one journal line. A null pointer becomes the bare word null,
 * while a real text goes through Quoted, so a text that reads null still differs by its quotes.
 * Wide text is converted to UTF-8 before quoting.
 */
#include "sdk/argument_text.h"

#include <string_view>

#include "platform/text/utf_codec.h"

namespace qrvsdk {
namespace {

constexpr std::string_view kNull = "null";

std::string Quoted(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (const char c : utf8) {
    // Plain char may be signed; without the cast a UTF-8 byte from 0x80 up could be negative and
    // be escaped as a control character.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      // High four bits first: byte 0x1B is printed as \x1b.
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xF];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

std::string TextArgument(const char* utf8) {
  return utf8 == nullptr ? std::string(kNull) : Quoted(utf8);
}

std::string TextArgument(const wchar_t* text) {
  return text == nullptr ? std::string(kNull) : Quoted(platform::text::WideToUtf8(text));
}

std::string ClientInfoArgument(QrvClientInfo clientInfo) {
  if (clientInfo == nullptr) return std::string(kNull);
  std::string printed = "[";
  // The array must have four readable entries; a null entry prints as null.
  for (int entry = 0; entry < 4; ++entry) {
    printed += (entry == 0 ? "" : ", ") + TextArgument(clientInfo[entry]);
  }
  return printed + "]";
}

std::string IntegerArgument(const int* value) {
  return value == nullptr ? std::string(kNull) : std::to_string(*value);
}

std::string PointerArgument(const void* pointer) {
  return pointer == nullptr ? std::string(kNull) : std::string("non-null");
}

}  // namespace qrvsdk
