/*
 * Builds a small HTML page by filling a fixed template with a title and a body.
 */
#include "pages/plain_page.h"

#include "html_text.h"

namespace qrv_service {

namespace {

constexpr const char* kPage = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{{title}}</title>
<style>
  body { font-family: sans-serif; margin: 0; padding: 24px; color: #222; }
  h1 { font-size: 22px; margin: 0 0 16px; }
  iframe { width: 100%; height: 420px; border: 1px solid #ccc; }
</style>
</head>
<body>
<h1>{{title}}</h1>
{{body}}
</body>
</html>
)html";

}  // namespace

std::string PlainPageHtml(std::string_view title, std::string_view bodyHtml) {
  // Only the title is escaped; the body goes in as markup, so callers must escape any outside text
  // in it themselves.
  return FillTemplate(kPage, {{"title", HtmlEscape(title)}, {"body", std::string(bodyHtml)}});
}

}  // namespace qrv_service
