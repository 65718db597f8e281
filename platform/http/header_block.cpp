/*
 * Picks single values out of a raw response header block and looks up names in a list of request
 * header lines. Names are compared without regard to ASCII case, and spaces and tabs around names
 * and values are dropped.
 */
#include "platform/http/header_block.h"

#include <algorithm>

#include "platform/text/ascii_case.h"

namespace platform::http::detail {
namespace {

std::string_view Trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::string_view NameOf(std::string_view line) {
  const auto colon = line.find(':');
  // A line without a colon has an empty name.
  return colon == std::string_view::npos ? std::string_view{} : Trim(line.substr(0, colon));
}

}  // namespace

std::string StatusCodeOf(std::string_view block) {
  const std::string_view line = block.substr(0, block.find("\r\n"));
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return {};
  const std::string_view rest = line.substr(space + 1);
  return std::string(rest.substr(0, rest.find(' ')));
}

std::string HeaderValue(std::string_view block, std::string_view name) {
  // Starting at the first line end skips the status line.
  for (std::size_t start = block.find("\r\n"); start != std::string_view::npos;) {
    start += 2;
    const auto end = block.find("\r\n", start);
    // For a last line without CR LF, end is npos: substr clamps the length and the loop then
    // stops.
    const std::string_view line = block.substr(start, end - start);
    if (text::EqualsIgnoringAsciiCase(NameOf(line), name))
      return std::string(Trim(line.substr(line.find(':') + 1)));
    start = end;
  }
  return {};
}

bool HasHeader(const std::vector<std::string>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(), [name](const std::string& line) {
    return text::EqualsIgnoringAsciiCase(NameOf(line), name);
  });
}

}  // namespace platform::http::detail
