#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

// The value types that qrv-reg names, and the text form of their data on the command line and in
// query output.
std::optional<platform::registry::ValueType> TypeFromName(std::string_view name);
std::string TypeName(platform::registry::ValueType type);

struct EncodedData {
  std::vector<std::uint8_t> bytes;
  std::string error;  // empty when the data fits the type
};

// /d DATA as stored: text as UTF-16LE with one terminating zero, a DWORD as four bytes
// little-endian, binary from hex digits.
EncodedData EncodeData(platform::registry::ValueType type, std::string_view data);

// The data as query shows it: text up to its first zero, a DWORD as 0x hex, the rest as hex.
std::string FormatData(platform::registry::ValueType type, const std::vector<std::uint8_t>& bytes);
