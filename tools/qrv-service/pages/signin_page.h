#pragma once

#include <string>

namespace qrv_service {

// The sign-in page. clientJson is the query the plug-in sent (al, an, av, cv, isEnterp) as a
// JSON object and ticket the CASTGC value the request carried; the page shows both in hidden
// elements ("client", "ticket") so that tests can read what reached the service.
std::string SignInPageHtml(const std::string& clientJson, const std::string& ticket);

}  // namespace qrv_service
