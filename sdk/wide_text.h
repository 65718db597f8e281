#pragma once

#include <string>
#include <string_view>

// UTF-8 at the library's narrow edge (service keys, the configuration file, the journal).
namespace qrvsdk {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace qrvsdk
