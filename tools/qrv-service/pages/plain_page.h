#pragma once

#include <string>
#include <string_view>

namespace qrv_service {

// A small page with a title (also its heading) and a body given as HTML.
std::string PlainPageHtml(std::string_view title, std::string_view bodyHtml);

}  // namespace qrv_service
