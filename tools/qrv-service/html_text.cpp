/*
 * Prepares text for HTML pages: one function escapes the characters with a meaning in markup, the
 * other puts values in the place of named placeholders.
 */
#include "html_text.h"

namespace qrv_service {

std::string HtmlEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string FillTemplate(std::string_view page,
                         const std::vector<std::pair<std::string, std::string>>& values) {
  // One pass over the page, so that a value is never searched for placeholders itself.
  std::string filled;
  std::size_t at = 0;
  for (std::size_t open = page.find("{{"); open != std::string_view::npos;
       open = page.find("{{", at)) {
    const std::size_t close = page.find("}}", open + 2);
    // An opening without a closing is no placeholder; the rest of the page is copied unchanged.
    if (close == std::string_view::npos) break;
    const std::string_view name = page.substr(open + 2, close - open - 2);
    filled.append(page.substr(at, open - at));
    // Stays just past the opening braces unless a key matches, which is how an unknown name is
    // recognised below. Its braces are then written back and the search goes on inside it, so
    // "{{a{{b}}" with only b known gives "{{a" and the value of b.
    at = open + 2;
    for (const auto& [key, value] : values) {
      if (key == name) {
        filled.append(value);
        at = close + 2;
        break;
      }
    }
    if (at == open + 2) filled.append("{{");
  }
  filled.append(page.substr(at));
  return filled;
}

}  // namespace qrv_service
