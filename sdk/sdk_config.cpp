/*
 * Turns the configuration file into an SdkConfig or a single complaint. ReadConfigFile loads the
 * whole text, ParseConfig cuts each line down to a name and a value, and Assign stores them. The
 * first bad line ends the parse with a fresh SdkConfig, so values from earlier lines are dropped.
 */
#include "sdk/sdk_config.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "platform/text/utf_codec.h"

namespace qrvsdk {
namespace {

constexpr std::string_view kServicePrefix = "service.";

// The file is read in binary mode, so '\r' counts as blank to drop it from CRLF line ends.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view WithoutComment(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    // "a#b #c" is cut to "a#b ", as only the second '#' follows a blank.
    if (line[i] == '#' && (i == 0 || IsBlank(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

// Stores value under name; returns the complaint about the line, empty when it was taken.
std::string Assign(SdkConfig& config, std::string_view name, std::string_view value) {
  std::optional<std::wstring>* host = name == "recorded_host"  ? &config.recordedHost
                                      : name == "current_host" ? &config.currentHost
                                                               : nullptr;
  if (host != nullptr) {
    if (host->has_value()) return "repeated name '" + std::string(name) + "'";
    *host = platform::text::Utf8ToWide(value);
    return {};
  }
  // A bare "service." has no key and falls through to the unknown names.
  if (name.starts_with(kServicePrefix) && name.size() > kServicePrefix.size()) {
    // The key is stored without its prefix, and emplace leaves an existing entry as it was, which
    // reveals a repeat.
    const auto [at, inserted] = config.serviceTemplates.emplace(
        std::string(name.substr(kServicePrefix.size())), platform::text::Utf8ToWide(value));
    return inserted ? std::string() : "repeated name '" + std::string(name) + "'";
  }
  return "unknown name '" + std::string(name) + "'";
}

ConfigRead ParseConfig(const std::string& text, const std::string& fileName) {
  ConfigRead read;
  std::istringstream lines(text);
  std::string rawLine;
  for (int number = 1; std::getline(lines, rawLine); ++number) {
    const std::string_view line = Trim(WithoutComment(rawLine));
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    std::string complaint;
    if (equals == std::string_view::npos) {
      complaint = "expected name = value";
    } else {
      // Only the first '=' splits, so "service.a = u?k=v" keeps "u?k=v" as its value.
      const std::string_view name = Trim(line.substr(0, equals));
      const std::string_view value = Trim(line.substr(equals + 1));
      complaint = name.empty() || value.empty() ? "expected name = value"
                                                : Assign(read.values, name, value);
    }
    if (!complaint.empty()) {
      return {SdkConfig{}, fileName + ": line " + std::to_string(number) + ": " + complaint};
    }
  }
  return read;
}

}  // namespace

ConfigRead ReadConfigFile(const std::filesystem::path& file) {
  std::error_code ignored;
  std::ifstream in(file, std::ios::binary);
  // On Linux a directory can be opened for reading, hence the second check; passing an error_code
  // keeps it from throwing.
  if (!in.is_open() || !std::filesystem::is_regular_file(file, ignored)) {
    return {SdkConfig{}, "cannot read " + file.string()};
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return ParseConfig(text, file.filename().string());
}

}  // namespace qrvsdk
