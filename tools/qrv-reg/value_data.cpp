/*
 * Converts registry data between command-line text and stored bytes. kTypes maps type names to
 * codes and back, EncodeData picks an encoder by type, and FormatData turns stored bytes into text
 * for query. An encoder that rejects its input fills error and returns no bytes. FormatData has no
 * error result: a DWORD of the wrong size is shown as plain hex.
 */
#include "value_data.h"

#include <charconv>
#include <iterator>

#include "console_text.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf_codec.h"

namespace registry = platform::registry;

namespace {

struct TypeEntry {
  const char* name;
  registry::ValueType type;
};

constexpr TypeEntry kTypes[] = {
    {"REG_NONE", registry::kRegNone},          {"REG_SZ", registry::kRegSz},
    {"REG_EXPAND_SZ", registry::kRegExpandSz}, {"REG_BINARY", registry::kRegBinary},
    {"REG_DWORD", registry::kRegDword},
};

EncodedData EncodeText(std::string_view data) {
  EncodedData encoded;
  // UTF-16 units give two bytes each even where wchar_t is wider: "A" becomes 41 00, and a
  // character beyond U+FFFF takes two units.
  for (const char16_t unit : platform::text::WideToUtf16(FromConsole(data))) {
    encoded.bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    encoded.bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  encoded.bytes.insert(encoded.bytes.end(), {0, 0});
  return encoded;
}

EncodedData EncodeDword(std::string_view data) {
  // A REG_DWORD without data is stored as zero, not rejected.
  if (data.empty()) return {{0, 0, 0, 0}, {}};
  int base = 10;
  // from_chars does not accept a 0x prefix, so it is cut off here. A bare "0x" stays decimal and
  // fails below, where parsing stops at the x.
  if (data.size() > 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X')) {
    base = 16;
    data.remove_prefix(2);
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(data.data(), data.data() + data.size(), value, base);
  // For "12abc" from_chars reports no error and stops after 12, so the end must be checked too.
  // 4294967296 does not fit and sets the error.
  if (error != std::errc() || end != data.data() + data.size()) {
    return {{}, "Invalid REG_DWORD data; give a number from 0 to 4294967295, in decimal or as 0x hex."};
  }
  // 0x1F4 is stored as F4 01 00 00.
  return {{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
           static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)},
          {}};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

EncodedData EncodeHex(std::string_view data) {
  EncodedData encoded;
  for (size_t i = 0; i < data.size(); i += 2) {
    const int high = HexDigit(data[i]);
    // An odd last digit has no partner, so low becomes -1 and "abc" is rejected at its "c". Empty
    // input skips the loop and gives no bytes.
    const int low = i + 1 < data.size() ? HexDigit(data[i + 1]) : -1;
    if (high < 0 || low < 0) return {{}, "Invalid binary data; give pairs of hex digits, such as 00ff1a."};
    encoded.bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return encoded;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

}  // namespace

std::optional<registry::ValueType> TypeFromName(std::string_view name) {
  for (const TypeEntry& entry : kTypes) {
    if (platform::text::EqualsIgnoringAsciiCase(name, entry.name)) return entry.type;
  }
  return std::nullopt;
}

std::string TypeName(registry::ValueType type) {
  for (const TypeEntry& entry : kTypes) {
    if (entry.type == type) return entry.name;
  }
  char number[16];
  // Types outside the table are shown by code, so 11 would read "REG_0xb". to_chars writes no
  // terminating zero, hence the string built from two pointers.
  const auto end = std::to_chars(std::begin(number), std::end(number), type, 16).ptr;
  return "REG_0x" + std::string(number, end);
}

EncodedData EncodeData(registry::ValueType type, std::string_view data) {
  switch (type) {
    case registry::kRegSz:
    case registry::kRegExpandSz:
      return EncodeText(data);
    case registry::kRegDword:
      return EncodeDword(data);
    default:
      return EncodeHex(data);
  }
}

std::string FormatData(registry::ValueType type, const std::vector<std::uint8_t>& bytes) {
  if (type == registry::kRegSz || type == registry::kRegExpandSz) {
    std::u16string units;
    // The bound skips an odd last byte, and data without a terminating zero simply ends with its
    // last whole unit.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const auto unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
      if (unit == 0) break;
      units.push_back(unit);
    }
    return ToConsole(platform::text::Utf16ToWide(units));
  }
  if (type == registry::kRegDword && bytes.size() == 4) {
    // The top byte is widened to unsigned first, because 0x80 or more shifted by 24 does not fit a
    // signed int.
    const std::uint32_t value =
        bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    char number[16];
    const auto end = std::to_chars(std::begin(number), std::end(number), value, 16).ptr;
    return "0x" + std::string(number, end);
  }
  return Hex(bytes);
}
