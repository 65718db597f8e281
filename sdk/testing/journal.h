#pragma once

// Reads the journal that QRVSDK64.dll writes when QRVSDK_JOURNAL names a file, so that tests can
// check which SDK calls a component made and with what:
//   QRV_InitDLL(-1, ["al", "2.0.0.0", "an", "av"], non-null) -> 0
// Texts are in double quotes with '"' and '\' escaped, a ClientInfo is its four texts in [..],
// pointers are null or non-null.

#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qrvsdk::testing {

struct JournalEntry {
  std::string function;
  std::string args;  // as printed, e.g. R"("qrv_users", non-null)"
  int result = 0;

  bool operator==(const JournalEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const JournalEntry& entry) {
  return out << entry.function << '(' << entry.args << ") -> " << entry.result;
}

// Raises std::runtime_error for a line that is not "Function(args) -> result".
inline JournalEntry ParseJournalLine(const std::string& line) {
  static constexpr std::string_view kArrow = ") -> ";
  const size_t open = line.find('(');
  const size_t arrow = line.rfind(kArrow);  // the result holds no arrow; a quoted text may
  if (open == std::string::npos || arrow == std::string::npos || arrow < open) {
    throw std::runtime_error("not a journal line: " + line);
  }
  JournalEntry entry{line.substr(0, open), line.substr(open + 1, arrow - open - 1), 0};
  const std::string result = line.substr(arrow + kArrow.size());
  size_t used = 0;
  try {
    entry.result = std::stoi(result, &used);
  } catch (const std::logic_error&) {
    used = 0;
  }
  if (used == 0 || used != result.size()) throw std::runtime_error("not a journal line: " + line);
  return entry;
}

// Every entry in order; none when the file does not exist (no call was journaled).
inline std::vector<JournalEntry> ReadJournal(const std::string& path) {
  std::vector<JournalEntry> entries;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) entries.push_back(ParseJournalLine(line));
  return entries;
}

inline std::vector<JournalEntry> CallsOf(const std::vector<JournalEntry>& entries,
                                         std::string_view function) {
  std::vector<JournalEntry> calls;
  for (const JournalEntry& entry : entries) {
    if (entry.function == function) calls.push_back(entry);
  }
  return calls;
}

// The arguments one by one, as printed; commas inside texts and inside [..] do not split.
inline std::vector<std::string> SplitArgs(std::string_view args) {
  std::vector<std::string> parts;
  if (args.empty()) return parts;
  std::string current;
  bool inText = false;
  int depth = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const char c = args[i];
    if (inText && c == '\\' && i + 1 < args.size()) {
      current += c;
      current += args[++i];
      continue;
    }
    if (c == '"') inText = !inText;
    if (!inText && c == '[') ++depth;
    if (!inText && c == ']') --depth;
    if (!inText && depth == 0 && c == ',') {
      parts.push_back(current);
      current.clear();
      if (i + 1 < args.size() && args[i + 1] == ' ') ++i;
      continue;
    }
    current += c;
  }
  parts.push_back(current);
  return parts;
}

}  // namespace qrvsdk::testing
