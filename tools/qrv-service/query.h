#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qrv_service {

// The percent-decoded value of the first query parameter `name` in a request target
// ("/path?a=1&b=2"); nullopt when it is absent. "+" stays "+": the plug-in puts the access token
// into the query unescaped, so a token's "+" is a plus and not a space.
std::optional<std::string> QueryParameter(std::string_view target, std::string_view name);

}  // namespace qrv_service
