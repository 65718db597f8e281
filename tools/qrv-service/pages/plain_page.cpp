#include "pages/plain_page.h"

#include "html_text.h"
#include "pages/page_shell.h"

namespace qrv_service {

namespace {

constexpr const char* kStyle = R"css(  body { font-family: sans-serif; margin: 0; padding: 24px; color: #222; }
  h1 { font-size: 22px; margin: 0 0 16px; }
  iframe { width: 100%; height: 420px; border: 1px solid #ccc; }
)css";

}  // namespace

std::string PlainPageHtml(std::string_view title, std::string_view bodyHtml) {
  const std::string escaped = HtmlEscape(title);
  return PageShellHtml(escaped, kStyle, "<h1>" + escaped + "</h1>\n" + std::string(bodyHtml) + "\n");
}

}  // namespace qrv_service
