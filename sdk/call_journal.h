#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qrvsdk {

// The file QRVSDK_JOURNAL names, read afresh at each call (tests set it while the library is
// loaded); none when it is unset or empty.
std::optional<std::string> JournalPath();

// Appends "function(args) -> result" as one line to the journal file; nothing when the file
// cannot be opened.
void AppendToJournal(const std::string& path, std::string_view function, std::string_view args,
                     int result);

}  // namespace qrvsdk
