#include "pages/page_shell.h"

#include "html_text.h"

namespace qrv_service {

namespace {

constexpr const char* kShell = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{title}}</title>
<style>
{{style}}</style>
</head>
<body>
{{body}}</body>
</html>
)html";

}  // namespace

std::string PageShellHtml(std::string_view titleHtml, std::string_view style, std::string_view bodyHtml) {
  return FillTemplate(kShell, {{"title", std::string(titleHtml)}, {"style", std::string(style)}, {"body", std::string(bodyHtml)}});
}

}  // namespace qrv_service
