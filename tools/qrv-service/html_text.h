#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qrv_service {

// Text made safe to stand inside an element or a quoted attribute.
std::string HtmlEscape(std::string_view text);

// Replaces each "{{name}}" in the page by its value, taken as is (the caller escapes it).
std::string FillTemplate(std::string_view page,
                         const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace qrv_service
