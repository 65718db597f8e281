#pragma once

#include <string_view>

namespace qrvsdk {

// Appends "function(args) -> result" as one line to the file QRVSDK_JOURNAL names, read at each
// call; nothing when it is unset or empty, or when the file cannot be opened.
void AppendToJournal(std::string_view function, std::string_view args, int result);

}  // namespace qrvsdk
