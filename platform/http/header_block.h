#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::http::detail {

// The code of a status line "HTTP/1.1 200 OK": "200".
std::string StatusCodeOf(std::string_view block);

// The trimmed value of the first header of that name in a CR LF block; empty when none.
std::string HeaderValue(std::string_view block, std::string_view name);

// Whether one of the "Name: value" lines carries that name.
bool HasHeader(const std::vector<std::string>& lines, std::string_view name);

}  // namespace platform::http::detail
