#pragma once

#include <string>
#include <string_view>

namespace qrv_service {

// Every page of the service: the document's head with its title and style sheet, then the body,
// each given as HTML.
std::string PageShellHtml(std::string_view titleHtml, std::string_view style, std::string_view bodyHtml);

}  // namespace qrv_service
